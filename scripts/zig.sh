# Sourced by build_wheel.sh and check_windows.sh: Zig's C/C++ toolchain from
# PyPI (`ziglang`, the version the `zig` group in pyproject.toml pins).
#
# It is installed once per version into a folder outside the checkout,
# $ZANDREL_TOOLS_CACHE (default ~/.cache/zandrel), and not into a venv of the
# clone: Zig keeps what it compiled (its libc++ for glibc 2.17, the Windows C
# runtime, minutes of work each) in its own cache, ~/.cache/zig, under keys
# that include where Zig itself lies. One place for it lets every clone and
# every Python take that work from the cache.

# zig_executable PYTHON
# Prints the path of the pinned `zig`, installing it with PYTHON's pip first
# when it is not there yet.
zig_executable() {
    local python="$1" pin folder
    pin="$(cd "$ROOT" && "$python" -c 'import tomllib; print(*tomllib.load(open("pyproject.toml", "rb"))["dependency-groups"]["zig"])')"
    folder="${ZANDREL_TOOLS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zandrel}/${pin//=/-}"
    if ! "$folder/ziglang/zig" version >/dev/null 2>&1; then
        echo "Installing $pin into $folder" >&2
        rm -rf "$folder.partial"
        "$python" -m pip install -q --disable-pip-version-check --target "$folder.partial" "$pin" >&2 || return 1
        rm -rf "$folder"
        mv "$folder.partial" "$folder"
    fi
    echo "$folder/ziglang/zig"
}
