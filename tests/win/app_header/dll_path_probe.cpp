// Fixture DLL: run_code prints what voskar/app.h's dll_path functions give,
// one "name=value" line each, values in UTF-8.
#include <voskar/app.h>

namespace {

void print_line(const char* name, const wchar_t* value)
{
    char* text = voskar_utf8_from_wide(value);
    printf("%s=%s\n", name, text ? text : "(conversion failed)");
    free(text);
}

void print_number(const char* name, size_t value)
{
    printf("%s=%zu\n", name, value);
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t* dll_path)
{
    wchar_t buffer[4096];
    print_line("dll_path", dll_path);
    print_number("directory_length", voskar_extraction_directory(dll_path, buffer, 4096));
    print_line("directory", buffer);
    print_number("data_length", voskar_data_path(dll_path, L"data/sub/file.txt", buffer, 4096));
    print_line("data_path", buffer);
    wchar_t module[4096];
    voskar_own_module_path(module, 4096);
    print_line("own_module", module);

    // Buffers that are one unit short give 0 and an empty buffer.
    size_t directory = wcsrchr(dll_path, L'\\') - dll_path;
    print_number("directory_short", voskar_extraction_directory(dll_path, buffer, directory));
    print_line("directory_short_text", buffer);
    print_number("directory_exact", voskar_extraction_directory(dll_path, buffer, directory + 1));
    size_t data = directory + 1 + wcslen(L"x.txt");
    print_number("data_short", voskar_data_path(dll_path, L"x.txt", buffer, data));
    print_number("data_exact", voskar_data_path(dll_path, L"x.txt", buffer, data + 1));
    print_number("no_backslash", voskar_extraction_directory(L"plain.dll", buffer, 4096));

    // The data file by the path voskar_data_path gives: its bytes prove it
    // is the one packed.
    voskar_data_path(dll_path, L"data\\sub\\file.txt", buffer, 4096);
    FILE* file = _wfopen(buffer, L"rb");
    char content[64] = "";
    if (file) {
        fgets(content, sizeof content, file);
        fclose(file);
    }
    printf("content=%s", content);
    fflush(stdout);
    return 0;
}
