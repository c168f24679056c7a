// The Windows service's program ("kestova-tun-guard.exe run", registered as KestovaVPNService
// under LocalSystem). It checks the "tun.json" that users write into the shared data folder,
// copies an accepted document into the "service" subfolder, which only SYSTEM and
// Administrators can open, and runs sing-box on that copy in a job object, so that stopping the
// service always ends sing-box. The service reports start-pending until sing-box runs, running
// while it runs, and stopped when sing-box exits or a stop arrives. A refused file stops the
// start with the reason as the last line of "singbox.log", which the client shows.
//
// Only the command line the service was registered with counts (an administrator's choice);
// arguments passed with a start request, which any user allowed to start it can add, are ignored.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <iostream>
#include <optional>
#include <string>

#include "guard_files.h"
#include "guard_modes.h"

namespace kestova::guard {

namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), size);
    return text;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::string errorText(DWORD code) {
    return "error " + std::to_string(code);
}

struct Settings {
    std::wstring folder;  // the guard's own, also sing-box's working directory
    std::wstring templatePath;
    std::wstring dataDir;
    std::wstring singBox;
};

Settings g_settings;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopEvent = nullptr;
DWORD g_checkPoint = 0;

void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD serviceCode = 0, DWORD waitHint = 0) {
    if (!g_statusHandle) return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = serviceCode ? ERROR_SERVICE_SPECIFIC_ERROR : exitCode;
    status.dwServiceSpecificExitCode = serviceCode;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? ++g_checkPoint : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(g_statusHandle, &status);
}

bool isReparsePoint(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// "singbox.log" in the shared folder, opened for appending. Users can write that folder: a link
// or a second name planted there would let SYSTEM write elsewhere, so such a file is removed
// (which removes only the name) and a fresh one made.
HANDLE openServiceLog() {
    const std::wstring path = g_settings.dataDir + L"\\singbox.log";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE file =
            CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool plain = GetFileInformationByHandle(file, &info) &&
                           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                           info.nNumberOfLinks <= 1;
        if (plain) return file;
        CloseHandle(file);
        DeleteFileW(path.c_str());
    }
    return nullptr;
}

