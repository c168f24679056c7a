#pragma once

// Files that only their owner may open, on Windows. The data folder under ProgramData grants
// every local user read access to what it holds; the core's profile and the TUN service's
// configuration carry the server's credentials, so they get an access list of their own. Plain
// C++ and Win32, no Qt.
#ifdef _WIN32

#include <cstdint>
#include <string>

namespace kestova {

// Replaces the file `path` with `bytes`. The new file has an explicit access list that inherits
// nothing from its folder: full control for the current user, SYSTEM and Administrators, and
// nobody else. The bytes go to a temporary file beside it (created with that list) which is then
// moved over `path`, so they are never readable with the folder's rights. Returns 0 on success,
// otherwise the Win32 error code; on failure `path` is left as it was.
std::uint32_t writeOwnerOnlyFile(const std::wstring& path, const std::string& bytes);

// That access list as a security descriptor in SDDL: a protected list (nothing inherited) that
// allows full control to the current user, SYSTEM and Administrators. Empty when the current
// user's SID cannot be read.
std::wstring ownerOnlyAccessList();

}  // namespace kestova

#endif
