#!/usr/bin/env bash
# Builds zandrel.to_img with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./.venv-asan (build tree build/asan) and runs the test suite under the
# sanitizers. Any sanitizer report, in the test process or in a child process,
# fails the run. Arguments go to pytest. The tests marked `network` (they
# build and install a plain wheel) are left out.
#
#   bash scripts/sanitize.sh                # whole suite
#   bash scripts/sanitize.sh tests/to_img/test_crop.py -k crop
#
# Environment: PYTHON (interpreter for the venv), CXX (default g++),
# SANITIZE_SKIP_BUILD=1 (reuse the installed build).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv-asan"
BUILD_DIR="build/asan"
REPORTS="$ROOT/$BUILD_DIR/reports"
export CXX="${CXX:-g++}"
started=$SECONDS

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The sanitizer runtimes of the compiler that builds the module; the
# interpreter is not instrumented, so they must be preloaded.
runtime() {
    local path
    path="$("$CXX" -print-file-name="$1")"
    if [ "$path" = "$1" ] || [ ! -e "$path" ]; then
        echo "sanitize.sh: $CXX has no $1 (install the compiler's sanitizer runtime)." >&2
        return 1
    fi
    echo "$path"
}
ASAN_LIB="$(runtime libasan.so)"
UBSAN_LIB="$(runtime libubsan.so)"

cd "$ROOT"
if [ "${SANITIZE_SKIP_BUILD:-0}" != 1 ]; then
    # Built without isolation so that the sanitizer build tree stays in build/asan.
    ensure_venv "$VENV" "$ROOT" --no-build-isolation \
        -Cbuild-dir="$BUILD_DIR" -Ccmake.define.ZANDREL_SANITIZE=ON -Ccmake.build-type=Debug \
        ".[test]"
fi
build_done=$SECONDS

# The installed module must really be the instrumented one.
SO="$("$VENV/bin/python" -c 'import importlib.util as u; print(u.find_spec("zandrel.to_img").origin)')"
if ! nm -D "$SO" | grep -q '__asan_init'; then
    echo "sanitize.sh: $SO is not built with AddressSanitizer." >&2
    exit 1
fi

rm -rf "$REPORTS"
mkdir -p "$REPORTS"

# CPython frees little at exit by design: leak detection is off (reference
# leaks are the business of scripts/refleak.sh). pymalloc would hide heap
# errors from ASan, so the plain allocator is used. Reports go to files as
# well, so that one raised in a child process cannot go unnoticed.
export PYTHONMALLOC=malloc
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:detect_invalid_pointer_pairs=0:print_summary=1:log_path=$REPORTS/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$REPORTS/ubsan"
# The sanitizer runtimes are preloaded into every child too, soffice included;
# ASan reserves terabytes of address space for its shadow memory, which no
# address-space bound leaves room for, so soffice runs without one here.
export ZANDREL_SOFFICE_MEMORY=unlimited
status=0
LD_PRELOAD="$ASAN_LIB:$UBSAN_LIB${LD_PRELOAD:+:$LD_PRELOAD}" \
    "$VENV/bin/python" -m pytest -p no:cacheprovider -m "not network" "$@" || status=$?

reports=("$REPORTS"/*)
if [ -e "${reports[0]}" ]; then
    echo
    echo "=== sanitizer reports ==="
    for report in "${reports[@]}"; do
        echo "--- $report"
        cat "$report"
    done
    status=1
fi
echo "sanitize.sh: build $((build_done - started))s, tests $((SECONDS - build_done))s, status $status" \
     "($([ $status -eq 0 ] && echo clean || echo FAILED))"
exit $status
