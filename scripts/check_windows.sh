#!/usr/bin/env bash
# Compiles the module's sources as a 64-bit Windows build would, without
# linking: Zig's clang for x86_64-windows-gnu (Windows headers from
# mingw-w64, _WIN32 defined, long 4 bytes), against the building Python's
# headers with scripts/windows/pyconfig.h in place of its
# own pyconfig.h. Headers that Windows compilers lack (<unistd.h>,
# <dirent.h>, <pthread.h>, ...) stop the compile where they are included
# outside an #ifdef. Warnings are errors, with the flags of the Linux build.
# Then the sources are searched for constructs only GCC and clang accept.
#
# What this cannot show: MSVC's own verdict (its headers, its C++ dialect, the
# _MSC_VER branches), linking against python3XX.lib, and running the module
# with the real comtypes and PowerPoint. Those need a Windows machine.
#
#   bash scripts/check_windows.sh
#
# Environment: PYTHON (whose headers to use; see scripts/lib.sh). Zig comes
# from PyPI (scripts/zig.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"
source "$ROOT/scripts/zig.sh"
cd "$ROOT"

python="$(find_python)"
zig="$(zig_executable "$python")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Python.h includes "pyconfig.h" from its own folder first: the headers are
# copied so that the Windows one stands there.
cp -R "$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')" "$work/python"
cp "$ROOT/scripts/windows/pyconfig.h" "$work/python/pyconfig.h"
# mingw-w64 has these POSIX headers; MSVC has none of them.
for header in unistd.h dirent.h pthread.h strings.h libgen.h dlfcn.h poll.h termios.h glob.h fnmatch.h \
              sys/time.h sys/mman.h sys/wait.h sys/socket.h sys/resource.h sys/select.h sys/uio.h sys/param.h; do
    mkdir -p "$(dirname "$work/posix-only/$header")"
    printf '#error "<%s> is POSIX only (MSVC has no such header): include it under #ifndef _WIN32"\n' \
        "$header" >"$work/posix-only/$header"
done

flags=(-target x86_64-windows-gnu -std=c++17 -c -fno-caret-diagnostics
       -I "$work/posix-only" -isystem "$work/python"
       -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-missing-field-initializers -Werror)
echo "Compiling src/to_img for x86_64-windows-gnu ($("$python" --version 2>&1) headers, $("$zig" version) zig)" >&2
failed=0
for source in src/to_img/*.cpp; do
    # Compiled to an object that is thrown away: Zig wants an output to keep.
    "$zig" c++ "${flags[@]}" -o "$work/object.obj" "$source" || failed=1
done

# What clang accepts for Windows but MSVC does not.
if grep -nE '__attribute__|__builtin_|__typeof__|\btypeof\(|__int128|#include_next|\b__thread\b' src/to_img/*; then
    echo "check_windows.sh: the lines above use what only GCC and clang accept" >&2
    failed=1
fi
if [ "$failed" != 0 ]; then
    echo "check_windows.sh: src/to_img does not compile for 64-bit Windows" >&2
    exit 1
fi
echo "src/to_img compiles for 64-bit Windows (syntax and semantics; MSVC, linking and PowerPoint not checked here)" >&2
