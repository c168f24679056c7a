// Ends the cores started from this installation's folder: the engine's sweep, which picks them
// by the kernel's own record of their executable and signals them through pidfds.
#include "native_cleanup.h"

#include "tunnel_desktop/installed_cores.h"

namespace kestova::host {

int killCoresIn(const NativePath& folder, int waitMs) {
    return killInstalledCores(folder, waitMs);
}

}  // namespace kestova::host
