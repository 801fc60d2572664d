/* voskar/app.h: help for the main program DLL of a Voskar Onefile
 * application. Header only, C or C++, for 64-bit Windows compilers
 * (mingw-w64, MSVC).
 *
 * - voskar_extraction_directory, voskar_data_path: where the packed files
 *   are, from the dll_path that run_code receives.
 * - voskar_data_path_utf8, voskar_open_data_file: the same for code that
 *   has no dll_path at hand (a narrow main); they ask Windows for the path
 *   of the DLL the calling code belongs to.
 * - voskar_fopen: fopen for a UTF-8 path (fopen itself reads the ANSI code
 *   page, which cannot name every file).
 * - voskar_getenv_utf8: an environment value as the process has it now
 *   (getenv reads a copy the C runtime took at start-up).
 * - VOSKAR_MAIN(f) / VOSKAR_MAIN_WITH(f, flags): defines run_code so that
 *   it calls an existing int f(int argc, char** argv) with the arguments in
 *   UTF-8 (and marks the DLL, so that packing makes UTF-8 its code page), or
 *   with VOSKAR_ARGV_ANSI in the ANSI code page. Compile the program with its main renamed
 * (-Dmain=app_main) and add one file, in the program's language, holding:
 *
 *       #include <voskar/app.h>
 *       VOSKAR_MAIN(app_main)
 *
 * Paths are full Windows paths with "\" separators. Functions that write
 * into a caller's buffer return the length written (in code units, without
 * the terminator), or 0 when it does not fit, leaving the buffer empty.
 * Functions that return a char* return memory from malloc (free it), or
 * NULL when the value does not exist or memory runs out.
 */
#ifndef VOSKAR_APP_H
#define VOSKAR_APP_H

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pass argv[0] as the user typed it (VOSKAR_ORIGINAL_ARGV0) rather than the
 * full path of the packed executable. */
#define VOSKAR_ARGV0_AS_TYPED 1u

/* Pass the arguments in the process's ANSI code page, as the C runtime's own
 * main gets them (a character the code page lacks becomes its nearest
 * letter or "?"), for a program that relies on the bytes of that code page.
 * Pack it with --no-utf8-code-page: otherwise UTF-8 is that code page, and
 * the arguments come in UTF-8 all the same. */
#define VOSKAR_ARGV_ANSI 2u

/* The directory part of dll_path, without a final backslash: the
 * extraction directory, where every packed file was unpacked. */
static inline size_t voskar_extraction_directory(const wchar_t* dll_path, wchar_t* out, size_t capacity)
{
    const wchar_t* last = wcsrchr(dll_path, L'\\');
    size_t length = last ? (size_t)(last - dll_path) : 0;
    size_t i;
    if (capacity > 0) out[0] = L'\0';
    if (length == 0 || length >= capacity) return 0;
    for (i = 0; i < length; ++i) out[i] = dll_path[i];
    out[length] = L'\0';
    return length;
}

/* The extraction directory, a backslash and relative (a packed file's name
 * as given when packing; "/" is read as "\"). */
static inline size_t voskar_data_path(const wchar_t* dll_path, const wchar_t* relative, wchar_t* out, size_t capacity)
{
    size_t length = voskar_extraction_directory(dll_path, out, capacity);
    size_t extra = wcslen(relative);
    size_t i;
    if (length == 0 || length + 1 + extra + 1 > capacity) {
        if (capacity > 0) out[0] = L'\0';
        return 0;
    }
    out[length] = L'\\';
    for (i = 0; i < extra; ++i) out[length + 1 + i] = relative[i] == L'/' ? L'\\' : relative[i];
    out[length + 1 + extra] = L'\0';
    return length + 1 + extra;
}

/* UTF-16 -> a narrow code page (CP_UTF8, CP_ACP) and UTF-8 -> UTF-16 with
 * the Windows conversions; malloc'ed results. */
static inline char* voskar_narrow_from_wide(unsigned code_page, const wchar_t* text)
{
    int size = WideCharToMultiByte(code_page, 0, text, -1, NULL, 0, NULL, NULL);
    char* out = size > 0 ? (char*)malloc((size_t)size) : NULL;
    if (out && WideCharToMultiByte(code_page, 0, text, -1, out, size, NULL, NULL) != size) {
        free(out);
        out = NULL;
    }
    return out;
}

static inline char* voskar_utf8_from_wide(const wchar_t* text)
{
    return voskar_narrow_from_wide(CP_UTF8, text);
}

static inline wchar_t* voskar_wide_from_utf8(const char* text)
{
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
    wchar_t* out = size > 0 ? (wchar_t*)malloc((size_t)size * sizeof(wchar_t)) : NULL;
    if (out && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, size) != size) {
        free(out);
        out = NULL;
    }
    return out;
}

/* The full path of the DLL (or program) that this code is compiled into:
 * inside a main program DLL, the same path as run_code's dll_path. */
static inline size_t voskar_own_module_path(wchar_t* out, size_t capacity)
{
    HMODULE module = NULL;
    DWORD length;
    if (capacity > 0) out[0] = L'\0';
    if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void*)&voskar_own_module_path, &module)) {
        return 0;
    }
    length = GetModuleFileNameW(module, out, (DWORD)capacity);
    if (length == 0 || length >= capacity) {
        if (capacity > 0) out[0] = L'\0';
        return 0;
    }
    return length;
}

