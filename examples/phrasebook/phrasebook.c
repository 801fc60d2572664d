/* phrasebook: looks words up in the phrase book it carries. An ordinary
 * command-line program with a narrow main; run_code.c packs it unchanged.
 *
 *     phrasebook [-f FILE] WORD...
 *
 * Each WORD is looked up in data/phrases.txt beside the program and, first,
 * in FILE when one is given (a path relative to the current directory, as
 * the user means it). Without WORDs, words are read from standard input,
 * one a line. Lines of the books are "word<TAB>translation", UTF-8.
 * Exit status: 0 when every word was found, 1 when one was not, 2 for a
 * wrong command line or a book that cannot be read. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <voskar/app.h>
#define open_book voskar_fopen
#define open_own_book() voskar_open_data_file("data/phrases.txt", "rb")

/* What it prints is UTF-8, as its books and arguments are: a console shows
 * that only in its UTF-8 output code page, which is put back at the end. */
static UINT console_code_page;

static void restore_console_code_page(void)
{
    SetConsoleOutputCP(console_code_page);
}

static void print_utf8_to_console(void)
{
    console_code_page = GetConsoleOutputCP();
    if (console_code_page != 0 && console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        atexit(restore_console_code_page);
}
#else
#define open_book fopen
#define open_own_book() fopen("data/phrases.txt", "rb")
static void print_utf8_to_console(void) { }
#endif

#define MAX_ENTRIES 512
#define MAX_LINE 512

static char words[MAX_ENTRIES][MAX_LINE];
static char meanings[MAX_ENTRIES][MAX_LINE];
static int entry_count;

static void strip_line_end(char* line)
{
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
}

/* Adds the entries of an open book; returns 0 when it is full. */
static int read_book(FILE* book)
{
    char line[MAX_LINE];
    while (fgets(line, sizeof line, book)) {
        char* tab = strchr(line, '\t');
        strip_line_end(line);
        if (!tab) continue;
        if (entry_count == MAX_ENTRIES) return 0;
        *tab = '\0';
        strcpy(words[entry_count], line);
        strcpy(meanings[entry_count], tab + 1);
        ++entry_count;
    }
    return 1;
}

static int look_up(const char* word)
{
    int i;
    for (i = 0; i < entry_count; ++i) {
        if (strcmp(words[i], word) == 0) {
            printf("%s = %s\n", word, meanings[i]);
            return 1;
        }
    }
    fprintf(stderr, "%s: not in the phrase book\n", word);
    return 0;
}

int main(int argc, char** argv)
{
    int first = 1;
    int all_found = 1;
    FILE* book;
    print_utf8_to_console();
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        printf("usage: %s [-f FILE] WORD...\n", argv[0]);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "-f") == 0) {
        if (argc < 3) {
            fprintf(stderr, "usage: %s [-f FILE] WORD...\n", argv[0]);
            return 2;
        }
        book = open_book(argv[2], "rb");
        if (!book) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
            return 2;
        }
        read_book(book);
        fclose(book);
        first = 3;
    }
    book = open_own_book();
    if (!book) {
        fprintf(stderr, "%s: the phrase book is missing\n", argv[0]);
        return 2;
    }
    read_book(book);
    fclose(book);

    if (first < argc) {
        int i;
        for (i = first; i < argc; ++i) all_found &= look_up(argv[i]);
    } else {
        char line[MAX_LINE];
        while (fgets(line, sizeof line, stdin)) {
            strip_line_end(line);
            if (line[0] != '\0') all_found &= look_up(line);
        }
    }
    return all_found ? 0 : 1;
}
