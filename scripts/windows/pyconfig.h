/* The build configuration a 64-bit Windows CPython gives extension modules,
 * reduced to what its public headers need. scripts/check_windows.sh puts it
 * in place of the building Python's own pyconfig.h, so that the module's
 * sources are compiled for Windows (x86_64-windows-gnu) on any machine. It is
 * never used to build a module that runs.
 *
 * Windows is LLP64: long stays 4 bytes beside 8-byte pointers and size_t.
 * No HAVE_<posix header> or HAVE_<posix call> is defined, as on Windows. */
#ifndef ZANDREL_WINDOWS_PYCONFIG_H
#define ZANDREL_WINDOWS_PYCONFIG_H

#if !defined(_WIN64)
#error "this configuration describes 64-bit Windows only"
#endif

#define MS_WINDOWS 1
#define MS_WIN32 1
#define MS_WIN64 1
#define NT_THREADS 1
#define WITH_THREAD 1

/* Python lives in python3XX.dll: its functions and data are dllimport. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL 1

#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_LONG_DOUBLE 8
#define SIZEOF__BOOL 1
#define ALIGNOF_SIZE_T 8
#define ALIGNOF_LONG 4
#define ALIGNOF_MAX_ALIGN_T 8

#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1
#define HAVE_STDDEF_H 1
#define HAVE_WCHAR_H 1

#endif
