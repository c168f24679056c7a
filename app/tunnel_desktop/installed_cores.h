#pragma once

// Ending the cores of one installation, outside Windows. Plain C++ and system calls, no Qt: the
// host's exit cleanup uses it as well, after the UI is gone.
#include <string>

namespace kestova {

// Ends every process whose executable is the core file "<folder>/xray" of this installation and
// returns how many it ended, waiting at most `waitMs` for each (0: no waiting). Each candidate
// is pinned with a pidfd before its executable is read, and the signal goes through that pidfd,
// so a process id recycled in between is never hit. The executable is compared by the path the
// kernel recorded at its start, with the folder's own links resolved but not "xray" itself:
// when the installation's "xray" is a link to a shared binary, cores started from that binary
// elsewhere are not ours (cores started through the link are then left to their owners'
// handles). Processes it may not inspect or signal are left alone. Does nothing on Windows.
int killInstalledCores(const std::string& folder, int waitMs);

}  // namespace kestova