/* The full path of a packed file as UTF-8, for code without dll_path;
 * relative is UTF-8, "/" or "\" between its components. */
static inline char* voskar_data_path_utf8(const char* relative)
{
    /* 32,768 units: the longest path Windows knows. */
    enum { capacity = 32768 };
    wchar_t* module = (wchar_t*)malloc(capacity * sizeof(wchar_t));
    wchar_t* path = (wchar_t*)malloc(capacity * sizeof(wchar_t));
    wchar_t* wide = voskar_wide_from_utf8(relative);
    char* out = NULL;
    if (module && path && wide && voskar_own_module_path(module, capacity) &&
        voskar_data_path(module, wide, path, capacity)) {
        out = voskar_utf8_from_wide(path);
    }
    free(module);
    free(path);
    free(wide);
    return out;
}

/* fopen for a UTF-8 path (through _wfopen). */
static inline FILE* voskar_fopen(const char* path, const char* mode)
{
    wchar_t* wide_path = voskar_wide_from_utf8(path);
    wchar_t* wide_mode = voskar_wide_from_utf8(mode);
    FILE* file = wide_path && wide_mode ? _wfopen(wide_path, wide_mode) : NULL;
    free(wide_path);
    free(wide_mode);
    return file;
}

/* Opens a packed file by its name, as fopen does. */
static inline FILE* voskar_open_data_file(const char* relative, const char* mode)
{
    char* path = voskar_data_path_utf8(relative);
    FILE* file = path ? voskar_fopen(path, mode) : NULL;
    free(path);
    return file;
}

/* The current value of an environment variable, in UTF-8. */
static inline char* voskar_getenv_utf8(const char* name)
{
    wchar_t* wide_name = voskar_wide_from_utf8(name);
    wchar_t* value = NULL;
    char* out = NULL;
    DWORD size = wide_name ? GetEnvironmentVariableW(wide_name, NULL, 0) : 0;
    if (size > 0) {
        value = (wchar_t*)malloc(size * sizeof(wchar_t));
        if (value && GetEnvironmentVariableW(wide_name, value, size) == size - 1) out = voskar_utf8_from_wide(value);
    }
    free(wide_name);
    free(value);
    return out;
}

/* Calls main_function with argv in UTF-8, or with VOSKAR_ARGV_ANSI in the
 * ANSI code page (argv[argc] is NULL), flushes the C runtime's streams and
 * returns its result. With VOSKAR_ARGV0_AS_TYPED, argv[0] is
 * VOSKAR_ORIGINAL_ARGV0 when that is set. Returns 1 after a message on
 * standard error when memory runs out. */
static inline int voskar_call_main(int (*main_function)(int, char**), int argc, wchar_t** argv, unsigned flags)
{
    char** narrow = (char**)calloc((size_t)argc + 1, sizeof(char*));
    const unsigned code_page = (flags & VOSKAR_ARGV_ANSI) ? CP_ACP : CP_UTF8;
    int i;
    int result = 1;
    int complete = narrow != NULL;
    for (i = 0; complete && i < argc; ++i) {
        const wchar_t* argument = argv[i];
        wchar_t typed[32768];
        if (i == 0 && (flags & VOSKAR_ARGV0_AS_TYPED)) {
            DWORD length;
            /* Set and empty is an argument 0 that was empty. */
            typed[0] = L'\0';
            SetLastError(ERROR_SUCCESS);
            length = GetEnvironmentVariableW(L"VOSKAR_ORIGINAL_ARGV0", typed, 32768);
            if (length < 32768 && (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND)) argument = typed;
        }
        narrow[i] = voskar_narrow_from_wide(code_page, argument);
        complete = narrow[i] != NULL;
    }
    if (complete) {
        result = main_function(argc, narrow);
    } else {
        fputs("out of memory for the arguments\n", stderr);
    }
    fflush(NULL);
    for (i = 0; narrow && i < argc; ++i) free(narrow[i]);
    free(narrow);
    return result;
}

#ifdef __cplusplus
}
#define VOSKAR_EXTERN_C extern "C"
#else
#define VOSKAR_EXTERN_C
#endif

/* Defines the run_code export over main_function. main_function is
 * declared with the linkage of the file the macro is in: write that file in
 * the program's own language (.c for a C program, .cpp for a C++ one).
 * It also exports voskar_narrow_main, by which voskar-pack knows that the
 * program takes UTF-8 arguments: it then makes UTF-8 the program's ANSI
 * code page (unless packed with --no-utf8-code-page), so that fopen and the
 * other narrow file functions take the same UTF-8 names as argv. */
#define VOSKAR_MAIN_WITH(main_function, flags)                                                            \
    int main_function(int, char**);                                                                       \
    VOSKAR_EXTERN_C __declspec(dllexport) unsigned voskar_narrow_main(void);                              \
    VOSKAR_EXTERN_C __declspec(dllexport) unsigned voskar_narrow_main(void)                               \
    {                                                                                                     \
        return 1u;                                                                                        \
    }                                                                                                     \
    VOSKAR_EXTERN_C __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dll_path) \
    {                                                                                                     \
        (void)dll_path;                                                                                   \
        return voskar_call_main(main_function, argc, argv, (flags));                                      \
    }
#define VOSKAR_MAIN(main_function) VOSKAR_MAIN_WITH(main_function, 0u)

#endif /* VOSKAR_APP_H */
