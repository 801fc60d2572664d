// The whole control flow of the launcher, called by the wide GUI entry point
// with the argument count and vector that the runtime split.
#pragma once

// Returns the process exit status: the child's exit code in the extracting
// role, the value of run_code in the nested role.
int run_launcher(int argc, wchar_t** argv);
