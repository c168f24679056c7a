#pragma once

#include <cstdint>

namespace kestova::kestova_tunnel_desktop {

// Puts the process `pid` into the host's job: it is ended when the host process ends, however
// the host ends (normal exit, crash, forced kill). The job is created by the first call, once
// per process, and lives until the process ends. Returns 0 on success, otherwise the operating
// system's error code (a Win32 error on Windows, an errno value elsewhere).
std::uint32_t assignProcessToJob(std::int32_t pid);

}  // namespace kestova::kestova_tunnel_desktop
