#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "native_cleanup.h"
#include "win_test_support.h"

namespace kestova::host {
namespace {

constexpr DWORD exitLimitMs = 10000;

// ---- the service step

// A service of the stand-in program, created in the wine prefix for one test and deleted after
// it (also when the test fails).
class TestService {
public:
    TestService(const std::wstring& name, const std::wstring& behaviour) : m_name(name) {
        m_manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!m_manager) return;
        remove(OpenServiceW(m_manager, name.c_str(), SERVICE_ALL_ACCESS));
        const std::wstring command =
            L"\"" + test::programFolder() + L"test_service.exe\" " + name + L" " + behaviour;
        m_service =
            CreateServiceW(m_manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                           command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;
    ~TestService() {
        remove(m_service);
        if (m_manager) CloseServiceHandle(m_manager);
    }

    bool created() const { return m_service != nullptr; }

    // Starts the service and waits until it reports `state`.
    bool start(DWORD state = SERVICE_RUNNING) {
        if (!StartServiceW(m_service, 0, nullptr)) return false;
        return waitFor(state);
    }

    DWORD state() const {
        SERVICE_STATUS status{};
        return QueryServiceStatus(m_service, &status) ? status.dwCurrentState : 0;
    }

    bool waitFor(DWORD wanted) const {
        const ULONGLONG deadline = GetTickCount64() + exitLimitMs;
        while (state() != wanted) {
            if (GetTickCount64() >= deadline) return false;
            Sleep(20);
        }
        return true;
    }

private:
    // Ends a stubborn service's process too: a stop control does not end it.
    static void remove(SC_HANDLE service) {
        if (!service) return;
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                 sizeof(status), &needed) &&
            status.dwProcessId != 0) {
            if (HANDLE process =
                    OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId)) {
                TerminateProcess(process, 1);
                test::hasEnded(process, exitLimitMs);
                CloseHandle(process);
            }
        }
        DeleteService(service);
        CloseServiceHandle(service);
    }

    std::wstring m_name;
    SC_HANDLE m_manager = nullptr;
    SC_HANDLE m_service = nullptr;
};

TEST(ExitCleanupService, StopsARunningService) {
    TestService service(L"KestovaVPNService", L"obeying");
    ASSERT_TRUE(service.created()) << GetLastError();
    ASSERT_TRUE(service.start());

    const ServiceStopOutcome outcome = stopWindowsService(L"KestovaVPNService", 20, 100);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.state, static_cast<unsigned long>(SERVICE_STOPPED));
    EXPECT_LE(outcome.polls, 20);
    EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(ExitCleanupService, StoppedServiceIsNotPolled) {
    TestService service(L"KestovaVPNService", L"obeying");
    ASSERT_TRUE(service.created());
    ASSERT_EQ(service.state(), static_cast<DWORD>(SERVICE_STOPPED));

    const ServiceStopOutcome outcome = stopWindowsService(L"KestovaVPNService", 20, 100);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.polls, 0);
}

TEST(ExitCleanupService, ServiceThatNeverStopsEndsThePollingAfterTheLimit) {
    TestService service(L"KestovaStubbornService", L"stubborn");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start());

    // Short pauses: the number of polls is what is checked, not the product's 2 s.
    const ServiceStopOutcome outcome = stopWindowsService(L"KestovaStubbornService", 20, 5);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.polls, 20);
    EXPECT_EQ(outcome.state, static_cast<unsigned long>(SERVICE_STOP_PENDING));
}

// A service still starting takes no stop control. Windows answers 1061, and the cleanup polls
// (it may be on its way down); wine answers 1052 and leaves the returned status undefined. Either
// way the state reported is the service's real one.
TEST(ExitCleanupService, ServiceThatTakesNoStopNowReportsItsRealState) {
    TestService service(L"KestovaStartingService", L"starting");
    ASSERT_TRUE(service.created());
    ASSERT_TRUE(service.start(SERVICE_START_PENDING));

    const ServiceStopOutcome outcome = stopWindowsService(L"KestovaStartingService", 20, 5);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.state, static_cast<unsigned long>(SERVICE_START_PENDING));
}

TEST(ExitCleanupService, AbsentServiceIsSkipped) {
    const ServiceStopOutcome outcome = stopWindowsService(L"KestovaNoSuchService", 20, 100);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.polls, 0);
}

// ---- the kill step

// Copies the sleeping stand-in as "<folder>xray.exe" (or another name) and starts it.
test::Child startCore(test::ChildGuard& guard, const std::wstring& folder,
                      const std::wstring& name = L"xray.exe") {
    const std::wstring path = folder + name;
    if (!CopyFileW((test::programFolder() + L"sleeper.exe").c_str(), path.c_str(), FALSE)) {
        return {};
    }
    test::Child child = test::startProcess(path, L"");
    guard.add(child.process);
    return child;
}

TEST(ExitCleanupCores, EndsOnlyTheCoreOfItsOwnFolder) {
    test::TempFolder other(L"kestova-other");
    test::ChildGuard guard;
    const std::wstring own = test::programFolder();
    const test::Child ownCore = startCore(guard, own);
    const test::Child otherCore = startCore(guard, other.path());
    const test::Child otherName = startCore(guard, own, L"xray-helper.exe");
    ASSERT_TRUE(ownCore.process && otherCore.process && otherName.process);

    // An empty folder stands for the folder of the running program, as in the host.
    EXPECT_EQ(killCoresIn(L"", 2000), 1);
    ASSERT_TRUE(test::hasEnded(ownCore.process, exitLimitMs));
    EXPECT_EQ(test::exitCodeOf(ownCore.process), 1u);
    EXPECT_FALSE(test::hasEnded(otherCore.process, 0)) << "a core of another folder was ended";
    EXPECT_FALSE(test::hasEnded(otherName.process, 0)) << "a program of another name was ended";

    // Named explicitly, in another letter case, the other folder's core goes.
    std::wstring upper = other.path();
    CharUpperW(upper.data());
    EXPECT_EQ(killCoresIn(upper, 2000), 1);
    EXPECT_TRUE(test::hasEnded(otherCore.process, exitLimitMs));
    DeleteFileW((own + L"xray.exe").c_str());
    DeleteFileW((own + L"xray-helper.exe").c_str());
}

TEST(ExitCleanupCores, NothingToEndIsNoError) {
    test::TempFolder empty(L"kestova-empty");
    EXPECT_EQ(killCoresIn(empty.path(), 100), 0);
}

}  // namespace
}  // namespace kestova::host
