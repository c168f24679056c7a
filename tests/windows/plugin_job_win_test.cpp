/*
 * Loads the desktop plugin into this process through its C registration entry and drives its
 * assignPidToJob method over the kestova/desktop channel. The fixture's assign sends one pid and
 * returns the reply. The tests check that a running process lands in a job, that failures report
 * the Windows error, and, through a separate host program, that assigned children end with the
 * host while unassigned ones keep running. Child processes are started from the test program's
 * folder and handed to a ChildGuard.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <string>

#include "channel/host_plugin_registrar.h"
#include "channel/method_channel.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"
#include "support/channel_printers.h"
#include "win_test_support.h"

namespace kestova {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;
using channel::MethodResponse;

// Generous bounds: they only matter when something is broken.
constexpr DWORD exitLimitMs = 10000;
constexpr DWORD outputLimitMs = 20000;

// Builds the exact failure the plugin is expected to send, so a test can compare a whole reply,
// message text included.
MethodResponse assignFailed(DWORD code) {
    return MethodResponse::failure(
        {"assign_failed",
         "AssignProcessToJobObject failed (Win32 error " + std::to_string(code) + ")",
         {}});
}

// The plugin DLL registered in this process the way the host registers it.
class DesktopPluginOnWindows : public testing::Test {
protected:
    DesktopPluginOnWindows() {
        KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(registrar.handle());
    }

    MethodResponse assign(std::int64_t pid) {
        EncodableMap arguments;
        arguments.emplace("pid", pid);
        std::optional<MethodResponse> response;
        channel::MethodChannel(messenger, "kestova/desktop")
            .invokeMethod("assignPidToJob", arguments,
                          [&](MethodResponse r) { response = std::move(r); });
        // The reply must arrive before invokeMethod returns; if it did not, the test fails and
        // noHandler is returned in its place.
        EXPECT_TRUE(response);
        return response.value_or(MethodResponse::noHandler());
    }

    channel::BinaryMessenger messenger;
    channel::HostPluginRegistrar registrar{messenger, "KestovaTunnelDesktopPluginCApi"};
};

TEST_F(DesktopPluginOnWindows, PutsARunningProcessIntoAKillOnCloseJob) {
    test::ChildGuard guard;
    const test::Child child = test::startProcess(test::programFolder() + L"sleeper.exe", L"");
    ASSERT_TRUE(guard.add(child.process));

    EXPECT_EQ(assign(child.pid), MethodResponse::success(true));
    BOOL inJob = FALSE;
    ASSERT_TRUE(IsProcessInJob(child.process, nullptr, &inJob));
    EXPECT_TRUE(inJob);
    // The same job serves every later call.
    EXPECT_EQ(assign(child.pid), MethodResponse::success(true));
}

TEST_F(DesktopPluginOnWindows, ProcessThatCannotBeOpenedGivesTheOpenError) {
    // No process has this id (ids are multiples of 4 and far smaller); the reply carries the
    // error the failed open leaves behind.
    const DWORD pid = 0x7ffffff0;
    ASSERT_EQ(OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, pid), nullptr);
    // The error OpenProcess leaves here is the code the plugin's reply must carry, so it is read
    // straight after the failed call.
    const DWORD expected = GetLastError();
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(assign(pid), assignFailed(expected));

    // The job stays usable after a failed process step.
    test::ChildGuard guard;
    const test::Child child = test::startProcess(test::programFolder() + L"sleeper.exe", L"");
    ASSERT_TRUE(guard.add(child.process));
    EXPECT_EQ(assign(child.pid), MethodResponse::success(true));
}

TEST_F(DesktopPluginOnWindows, ProcessThatHasEndedIsNotAssigned) {
    test::ChildGuard guard;
    const test::Child child = test::startProcess(test::programFolder() + L"sleeper.exe", L"");
    ASSERT_TRUE(guard.add(child.process));
    ASSERT_TRUE(TerminateProcess(child.process, 7));
    ASSERT_TRUE(test::hasEnded(child.process, exitLimitMs));

    // The id may still be opened through our handle's process object, but nothing can be
    // assigned any more: the reply is an error with a real Windows code, never success.
    const MethodResponse response = assign(child.pid);
    // describe() is searched rather than compared, since the exact code depends on which step
    // failed; only a zero code is ruled out.
    ASSERT_FALSE(response.isSuccess()) << response.describe();
    const std::string text = response.describe();
    EXPECT_NE(text.find("assign_failed"), std::string::npos) << text;
    EXPECT_NE(text.find("(Win32 error "), std::string::npos) << text;
    EXPECT_EQ(text.find("(Win32 error 0)"), std::string::npos) << text;
}

struct HostEnd {
    std::string name;
    std::wstring mode;  // what the stand-in host does after the assignment
    bool endedByTest;   // the test terminates the host from outside
    // The exit code the host must end with, whichever way it ends.
    DWORD hostExitCode;
};

void PrintTo(const HostEnd& c, std::ostream* out) {
    *out << c.name;
}

// Reads "key value" lines from `pipe` until both pids are there or the limit passes.
std::optional<std::pair<DWORD, DWORD>> readPids(HANDLE pipe, DWORD limitMs) {
    std::string buffer;
    DWORD assigned = 0;
    DWORD free = 0;
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    // Both pids start at 0 and a reported 0 counts as nothing, so the loop runs until both keys
    // hold non-zero values, the pipe fails, or the deadline passes.
    while ((!assigned || !free) && GetTickCount64() < deadline) {
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking past the limit; the peek fails once the
        // writing end is closed and drained, which ends the wait early.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) {
            Sleep(10);
            continue;
        }
        char chunk[256];
        DWORD read = 0;
        if (!ReadFile(pipe, chunk, sizeof(chunk), &read, nullptr) || read == 0) break;
        buffer.append(chunk, read);
        std::size_t end;
        // A partial line stays in buffer until its newline arrives; a line such as "assigned 4120"
        // sets assigned to 4120, and lines that do not parse as key and number are skipped.
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::istringstream line(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            std::string key;
            unsigned long value = 0;
            if (!(line >> key >> value)) continue;
            if (key == "assigned") assigned = value;
            if (key == "free") free = value;
        }
    }
    if (!assigned || !free) return std::nullopt;
    return std::make_pair(assigned, free);
}

class JobLifetime : public testing::TestWithParam<HostEnd> {};

TEST_P(JobLifetime, AssignedChildEndsWithTheHostAndOthersAreLeftAlone) {
    const HostEnd& c = GetParam();
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &inheritable, 0));
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &inheritable, 0));
    // The parent's ends must not be inherited, or the host would hold them too and the parent
    // would never see the pipes close.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

    test::ChildGuard guard;
    const test::Child host =
        test::startProcess(test::programFolder() + L"plugin_host.exe", c.mode, inRead, outWrite);
    // Closing the parent's copies of the host's ends leaves the host as their only holder, so its
    // exit breaks the pipe that readPids watches.
    CloseHandle(outWrite);
    CloseHandle(inRead);
    ASSERT_TRUE(guard.add(host.process));

    const auto pids = readPids(outRead, outputLimitMs);
    CloseHandle(outRead);
    ASSERT_TRUE(pids) << "the stand-in host did not report its children";
    HANDLE assigned = guard.add(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pids->first));
    HANDLE free = guard.add(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pids->second));
    ASSERT_TRUE(assigned && free);

    // The host is either terminated from outside or sent "end" so it leaves the way its mode
    // names; closing inWrite afterwards closes the host's input in both cases.
    if (c.endedByTest) {
        ASSERT_TRUE(TerminateProcess(host.process, c.hostExitCode));
    } else {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(inWrite, "end\n", 4, &written, nullptr));
    }
    CloseHandle(inWrite);
    ASSERT_TRUE(test::hasEnded(host.process, exitLimitMs)) << "the stand-in host did not end";
    EXPECT_EQ(test::exitCodeOf(host.process), c.hostExitCode);

    EXPECT_TRUE(test::hasEnded(assigned, exitLimitMs)) << "the assigned child outlived its host";
    // A zero wait: the unassigned child must still be running at this moment.
    EXPECT_FALSE(test::hasEnded(free, 0)) << "a child that was never assigned was ended";
}

INSTANTIATE_TEST_SUITE_P(Ends, JobLifetime,
                         testing::Values(HostEnd{"returns from main", L"exit", false, 0},
                                         HostEnd{"calls ExitProcess", L"exitprocess", false, 0},
                                         HostEnd{"terminates itself", L"terminate", false, 3},
                                         HostEnd{"is terminated by another process", L"wait", true,
                                                 9}),
                         [](const testing::TestParamInfo<HostEnd>& param) {
                             // Test names may hold only letters, digits and underscores, so "calls
                             // ExitProcess" becomes "calls_ExitProcess".
                             std::string name;
                             for (char ch : param.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
}  // namespace kestova
