#pragma once

// What the Windows tests share: the folder of the test programs, starting and ending child
// processes, and throw-away folders.
#include <windows.h>

#include <string>
#include <vector>

namespace kestova::test {

// The folder of the running test program, with a trailing backslash.
inline std::wstring programFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

struct Child {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

// Starts `program` with `arguments`; standard input and output are the given pipe ends when
// not null. The child's handle is owned by `guard`-like callers (see ChildGuard).
inline Child startProcess(const std::wstring& program, const std::wstring& arguments,
                          HANDLE input = nullptr, HANDLE output = nullptr) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (input || output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output ? output : GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                        input || output ? TRUE : FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return {};
    }
    CloseHandle(info.hThread);
    return {info.hProcess, info.dwProcessId};
}

inline bool hasEnded(HANDLE process, DWORD waitMs) {
    return WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
}

inline DWORD exitCodeOf(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

// Ends the processes a test started, whatever happened to the test, and closes their handles.
class ChildGuard {
public:
    ChildGuard() = default;
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        for (HANDLE process : m_processes) {
            if (!hasEnded(process, 0)) {
                TerminateProcess(process, 1);
                hasEnded(process, 5000);
            }
            CloseHandle(process);
        }
    }
    HANDLE add(HANDLE process) {
        if (process) m_processes.push_back(process);
        return process;
    }

private:
    std::vector<HANDLE> m_processes;
};

// A new empty folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        m_path = std::wstring(base) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        removeTree(m_path);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { removeTree(m_path); }
    const std::wstring& path() const { return m_path; }

    static void removeTree(const std::wstring& folder) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    removeTree(folder + name + L"\\");
                } else {
                    DeleteFileW((folder + name).c_str());
                }
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }

private:
    std::wstring m_path;
};

}  // namespace kestova::test
