/*
 * Scopes the single-instance endpoint to one Windows user and session, and checks who is at the
 * other end of a named pipe. tokenUserOf copies a token's user SID out as bytes, and both public
 * checks use it. userSessionTag renders the SID as text and appends the session number.
 * peerIsCurrentUser compares the peer's raw SID bytes with this process's. letPeerTakeForeground
 * lets the pipe's server raise its own window.
 */
#include "instance_endpoint.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>

namespace kestova::host {

namespace {

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> tokenUserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call only reports the size the buffer needs. With a null buffer it returns
    // failure by design, so its result is ignored; size stays 0 if the token cannot be queried at
    // all.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    // The SID lives inside buffer, so it is copied out byte for byte before buffer is freed at
    // return.
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        const DWORD length = GetLengthSid(user->User.Sid);
        const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
        sid.assign(bytes, bytes + length);
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

// The result has the form "<SID text>-<session>", for example "<SID text>-1" in session 1. Any
// failed step gives an empty tag, and userInstanceEndpoint treats that as having no endpoint.
std::wstring userSessionTag() {
    const std::vector<unsigned char> sid = tokenUserOf(GetCurrentProcess());
    if (sid.empty()) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &text)) return {};
    std::wstring tag(text);
    // ConvertSidToStringSidW allocates the text with LocalAlloc, so it is copied into tag first
    // and then freed.
    LocalFree(text);
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return {};
    return tag + L"-" + std::to_wstring(session);
}

void letPeerTakeForeground(std::intptr_t descriptor) {
    ULONG pid = 0;
    if (GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(descriptor), &pid) && pid != 0) {
        // The pid belongs to the running instance serving the pipe; allowing it lets that instance
        // bring its window to the front when this start activates it.
        AllowSetForegroundWindow(pid);
    }
}

bool peerIsCurrentUser(std::intptr_t descriptor, bool peerIsServer) {
    HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
    ULONG pid = 0;
    const BOOL known = peerIsServer ? GetNamedPipeServerProcessId(pipe, &pid)
                                    : GetNamedPipeClientProcessId(pipe, &pid);
    if (!known || pid == 0) return false;
    HANDLE peer = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!peer) return false;
    const std::vector<unsigned char> theirs = tokenUserOf(peer);
    CloseHandle(peer);
    const std::vector<unsigned char> ours = tokenUserOf(GetCurrentProcess());
    // An own SID that cannot be read matches nothing, so two empty results never count as the same
    // user.
    return !ours.empty() && theirs == ours;
}

}  // namespace kestova::host
