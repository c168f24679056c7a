// kestova-tun-guard as the Windows service's program, registered with wine's service manager
// and driven as the client drives KestovaVPNService, with a stand-in sing-box.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tunnel_desktop/tun_patch_core.h"
#include "win_test_support.h"

namespace kestova::guard {
namespace {

using Json = nlohmann::ordered_json;
// Upper bound for every wait in this file: service state changes, the sing-box log line and
// process ends.
constexpr DWORD limitMs = 20000;
const wchar_t serviceName[] = L"KestovaTunGuardTest";

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) result.push_back(char(c));  // the test's paths are ASCII
    return result;
}

std::string readText(const std::wstring& path) {
    std::ifstream file(narrow(path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::wstring& path, const std::string& text) {
    std::ofstream file(narrow(path), std::ios::binary | std::ios::trunc);
    file << text;
}

class GuardService : public testing::Test {
protected:
    void SetUp() override {
        folder = test::programFolder() + L"guard-test";
        data = folder + L"\\data";
        std::filesystem::remove_all(folder);
        // The srss folder gets an empty geoip-ru.srs, the rule set that clientDocument lists as
        // bundled.
        std::filesystem::create_directories(folder + L"\\srss");
        std::filesystem::create_directories(data);
        writeText(folder + L"\\srss\\geoip-ru.srs", "");
        // Prefixing L"" joins the macro's narrow literal into a wide one.
        templateDocument = Json::parse(readText(L"" KESTOVA_TEMPLATE_PATH));
        writeText(folder + L"\\tun.template.json", templateDocument.dump(2));

        manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        // A service of the same name left behind by an interrupted run would make CreateServiceW
        // fail, so it is stopped and deleted first.
        removeService();
        // The guard's program, template, data folder and sing-box path are fixed in the service's
        // own command line; the tests vary only tun.json and the start arguments.
        const std::wstring command =
            L"\"" + test::programFolder() + L"kestova-tun-guard.exe\" run --template \"" + folder +
            L"\\tun.template.json\" --data-dir \"" + data + L"\" --sing-box \"" +
            test::programFolder() + L"fake_sing_box.exe\"";
        service =
            CreateServiceW(manager, serviceName, serviceName, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                           command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr);
    }
    void TearDown() override {
        if (service) {
            SERVICE_STATUS status{};
            // Stop is sent even if the service has already stopped; the wait for SERVICE_STOPPED
            // comes before DeleteService and the folder removal.
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            waitFor(SERVICE_STOPPED);
            DeleteService(service);
            CloseServiceHandle(service);
        }
        if (manager) CloseServiceHandle(manager);
        std::filesystem::remove_all(folder);
    }

    void removeService() {
        if (SC_HANDLE old = OpenServiceW(manager, serviceName, SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS status{};
            ControlService(old, SERVICE_CONTROL_STOP, &status);
            DeleteService(old);
            CloseServiceHandle(old);
        }
    }

    // What the client writes for a core on `port`.
    Json clientDocument(int port) const {
        tunpatch::Inputs inputs;
        inputs.socksPort = port;
        inputs.writableDir = narrow(data);
        inputs.bypassRuleSets = {"geoip-ru"};
        inputs.bundledRuleSets = {"geoip-ru"};
        inputs.server.host = "203.0.113.7";
        return *tunpatch::apply(templateDocument, inputs).document;
    }

    SERVICE_STATUS_PROCESS status() const {
        // On a failed query the zeroed status comes back, whose state matches none of the states
        // waited for.
        SERVICE_STATUS_PROCESS current{};
        DWORD needed = 0;
        QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&current),
                             sizeof(current), &needed);
        return current;
    }

    // Polls every 20 ms and returns false if the state is not reached within limitMs.
    bool waitFor(DWORD state) const {
        const ULONGLONG deadline = GetTickCount64() + limitMs;
        while (status().dwCurrentState != state) {
            if (GetTickCount64() >= deadline) return false;
            Sleep(20);
        }
        return true;
    }

    // The stand-in's process id, from its line in the service log.
    DWORD singBoxPid() const {
        const ULONGLONG deadline = GetTickCount64() + limitMs;
        while (GetTickCount64() < deadline) {
            const std::string log = readText(data + L"\\singbox.log");
            const std::size_t at = log.find("fake sing-box ");
            // 14 is the length of "fake sing-box ", so a line "fake sing-box 5120" gives 5120; 0
            // is returned when no such line shows up in time.
            if (at != std::string::npos) return std::stoul(log.substr(at + 14));
            Sleep(20);
        }
        return 0;
    }

    std::string lastLogLine() const {
        std::string log = readText(data + L"\\singbox.log");
        while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
        // find_last_of gives npos for a single-line log, and npos + 1 wraps to 0, so the whole
        // text is returned.
        return log.substr(log.find_last_of('\n') + 1);
    }

    std::wstring folder, data;
    Json templateDocument;
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
};

TEST_F(GuardService, RunsSingBoxOnTheProtectedCopyAndEndsItOnStop) {
    const Json written = clientDocument(31337);
    writeText(data + L"\\tun.json", written.dump(2));

    // Start arguments come from whoever starts the service: they choose nothing.
    const wchar_t* arguments[] = {L"--sing-box", L"C:\\windows\\system32\\cmd.exe"};
    // These arguments try to swap sing-box for cmd.exe; the log check below shows the configured
    // fake_sing_box.exe ran all the same.
    ASSERT_TRUE(StartServiceW(service, 2, arguments));
    ASSERT_TRUE(waitFor(SERVICE_RUNNING));
    const DWORD pid = singBoxPid();
    ASSERT_NE(pid, 0u);
    const std::string log = readText(data + L"\\singbox.log");
    EXPECT_NE(log.find("fake_sing_box.exe\" run -c \"" + narrow(data) + "\\service\\tun.json\""),
              std::string::npos)
        << log;

    // The copy is the accepted document, with sing-box's cache beside it.
    Json expected = written;
    expected["experimental"]["cache_file"]["path"] = narrow(data) + "\\service\\cache.db";
    EXPECT_EQ(readText(data + L"\\service\\tun.json"), expected.dump(2));

    // The handle is opened while sing-box runs, so its end can be awaited after the stop even if
    // its pid is reused by then.
    HANDLE singBox = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(singBox, nullptr);
    SERVICE_STATUS stopped{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &stopped));
    EXPECT_TRUE(waitFor(SERVICE_STOPPED));
    EXPECT_TRUE(test::hasEnded(singBox, limitMs));
    CloseHandle(singBox);
}

