#!/usr/bin/env bash
# Builds the project into ./.venv and runs the test suite; arguments go to pytest.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
exec "$VENV/bin/python" -m pytest "$@"
