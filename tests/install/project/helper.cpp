// A DLL of the project's own that tool_helped_main imports.
extern "C" __declspec(dllexport) const char* helper_text()
{
    return "helped";
}
