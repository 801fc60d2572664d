/* Fixture DLL: a plain C program that copies one file to another by the
 * names it is given, with fopen, as ported command-line tools do (compiled
 * with -Dmain=files_main, packed through VOSKAR_MAIN). Prints the ANSI code
 * page first. "copy SRC DST" exits 0, or 1 after perror when a file cannot
 * be opened. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    char buffer[4096];
    size_t count;
    FILE* in;
    FILE* out;
    printf("acp=%u\n", (unsigned)GetACP());
    if (argc != 4 || strcmp(argv[1], "copy") != 0) {
        fprintf(stderr, "usage: copy SRC DST\n");
        return 2;
    }
    in = fopen(argv[2], "rb");
    if (!in) {
        perror(argv[2]);
        return 1;
    }
    out = fopen(argv[3], "wb");
    if (!out) {
        perror(argv[3]);
        fclose(in);
        return 1;
    }
    while ((count = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, count, out);
    fclose(in);
    fclose(out);
    printf("copied\n");
    return 0;
}