void appendToLog(const std::string& line) {
    HANDLE file = openServiceLog();
    if (!file) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The "service" subfolder with an access list of SYSTEM and Administrators only. An existing
// one is used only when it is a real folder owned by one of them (a user may have made it
// before the service's first start); it gets the access list again.
std::optional<std::wstring> serviceFolder(std::string& error) {
    const std::wstring path = g_settings.dataDir + L"\\service";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
        error = "cannot make the access list: " + errorText(GetLastError());
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    std::optional<std::wstring> result;
    if (isReparsePoint(g_settings.dataDir) || isReparsePoint(path)) {
        error = narrow(path) + " is a link";
    } else if (CreateDirectoryW(path.c_str(), &attributes)) {
        result = path;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot create " + narrow(path) + ": " + errorText(GetLastError());
    } else {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR current = nullptr;
        const DWORD status =
            GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &current);
        const bool trusted = status == ERROR_SUCCESS && owner &&
                             (IsWellKnownSid(owner, WinLocalSystemSid) ||
                              IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
        if (current) LocalFree(current);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        if (!trusted) {
            error = narrow(path) + " belongs to someone else; an administrator may delete it";
        } else if (SetNamedSecurityInfoW(
                       const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                       nullptr, dacl, nullptr) != ERROR_SUCCESS) {
            error = "cannot protect " + narrow(path);
        } else {
            result = path;
        }
    }
    LocalFree(descriptor);
    return result;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

// What the client of any user writes on Windows (see the engine's options there).
ClientContext windowsContext() {
    ClientContext context;
    context.writableDir = narrow(g_settings.dataDir);
    return context;
}

// Checks the user's file and writes the protected copy; its path, or why not.
std::optional<std::wstring> prepareCopy(std::string& refusal) {
    const std::wstring candidatePath = g_settings.dataDir + L"\\tun.json";
    if (isReparsePoint(candidatePath)) {
        refusal = "refused: tun.json is a link";
        return std::nullopt;
    }
    std::string error;
    const std::optional<std::string> candidate =
        readBounded(std::filesystem::path(candidatePath), maxDocumentBytes, &error);
    if (!candidate) {
        refusal = "refused: " + error;
        return std::nullopt;
    }
    const Verdict verdict = checkAgainstTemplate(std::filesystem::path(g_settings.templatePath),
                                                 *candidate, windowsContext());
    if (!verdict.accepted) {
        refusal = "refused: " + verdict.reason;
        return std::nullopt;
    }
    const std::optional<std::wstring> folder = serviceFolder(error);
    if (!folder) {
        refusal = "kestova-tun-guard: " + error;
        return std::nullopt;
    }
    // sing-box runs as SYSTEM: its cache goes where users cannot plant a link, beside the copy
    // (the client names the shared folder there).
    nlohmann::ordered_json document = *verdict.accepted;
    if (document.contains("experimental") && document["experimental"].is_object() &&
        document["experimental"].contains("cache_file") &&
        document["experimental"]["cache_file"].is_object()) {
        document["experimental"]["cache_file"]["path"] = narrow(*folder) + "\\cache.db";
    }
    const std::wstring copy = *folder + L"\\tun.json";
    if (!writeFile(copy, document.dump(2))) {
        refusal = "kestova-tun-guard: cannot write " + narrow(copy);
        return std::nullopt;
    }
    return copy;
}

struct Running {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
};

// sing-box on the copy, its output appended to "singbox.log", inside a job that ends it with
// the guard.
std::optional<Running> startSingBox(const std::wstring& configPath, std::string& error) {
    HANDLE log = openServiceLog();
    if (!log) {
        error = "cannot open singbox.log";
        return std::nullopt;
    }
    Running running;
    running.job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!running.job || !SetInformationJobObject(running.job, JobObjectExtendedLimitInformation,
                                                 &limits, sizeof(limits))) {
        error = "cannot make a job object: " + errorText(GetLastError());
        CloseHandle(log);
        if (running.job) CloseHandle(running.job);
        return std::nullopt;
    }
    std::wstring commandLine = L"\"" + g_settings.singBox + L"\" run -c \"" + configPath + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessW(g_settings.singBox.c_str(), commandLine.data(), nullptr,
                                        nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                                        g_settings.folder.c_str(), &startup, &info);
    const DWORD createError = GetLastError();
    CloseHandle(log);
    if (!created) {
        error = "cannot start " + narrow(g_settings.singBox) + ": " + errorText(createError);
        CloseHandle(running.job);
        return std::nullopt;
    }
    if (!AssignProcessToJobObject(running.job, info.hProcess)) {
        error = "cannot put sing-box into its job: " + errorText(GetLastError());
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        CloseHandle(running.job);
        return std::nullopt;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    running.process = info.hProcess;
    return running;
}

DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            report(SERVICE_STOP_PENDING, NO_ERROR, 0, 5000);
            SetEvent(g_stopEvent);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Runs the service: the start's arguments are ignored on purpose (see the top of the file).
void WINAPI serviceMain(DWORD, LPWSTR*) {
    g_statusHandle = RegisterServiceCtrlHandlerExW(L"", controlHandler, nullptr);
    if (!g_statusHandle) return;
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_START_PENDING, NO_ERROR, 0, 10000);

    std::string problem;
    const std::optional<std::wstring> copy = prepareCopy(problem);
    if (!copy) {
        appendToLog(problem);
        report(SERVICE_STOPPED, NO_ERROR, exitRefused);
        return;
    }
    std::optional<Running> running = startSingBox(*copy, problem);
    if (!running) {
        appendToLog("kestova-tun-guard: " + problem);
        report(SERVICE_STOPPED, NO_ERROR, 1);
        return;
    }
    report(SERVICE_RUNNING);

    HANDLE waits[] = {running->process, g_stopEvent};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    DWORD exitCode = 0;
    if (which == WAIT_OBJECT_0) {
        GetExitCodeProcess(running->process, &exitCode);
        report(SERVICE_STOP_PENDING, NO_ERROR, 0, 5000);
    } else {
        TerminateJobObject(running->job, 1);
        WaitForSingleObject(running->process, 5000);
    }
    CloseHandle(running->process);
    CloseHandle(running->job);
    report(SERVICE_STOPPED, NO_ERROR, which == WAIT_OBJECT_0 && exitCode != 0 ? exitCode : 0);
}

std::wstring option(const Arguments& arguments, const char* name, const std::wstring& fallback) {
    const std::optional<std::string> value = arguments.option(name);
    return value ? wide(*value) : fallback;
}

}  // namespace

std::string programFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text(path, length);
    return narrow(text.substr(0, text.find_last_of(L'\\')));
}

int runMode(const Arguments& arguments) {
    const std::wstring folder = wide(programFolder());
    wchar_t programData[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", programData, MAX_PATH);
    const std::wstring base =
        length > 0 && length < MAX_PATH ? std::wstring(programData, length) : L"C:\\ProgramData";
    g_settings = {.folder = folder,
                  .templatePath = option(arguments, "template", folder + L"\\tun.template.json"),
                  .dataDir = option(arguments, "data-dir", base + L"\\Kestova VPS"),
                  .singBox = option(arguments, "sing-box", folder + L"\\sing-box.exe")};

    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        std::cerr << "kestova-tun-guard: \"run\" is started by the service manager ("
                  << errorText(GetLastError()) << ")\n";
        return exitUsage;
    }
    return 0;
}

}  // namespace kestova::guard
