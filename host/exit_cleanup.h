#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace kestova::host {

struct ExitCleanupTimings {
    int servicePolls = 20;                      // state queries after the stop request
    std::chrono::milliseconds pollPause{100};   // between two of them
    std::chrono::milliseconds toolLimit{1000};  // one run of the service tool (Linux)
    std::chrono::milliseconds coreWait{500};    // for each ended core to go
};

// The host's native cleanup when the program goes away: stop the TUN service and end this
// installation's cores. It complements the application's own teardown, which may not get the
// time to finish. Synchronous (the window is already hidden), at most once per instance; the
// program keeps one instance for the process.
class ExitCleanup {
public:
    using Timings = ExitCleanupTimings;

    struct Target {
        // Where this installation's cores live: "<folder>/xray". On Windows an empty folder
        // means the host executable's own folder.
        QString coresFolder;
        // Linux: the service tool and the unit instance the engine drives.
        QString systemctl;
        QString unit;
        // Windows: the service's name.
        QString windowsService;

        // What this process's engine uses.
        static Target forThisProcess();
    };

    struct Report {
        bool ran = false;                 // false: cleanup had already run
        std::optional<int> serviceState;  // last state seen (1 stopped), none when unknown
        bool stopRequested = false;
        int servicePolls = 0;
        int coresEnded = 0;
    };

    explicit ExitCleanup(Target target, Timings timings = {});

    Report run();
    bool done() const { return m_done; }

private:
    void stopService(Report& report);

    Target m_target;
    Timings m_timings;
    bool m_done = false;
};

}  // namespace kestova::host
