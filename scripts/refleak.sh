#!/usr/bin/env bash
# Builds zandrel.to_img (plain build, ./.venv-refleak, build tree
# build/refleak) and runs the reference-leak check scripts/refleak.py.
# Arguments go to refleak.py (--iterations N, --rounds N, --warmup N,
# --self-test, -k NAME).
#
# Environment: PYTHON (interpreter for the venv), REFLEAK_SKIP_BUILD=1
# (reuse the installed build).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv-refleak"
started=$SECONDS

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cd "$ROOT"
if [ "${REFLEAK_SKIP_BUILD:-0}" != 1 ]; then
    ensure_venv "$VENV" "$ROOT" --no-build-isolation -Cbuild-dir=build/refleak .
fi
build_done=$SECONDS

# The block count needs the interpreter's own allocator.
unset PYTHONMALLOC
status=0
"$VENV/bin/python" -m scripts.refleak "$@" || status=$?
echo "refleak.sh: build $((build_done - started))s, check $((SECONDS - build_done))s, status $status"
exit $status
