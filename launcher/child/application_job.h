// Keeping the application in a job object that ends it when the launcher
// ends (the --end-app-with-launcher build).
#pragma once

#include <windows.h>

// Puts process, started suspended, into a new job whose processes the system
// ends when the job's last handle closes. The handle is kept for the life of
// the launcher and never inherited, so that closes only when the launcher
// ends, however it ends. Returns false, with the error in GetLastError, when
// the job cannot be made or the process cannot join it (the launcher may sit
// in a job that forbids it).
bool put_in_application_job(HANDLE process);
