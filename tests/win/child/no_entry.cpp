// A main program DLL without run_code: the nested instance ends with its
// fatal report, which the extracting instance must pass on.
extern "C" __declspec(dllexport) int not_the_entry(void)
{
    return 1;
}
