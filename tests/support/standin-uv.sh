#!/bin/bash
# Stand-in for the `uv` tool, for tests of the installer, the client and the app: placed where
# the installer looks for `uv` (for example HOME/.local/bin/uv of a temporary HOME), with
# @PYTHON@ and @STANDINS@ replaced by Debian's python3 and tests/python/standins.
#   uv sync                     makes .venv/bin/python (python3 with the stand-in packages)
#   uv run python ARGS...       runs ARGS with that python (main.py, download.py NAME)
# VANTU_STANDIN_UV_LOG: a file that gets one line per run: arguments, folder, PATH, HF_HOME.
# VANTU_STANDIN_UV_SYNC_EXIT: `uv sync` exits with this status (and makes nothing) when not 0.
# VANTU_STANDIN_UV_BLOCK_SECONDS: every run first waits this long, as a download on a slow
#   network does; then creates the file VANTU_STANDIN_UV_UNBLOCKED names, when set.
# The stand-in model packages read their own switches (tests/python/standins/README.md).
set -u
python="@PYTHON@"
standins="@STANDINS@"

if [ -n "${VANTU_STANDIN_UV_LOG:-}" ]; then
    printf '%s\t%s\t%s\t%s\n' "$*" "$PWD" "${PATH:-}" "${HF_HOME:-}" >> "$VANTU_STANDIN_UV_LOG"
fi

if [ -n "${VANTU_STANDIN_UV_BLOCK_SECONDS:-}" ]; then
    sleep "$VANTU_STANDIN_UV_BLOCK_SECONDS"
    [ -z "${VANTU_STANDIN_UV_UNBLOCKED:-}" ] || : > "$VANTU_STANDIN_UV_UNBLOCKED"
fi

make_venv() {
    [ -f pyproject.toml ] || { echo "error: No \`pyproject.toml\` found in \`$PWD\`" >&2; return 2; }
    mkdir -p .venv/bin || return 1
    printf '#!/bin/sh\nPYTHONPATH="%s" exec "%s" "$@"\n' "$standins" "$python" > .venv/bin/python.tmp &&
        chmod 755 .venv/bin/python.tmp && mv .venv/bin/python.tmp .venv/bin/python
}

case "${1:-}" in
sync)
    status="${VANTU_STANDIN_UV_SYNC_EXIT:-0}"
    [ "$status" = 0 ] || exit "$status"
    make_venv
    ;;
run)
    shift
    [ "${1:-}" = python ] || { echo "stand-in uv: only 'run python' is known" >&2; exit 2; }
    shift
    [ -x .venv/bin/python ] || make_venv || exit $?
    exec .venv/bin/python "$@"
    ;;
*)
    echo "stand-in uv: unknown command: $*" >&2
    exit 2
    ;;
esac
