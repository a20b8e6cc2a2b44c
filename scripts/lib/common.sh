# Shared by the run and test commands: package installation and the build.
# shellcheck shell=bash

VANTU_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

log() { printf '==> %s\n' "$*" >&2; }

# Installs the Debian packages listed in the given files that are not installed yet,
# directly as root, through sudo otherwise.
install_packages() {
    local wanted=() missing=() pkg
    for list in "$@"; do
        while IFS= read -r pkg; do
            pkg="${pkg%%#*}"; pkg="${pkg//[[:space:]]/}"
            [ -n "$pkg" ] && wanted+=("$pkg")
        done < "$list"
    done
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
            log "these packages are missing and there is no sudo to install them: ${missing[*]}"; return 1
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# build_tree DIR BUILD_TYPE [extra cmake args...]: configures and builds. The options are given
# again to a tree configured before, so a tree follows what the command asks of it now.
build_tree() {
    local dir="$1" type="$2"; shift 2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VANTU_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" || return 1
    elif [ $# -gt 0 ]; then
        cmake "$dir" "$@" >/dev/null || return 1
    fi
    cmake --build "$dir" --parallel "${VANTU_JOBS:-$(nproc)}" || return 1
}
