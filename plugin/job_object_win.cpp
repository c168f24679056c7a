// The Windows job object: every assigned process is terminated when the last handle to the job
// closes, which happens when the host process ends. Plain Win32, no Qt.
#include "plugin/job_object.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestova::kestova_tunnel_desktop {

namespace {

// Never closed: the handle lives until the process ends, and its closing kills the members.
HANDLE g_job = nullptr;
INIT_ONCE g_jobOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK createJob(PINIT_ONCE, PVOID, PVOID*) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                     sizeof(limits))) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    g_job = job;
    // Report success even when creation failed, so the attempt is made only once.
    return TRUE;
}

}  // namespace

std::uint32_t assignProcessToJob(std::int32_t pid) {
    InitOnceExecuteOnce(&g_jobOnce, createJob, nullptr, nullptr);
    if (!g_job) {
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_INVALID_HANDLE;
    }
    HANDLE process =
        OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError();
    DWORD error = 0;
    if (!AssignProcessToJobObject(g_job, process)) error = GetLastError();
    CloseHandle(process);
    return error;
}

}  // namespace kestova::kestova_tunnel_desktop
