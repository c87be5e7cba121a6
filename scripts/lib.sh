# Sourced by the other scripts: shared helpers.

# Prints a Python 3.11+ interpreter to build with, preferring 3.12
# (PYTHON overrides the search).
find_python() {
    local candidate
    for candidate in "${PYTHON:-}" python3.12 /root/.pyenv/versions/3.12*/bin/python3.12 \
                     /usr/local/bin/python3.12 /usr/bin/python3.12 python3; do
        [ -n "$candidate" ] || continue
        if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] < (3, 11))' >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
    echo "No Python 3.11+ found (set PYTHON=/path/to/python3.12)." >&2
    return 1
}
