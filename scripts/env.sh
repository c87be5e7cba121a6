# Sourced by the other scripts: finds Python 3.12 and builds the project into
# ./.venv (created on first use), with the test dependencies. The build runs
# again only when a source file changed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${ZANDREL_VENV:-$ROOT/.venv}"

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ensure_venv "$VENV" "$ROOT" "$ROOT[test]"
