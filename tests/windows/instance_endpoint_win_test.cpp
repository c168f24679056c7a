/*
 * Checks the per-user instance helpers against the running process: the tag built from the user's
 * SID and session id, and the peer checks on named-pipe handles. The pipe tests hold both ends in
 * this process, so a real pipe's peer is the current user, while a handle of another kind must be
 * refused with either flag.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <string>

#include "instance_endpoint.h"

namespace kestova::host {
namespace {

TEST(InstanceEndpoint, SessionTagIsTheUserSidAndTheSession) {
    const std::wstring tag = userSessionTag();
    // The tag must begin as a SID string and end with '-' and this process's session id; in
    // session 1, for example, it ends with "-1". The narrowing copy only feeds the failure
    // message.
    ASSERT_EQ(tag.rfind(L"S-1-", 0), 0u) << "not a SID: " << std::string(tag.begin(), tag.end());
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    const std::wstring suffix = L"-" + std::to_wstring(session);
    ASSERT_GT(tag.size(), suffix.size());
    EXPECT_EQ(tag.substr(tag.size() - suffix.size()), suffix);
    EXPECT_EQ(userSessionTag(), tag) << "the tag must be the same for every start";
}

// Both ends of a real pipe are held by this process, so the peer is this user either way.
TEST(InstanceEndpoint, PeerOfAPipeOfOurOwnIsTheCurrentUser) {
    // The process id in the name keeps concurrent runs from meeting on the same pipe.
    const std::wstring name =
        L"\\\\.\\pipe\\kestova-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                     4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // The client has already connected, so this call's result is left unchecked.
    ConnectNamedPipe(server, nullptr);

    EXPECT_TRUE(peerIsCurrentUser(reinterpret_cast<std::intptr_t>(server), false));
    EXPECT_TRUE(peerIsCurrentUser(reinterpret_cast<std::intptr_t>(client), true));
    // letPeerTakeForeground gives nothing back to check; the call only has to return.
    letPeerTakeForeground(reinterpret_cast<std::intptr_t>(client));

    CloseHandle(client);
    CloseHandle(server);
}

TEST(InstanceEndpoint, HandleThatIsNoPipeIsNoPeer) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(event);
    EXPECT_FALSE(peerIsCurrentUser(reinterpret_cast<std::intptr_t>(event), true));
    EXPECT_FALSE(peerIsCurrentUser(reinterpret_cast<std::intptr_t>(event), false));
    letPeerTakeForeground(reinterpret_cast<std::intptr_t>(event));
    CloseHandle(event);
}

}  // namespace
}  // namespace kestova::host
