#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests (also under
# AddressSanitizer + UBSan), the desktop and end-to-end tests on a private X server and sound
# server, and the Python suites. Exits non-zero on any failure.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$VANTU_ROOT/scripts/lib/test-desktop.sh"

install_packages "$VANTU_ROOT/scripts/packages-build.txt" "$VANTU_ROOT/scripts/packages-test.txt" || exit 1

# VANTU_JOBS caps the parallel build and test jobs on a shared machine.
jobs="${VANTU_JOBS:-$(nproc)}"
log "building (release with debug info)"
build_tree "$VANTU_ROOT/build/release" RelWithDebInfo || exit 1
log "building (AddressSanitizer + UBSan)"
build_tree "$VANTU_ROOT/build/asan" Debug -DVANTU_SANITIZE=ON -DVANTU_BUILD_BENCHMARKS=OFF || exit 1

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-test-XXXXXX")"
cleanup() { desktop_stop; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

log "starting the test desktop"
desktop_start "$work/desktop" || exit 1

failed=0
log "unit, desktop and end-to-end tests"
ctest --test-dir "$VANTU_ROOT/build/release" --output-on-failure -j "$jobs" || failed=1

log "unit tests under AddressSanitizer + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$VANTU_ROOT/build/asan" -L unit --output-on-failure -j "$jobs" || failed=1

pydirs=()
for d in "$VANTU_ROOT"/tests/python; do [ -d "$d" ] && pydirs+=("$d"); done
if [ ${#pydirs[@]} -gt 0 ]; then
    log "Python tests"
    # Debian's python3, which has the FastAPI stack of python3-fastapi and friends; another
    # python3 earlier on PATH (pyenv, a virtualenv) usually lacks it.
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "${pydirs[@]}"
    rc=$?
    [ $rc -eq 0 ] || [ $rc -eq 5 ] || failed=1
fi

if [ $failed -ne 0 ]; then
    log "FAILED"
    exit 1
fi
log "all tests passed"
