// e2e_late_loads_main.dll: a main program DLL that finds packed DLLs only
// after it has been loaded: e2e_helper.dll through a delay-loaded import
// (resolved on its first call), e2e_plugin.dll by a bare-name LoadLibraryW of
// its own. Both lie at the payload's top level. Returns their values' sum
// (42); 1 when the plugin is not found. A delay load that fails raises
// 0xC06D007E, which ends the process with that status.
#include <windows.h>

extern "C" int e2e_helper_value();  // delay-loaded: see the import library in CMakeLists.txt

extern "C" __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t*)
{
    HMODULE plugin = LoadLibraryW(L"e2e_plugin.dll");
    if (plugin == nullptr) return 1;
    const auto plugin_value =
        reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(plugin, "e2e_plugin_value")));
    if (plugin_value == nullptr) return 2;
    return e2e_helper_value() + plugin_value();
}
