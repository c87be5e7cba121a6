# Sourced by the other scripts: finding Python and keeping a venv built.

# True when the interpreter $1 is Python 3.11 or newer.
is_python311() {
    "$1" -c 'import sys; sys.exit(sys.version_info[:2] < (3, 11))' >/dev/null 2>&1
}

# Prints a Python 3.11+ interpreter to build with, preferring 3.12:
# $PYTHON if set (it must exist), python3.12 on the PATH, an installed 3.12
# that pyenv knows of, then python3 if it is 3.11 or newer.
find_python() {
    local candidate version prefix
    if [ -n "${PYTHON:-}" ]; then
        if ! command -v "$PYTHON" >/dev/null 2>&1; then
            echo "PYTHON=$PYTHON does not name an interpreter." >&2
            return 1
        fi
        if ! is_python311 "$PYTHON"; then
            echo "PYTHON=$PYTHON is not Python 3.11 or newer." >&2
            return 1
        fi
        echo "$PYTHON"
        return 0
    fi
    local candidates=(python3.12)
    if command -v pyenv >/dev/null 2>&1; then
        for version in $(pyenv versions --bare 2>/dev/null | grep -E '^3\.12(\.[0-9]+)?$' | sort -t. -k3,3nr); do
            prefix="$(pyenv prefix "$version" 2>/dev/null)" || continue
            candidates+=("$prefix/bin/python3.12")
        done
    fi
    candidates+=(python3)
    for candidate in "${candidates[@]}"; do
        command -v "$candidate" >/dev/null 2>&1 || continue
        if is_python311 "$candidate"; then
            echo "$candidate"
            return 0
        fi
    done
    echo "No Python 3.11+ found (set PYTHON=/path/to/python3.12)." >&2
    return 1
}

# A hash of everything that goes into the installed package, plus the
# install options: a venv whose stamp matches needs no reinstall.
source_stamp() {
    local root="$1"; shift
    (
        cd "$root"
        printf '%s\n' "$*"
        find src python CMakeLists.txt pyproject.toml -type f \
             -not -path '*/__pycache__/*' -not -name '*.pyc' -print0 2>/dev/null \
            | LC_ALL=C sort -z | xargs -0 -r sha256sum
    ) | sha256sum | cut -d' ' -f1
}

# make_venv VENV
# Creates VENV on first use, saying which interpreter it took.
make_venv() {
    local venv="$1" python
    if [ ! -x "$venv/bin/python" ]; then
        python="$(find_python)" || return 1
        echo "Creating $venv with $python ($("$python" --version 2>&1))" >&2
        "$python" -m venv "$venv"
        "$venv/bin/python" -m pip install -q --upgrade pip
    fi
}

# ensure_venv VENV ROOT [pip install arguments...]
# Creates VENV on first use and installs the project into it with the given
# arguments, only when the sources or the arguments changed since the last
# install.
ensure_venv() {
    local venv="$1" root="$2"; shift 2
    local stamp_file stamp
    make_venv "$venv" || return 1
    stamp_file="$venv/.zandrel-install-stamp"
    stamp="$(source_stamp "$root" "$@")"
    if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
        return 0
    fi
    echo "Building zandrel into $venv ..." >&2
    rm -f "$stamp_file"
    case " $* " in
        # Without isolation the build requirements must be in the venv.
        *" --no-build-isolation "*) "$venv/bin/python" -m pip install -q "scikit-build-core>=0.10" ;;
    esac
    "$venv/bin/python" -m pip install -q "$@"
    echo "$stamp" >"$stamp_file"
}
