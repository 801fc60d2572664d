// core_no_entry.dll: a DLL that loads but exports no run_code.
extern "C" __declspec(dllexport) int not_run_code()
{
    return 0;
}
