#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests (also under
# AddressSanitizer + UBSan), the desktop and end-to-end tests on a private X server and sound
# server, and the Python suites. Exits non-zero on any failure.
#
#   scripts/test.sh [--tree release|asan] [ctest options]
#
# --tree builds and runs one tree only (the release tree runs every kind of test, the asan tree
# the unit tests); ctest options such as -R REGEX or -L LABEL choose the tests in each run, and
# the Python suites then run only when no options were given.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$VANTU_ROOT/scripts/lib/test-desktop.sh"

trees=(release asan)
if [ "${1:-}" = "--tree" ]; then
    case "${2:-}" in
        release|asan) trees=("$2"); shift 2 ;;
        *) echo "usage: $0 [--tree release|asan] [ctest options]" >&2; exit 2 ;;
    esac
fi
selection=("$@")
runs() { local t; for t in "${trees[@]}"; do [ "$t" = "$1" ] && return 0; done; return 1; }

install_packages "$VANTU_ROOT/scripts/packages-build.txt" "$VANTU_ROOT/scripts/packages-test.txt" || exit 1

# VANTU_JOBS caps the parallel build and test jobs on a shared machine.
jobs="${VANTU_JOBS:-$(nproc)}"
if runs release; then
    log "building (release with debug info)"
    build_tree "$VANTU_ROOT/build/release" RelWithDebInfo || exit 1
fi
if runs asan; then
    # Only the unit tests run under the sanitizers: nothing else is built there.
    log "building (AddressSanitizer + UBSan)"
    build_tree "$VANTU_ROOT/build/asan" Debug -DVANTU_SANITIZE=ON -DVANTU_BUILD_BENCHMARKS=OFF \
        -DVANTU_BUILD_DESKTOP_TESTS=OFF || exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-test-XXXXXX")"
cleanup() { desktop_stop; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

log "starting the test desktop"
desktop_start "$work/desktop" || exit 1

failed=0
failures=()
# The runs print a line per test; a failure's name and output would scroll far above the end of
# a long log, so the names are gathered for a summary printed last.
note_failures() {
    local run="$1" list="$2/Testing/Temporary/LastTestsFailed.log"
    failed=1
    if [ -s "$list" ]; then
        while IFS= read -r line; do failures+=("$run: ${line#*:}"); done <"$list"
    else
        failures+=("$run: (ctest named no test)")
    fi
}
if runs release; then
    log "unit, desktop and end-to-end tests"
    rm -f "$VANTU_ROOT/build/release/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$VANTU_ROOT/build/release" --output-on-failure -j "$jobs" "${selection[@]}" \
        || note_failures "release" "$VANTU_ROOT/build/release"
fi

if runs asan; then
    log "unit tests under AddressSanitizer + UBSan"
    rm -f "$VANTU_ROOT/build/asan/Testing/Temporary/LastTestsFailed.log"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$VANTU_ROOT/build/asan" -L unit --output-on-failure -j "$jobs" "${selection[@]}" \
        || note_failures "sanitizers" "$VANTU_ROOT/build/asan"
fi

pydirs=()
for d in "$VANTU_ROOT"/tests/python; do [ -d "$d" ] && pydirs+=("$d"); done
if [ ${#pydirs[@]} -gt 0 ] && [ ${#selection[@]} -eq 0 ]; then
    log "Python tests"
    # Debian's python3, which has the FastAPI stack of python3-fastapi and friends; another
    # python3 earlier on PATH (pyenv, a virtualenv) usually lacks it.
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "${pydirs[@]}"
    rc=$?
    [ $rc -eq 0 ] || [ $rc -eq 5 ] || { failed=1; failures+=("python: pytest exited with $rc"); }
fi

if [ $failed -ne 0 ]; then
    # Once more, alone, so the end of the log shows what they print and whether they fail
    # every time; the result stands as it is.
    for tree in "${trees[@]}"; do
        [ -s "$VANTU_ROOT/build/$tree/Testing/Temporary/LastTestsFailed.log" ] || continue
        log "the failed tests of build/$tree once more, one at a time"
        if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 timeout 600 \
            ctest --test-dir "$VANTU_ROOT/build/$tree" --rerun-failed --output-on-failure -j 1 | tail -n 150; then
            failures+=("build/$tree: each passed when run again alone")
        else
            failures+=("build/$tree: some failed again when run alone")
        fi
    done
    log "failed tests:"
    printf '    %s\n' "${failures[@]}"
    log "FAILED"
    exit 1
fi
log "all tests passed"
