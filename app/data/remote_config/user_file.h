#pragma once

// Whether a file the client reads back for its user is that user's alone, on Windows. Plain
// C++ and Win32, no Qt.
#ifdef _WIN32

#include <string>

namespace kestova {

// Why the file at `path` cannot be trusted, or nullptr when it belongs to the current user (or
// to the owner the user's token gives new files) and nobody else may change it. SYSTEM and the
// Administrators may: they can change any file anyway.
const char* untrustedUserFile(const std::wstring& path);

}  // namespace kestova

#endif
