/* Fixture DLL: a narrow main packed through VOSKAR_MAIN (compiled with
 * -Dmain=probe_main). Prints its arguments as UTF-8 bytes in hex, what the
 * data file helpers find, the ANSI code page, and getenv beside voskar_getenv_utf8 for a value
 * set with the wide API. "exit N" returns N; "call-exit N" calls exit(N). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <voskar/app.h>

int main(int argc, char** argv)
{
    int i;
    char line[64] = "";
    char* path;
    char* value;
    FILE* file;
    printf("acp=%u\n", (unsigned)GetACP());
    printf("argc=%d\n", argc);
    for (i = 0; i < argc; ++i) {
        const unsigned char* p;
        printf("argv[%d]=", i);
        for (p = (const unsigned char*)argv[i]; *p; ++p) printf("%02x", *p);
        printf("\n");
    }
    printf("argv[argc]=%s\n", argv[argc] == NULL ? "NULL" : "set");
    path = voskar_data_path_utf8("data/sub/file.txt");
    printf("data_path=%s\n", path ? path : "(none)");
    free(path);
    file = voskar_open_data_file("data/sub/file.txt", "rb");
    if (file) {
        fgets(line, sizeof line, file);
        fclose(file);
    }
    printf("content=%s", line);
    file = voskar_open_data_file("data/missing.txt", "rb");
    printf("missing=%s\n", file ? "opened" : "NULL");

    SetEnvironmentVariableW(L"VOSKAR_PROBE_WIDE", L"caf\u00e9");
    value = voskar_getenv_utf8("VOSKAR_PROBE_WIDE");
    printf("getenv=%s\n", getenv("VOSKAR_PROBE_WIDE") ? "seen" : "not seen");
    printf("getenv_utf8=%s\n", value ? value : "(none)");
    free(value);
    printf("getenv_launcher=%s\n", getenv("VOSKAR_ORIGINAL_ARGV0") ? "seen" : "not seen");
    value = voskar_getenv_utf8("VOSKAR_PROBE_NOT_SET");
    printf("unset=%s\n", value ? value : "NULL");

    if (argc > 2 && strcmp(argv[1], "exit") == 0) return (int)strtoul(argv[2], NULL, 0);
    if (argc > 2 && strcmp(argv[1], "call-exit") == 0) {
        printf("calling exit\n");
        exit((int)strtoul(argv[2], NULL, 0));
    }
    return 0;
}
