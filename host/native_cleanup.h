#pragma once

// The exit cleanup's steps that talk to the operating system directly. Plain C++ and system
// calls, no Qt: the Windows half is cross-compiled with mingw-w64 and exercised under wine.
#include <string>

namespace kestova::host {

#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// Ends this installation's cores: every process whose executable is the core in `folder`
// ("<folder>/xray"; on Windows "<folder>\xray.exe", compared ignoring case), waiting at most
// `waitMs` for each to end. On Windows an empty `folder` means the host executable's own folder
// (the step is skipped when that path cannot be read or fills the 260-character buffer).
// Processes it may not inspect or signal are left alone. Returns how many it ended.
int killCoresIn(const NativePath& folder, int waitMs);

#ifdef _WIN32
struct ServiceStopOutcome {
    bool opened = false;      // the service control manager and the service could be opened
    unsigned long state = 0;  // the last state reported (SERVICE_STOPPED is 1); 0 when unknown
    int polls = 0;            // status queries made after the stop control
};

// Sends the stop control to the service `name` and waits for it to stop: at most `polls` status
// queries, `pollIntervalMs` apart. A service that cannot accept controls now (1061) is polled
// too; every failure simply ends the step.
ServiceStopOutcome stopWindowsService(const std::wstring& name, int polls, int pollIntervalMs);
#endif

}  // namespace kestova::host