TEST_F(GuardService, ARefusedFileStopsTheStartWithTheReasonLast) {
    Json hostile = clientDocument(10808);
    // clash_api is a member the guard refuses; the expected log line below names it.
    hostile["experimental"]["clash_api"] = {{"external_ui", "C:\\"}};
    // The log already holds a line, so the reason must be written as the last line, not merely be
    // present.
    writeText(data + L"\\singbox.log", "earlier run\n");
    writeText(data + L"\\tun.json", hostile.dump(2));

    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(waitFor(SERVICE_STOPPED));
    EXPECT_EQ(status().dwWin32ExitCode, DWORD(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(status().dwServiceSpecificExitCode, 3u);
    EXPECT_EQ(lastLogLine(), "refused: unexpected member experimental.clash_api");
    // No copy in the service folder: the refused file never reaches sing-box.
    EXPECT_EQ(GetFileAttributesW((data + L"\\service\\tun.json").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(GuardService, StopsWhenSingBoxExits) {
    writeText(data + L"\\tun.json", clientDocument(10808).dump(2));
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(waitFor(SERVICE_RUNNING)) << lastLogLine();
    ASSERT_NE(singBoxPid(), 0u);
    // This test writes the exit-sing-box file to end the running sing-box; the service must then
    // stop by itself, with service-specific code 7.
    writeText(data + L"\\exit-sing-box", "");
    EXPECT_TRUE(waitFor(SERVICE_STOPPED));
    EXPECT_EQ(status().dwServiceSpecificExitCode, 7u);
}

TEST_F(GuardService, AGuardThatDiesTakesSingBoxWithIt) {
    // The job ends with its last handle, the guard's.
    writeText(data + L"\\tun.json", clientDocument(10808).dump(2));
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(waitFor(SERVICE_RUNNING)) << lastLogLine();
    const DWORD pid = singBoxPid();
    ASSERT_NE(pid, 0u);
    HANDLE singBox = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // The guard's pid comes from the service manager, not from the log.
    HANDLE guard = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status().dwProcessId);
    ASSERT_NE(singBox, nullptr);
    ASSERT_NE(guard, nullptr);
    TerminateProcess(guard, 1);
    EXPECT_TRUE(test::hasEnded(guard, limitMs));
    EXPECT_TRUE(test::hasEnded(singBox, limitMs));
    CloseHandle(guard);
    CloseHandle(singBox);
}

// Whether files in this folder keep the access list they are made with (wine keeps them only
// where the Unix file system has extended attributes).
bool keepsAccessLists(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR wanted = nullptr;
    // A protected list with a single allow entry for SYSTEM; the folder keeps lists only if
    // exactly that one entry reads back.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1,
                                                              &wanted, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), wanted, FALSE};
    const std::wstring probe = folder + L"\\acl-probe";
    const bool made = CreateDirectoryW(probe.c_str(), &attributes);
    LocalFree(wanted);
    // Any failure to build, create or read the probe answers false, which makes the test below
    // skip.
    if (!made) return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    const bool kept =
        GetNamedSecurityInfoW(probe.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &found) == ERROR_SUCCESS &&
        dacl && dacl->AceCount == 1;
    if (found) LocalFree(found);
    RemoveDirectoryW(probe.c_str());
    return kept;
}

TEST_F(GuardService, TheCopysFolderIsForSystemAndAdministratorsOnly) {
    if (!keepsAccessLists(folder)) GTEST_SKIP() << "this file system keeps no access lists";
    // Under wine the folder's list reads back with the wine user's SID in one of its two entries;
    // the check holds for Windows itself.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        GTEST_SKIP() << "wine does not keep this access list as made";
    }
    writeText(data + L"\\tun.json", clientDocument(10808).dump(2));
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(waitFor(SERVICE_RUNNING));

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW((data + L"\\service").c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &descriptor),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    // Exactly two entries, each an allow entry for SYSTEM or Administrators; the SID text serves
    // only the failure message.
    EXPECT_EQ(dacl->AceCount, 2);
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &ace->SidStart;
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        EXPECT_TRUE(IsWellKnownSid(sid, WinLocalSystemSid) ||
                    IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            << narrow(text ? text : L"?");
        if (text) LocalFree(text);
    }
    LocalFree(descriptor);
}

}  // namespace
}  // namespace kestova::guard
