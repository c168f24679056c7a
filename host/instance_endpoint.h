#pragma once

// What the single-instance endpoint needs from the operating system. Plain C++ and system
// calls, no Qt.
#include <cstdint>
#include <string>

namespace kestova::host {

#ifdef _WIN32
// Lets the process at the server end of the pipe `descriptor` bring its window to the
// foreground: Windows grants that only to the process the user just started (this one).
void letPeerTakeForeground(std::intptr_t descriptor);

// Names this user's programs in this Windows session: "<user SID>-<session id>"; empty when it
// cannot be read. Pipe names are machine-wide, so the tag keeps users and sessions apart.
std::wstring userSessionTag();
#else
// Whether `path` is a folder owned by this user that nobody else may enter or change (no group
// or other permission bits): a socket inside cannot be planted or reached by another user.
bool isPrivateFolder(const std::string& path);
#endif

// Whether the process at the other end of a connected local socket runs as this user.
// `descriptor` is the socket (Linux) or the pipe handle (Windows); `peerIsServer` says which
// end the other process holds.
bool peerIsCurrentUser(std::intptr_t descriptor, bool peerIsServer);

}  // namespace kestova::host
