// e2e_plugin.dll: a DLL that the late-loading main DLL loads by name.
extern "C" __declspec(dllexport) int e2e_plugin_value()
{
    return 5;
}
