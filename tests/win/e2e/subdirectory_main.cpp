// e2e_subdirectory_main.dll: a main program DLL that imports e2e_helper.dll.
// Packed under bin\, with the helper at the payload's top level, it loads
// only when the extraction directory is in its DLL search.
extern "C" __declspec(dllimport) int e2e_helper_value();

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t*)
{
    return e2e_helper_value();
}
