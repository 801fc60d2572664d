// The job object that ends the application together with the launcher.
#include "launcher/child/application_job.h"

#include "runtime/system_calls.h"

namespace {

// Open until the process ends; its close is what ends the application.
HANDLE application_job = nullptr;

}  // namespace

bool put_in_application_job(HANDLE process)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !system_calls.assign_process_to_job_object(job, process)) {
        const DWORD error = GetLastError();
        CloseHandle(job);
        SetLastError(error);
        return false;
    }
    application_job = job;
    return true;
}
