# Sourced by the other scripts: finds Python 3.12 and builds the project into
# ./.venv (created on first use), with the test dependencies.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${ZANDREL_VENV:-$ROOT/.venv}"

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [ ! -x "$VENV/bin/python" ]; then
    "$(find_python)" -m venv "$VENV"
    "$VENV/bin/python" -m pip install -q --upgrade pip
fi
"$VENV/bin/python" -m pip install -q "$ROOT[test]"
