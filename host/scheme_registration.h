#pragma once

// Registers the "kestova" link scheme for the current user on Windows. Plain C++ and Win32,
// no Qt.
#ifdef _WIN32

#include <string>

namespace kestova::host {

// Points HKCU\Software\Classes\kestova at `program` (its full path): a link of the scheme then
// starts it with the link as its one argument. Only the current user's classes change, so no
// elevation is needed. Returns false when a key or value could not be written.
bool registerUrlScheme(const std::wstring& program);

}  // namespace kestova::host

#endif
