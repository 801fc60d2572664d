// e2e_helper.dll: a DLL that the subdirectory main DLL imports; it sits at
// the top level of the payload.
extern "C" __declspec(dllexport) int e2e_helper_value()
{
    return 37;
}
