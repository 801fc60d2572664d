// no_entry.dll: a DLL that loads but exports no run_code, for how the
// launcher meets such a main program DLL.
extern "C" __declspec(dllexport) int not_run_code()
{
    return 0;
}
