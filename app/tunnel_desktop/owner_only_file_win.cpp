#include "owner_only_file.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kestova {

namespace {

struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The current user's SID as text ("S-1-5-21-…"); empty when the token cannot be read.
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring text;
    LPWSTR converted = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid,
                               &converted)) {
        text = converted;
        LocalFree(converted);
    }
    CloseHandle(token);
    return text;
}

DWORD writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return GetLastError();
        done += written;
    }
    return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

// "D:P": protected, nothing inherited from the folder; each entry allows full file access
// ("FA") to one account: the current user, SYSTEM ("SY"), Administrators ("BA").
std::wstring ownerOnlyAccessList() {
    const std::wstring user = currentUserSid();
    if (user.empty()) return {};
    return L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
}

std::uint32_t writeOwnerOnlyFile(const std::wstring& path, const std::string& bytes) {
    const std::wstring list = ownerOnlyAccessList();
    if (list.empty()) return ERROR_NO_TOKEN;
    PSECURITY_DESCRIPTOR converted = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1,
                                                              &converted, nullptr)) {
        return GetLastError();
    }
    const std::unique_ptr<void, LocalDeleter> descriptor(converted);

    // The access list is only applied to a file that is created, never to one that exists: the
    // temporary file must be new.
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    DeleteFileW(temporary.c_str());
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = writeAll(file, bytes);
    CloseHandle(file);
    // A move on the same volume keeps the file's own access list.
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) DeleteFileW(temporary.c_str());
    return error;
}

}  // namespace kestova
