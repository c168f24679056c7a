// The exit cleanup on Windows: stop the TUN service through the service control manager and
// end the cores started from the host's own folder (process snapshot, full image path).
#include "native_cleanup.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <tlhelp32.h>

#include <vector>

namespace kestova::host {

namespace {

bool sameIgnoringCase(const wchar_t* a, int aLength, const wchar_t* b, int bLength) {
    return CompareStringOrdinal(a, aLength, b, bLength, TRUE) == CSTR_EQUAL;
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return sameIgnoringCase(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size()));
}

const std::wstring coreName = L"xray.exe";

// "<folder>\xray.exe"; empty when the folder cannot be determined.
std::wstring corePath(const std::wstring& folder) {
    if (folder.empty()) {
        wchar_t buffer[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return {};
        std::wstring path(buffer, length);
        const auto slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos) return {};
        return path.substr(0, slash + 1) + coreName;
    }
    std::wstring path = folder;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + coreName;
}

std::wstring imagePathOf(HANDLE process) {
    std::vector<wchar_t> buffer(32768);
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return {};
    return std::wstring(buffer.data(), size);
}

}  // namespace

int killCoresIn(const NativePath& folder, int waitMs) {
    const std::wstring core = corePath(folder);
    if (core.empty()) return 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    int ended = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (!sameIgnoringCase(entry.szExeFile, -1, coreName.c_str(), -1)) continue;
        HANDLE process =
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                        entry.th32ProcessID);
        if (!process) continue;
        if (sameIgnoringCase(imagePathOf(process), core) && TerminateProcess(process, 1)) {
            ++ended;
            WaitForSingleObject(process, static_cast<DWORD>(waitMs));
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

ServiceStopOutcome stopWindowsService(const std::wstring& name, int polls, int pollIntervalMs) {
    ServiceStopOutcome outcome;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return outcome;
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) {
        CloseServiceHandle(manager);
        return outcome;
    }
    outcome.opened = true;
    // The status is filled in on success and, among others, on 1061.
    SERVICE_STATUS status{};
    const bool sent = ControlService(service, SERVICE_CONTROL_STOP, &status) != 0;
    if (sent || GetLastError() == ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
        while (outcome.polls < polls && status.dwCurrentState != SERVICE_STOPPED) {
            Sleep(static_cast<DWORD>(pollIntervalMs));
            ++outcome.polls;
            if (!QueryServiceStatus(service, &status)) break;
        }
    } else if (!QueryServiceStatus(service, &status)) {
        // After other refusals the status may hold anything; only a fresh query is reported.
        status.dwCurrentState = 0;
    }
    outcome.state = status.dwCurrentState;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return outcome;
}

}  // namespace kestova::host
