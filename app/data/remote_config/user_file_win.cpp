#include "data/remote_config/user_file.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

namespace kestova {

namespace {

struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// One piece of the process token (TOKEN_USER, TOKEN_OWNER); empty when it cannot be read.
std::vector<unsigned char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    const std::unique_ptr<void, HandleCloser> closeToken(token);
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    return buffer;
}

// Rights that change the file's content, its access list or its owner, or remove it.
constexpr ACCESS_MASK changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                     GENERIC_WRITE | GENERIC_ALL;

}  // namespace

const char* untrustedUserFile(const std::wstring& path) {
    // The file that is read: a link there is followed, as reading it follows it.
    HANDLE file = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "cannot be examined";
    const std::unique_ptr<void, HandleCloser> closeFile(file);
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &access, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "cannot be examined";
    }
    const std::unique_ptr<void, LocalDeleter> freeDescriptor(descriptor);

    const std::vector<unsigned char> user = tokenInformation(TokenUser);
    const std::vector<unsigned char> defaultOwner = tokenInformation(TokenOwner);
    if (user.empty()) return "cannot be examined";
    PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    PSID ownerSid = defaultOwner.empty()
                        ? nullptr
                        : reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner;
    const auto isMine = [&](PSID sid) {
        return EqualSid(sid, userSid) || (ownerSid && EqualSid(sid, ownerSid));
    };
    if (!owner || !isMine(owner)) return "belongs to another user";
    // No list at all lets everyone do everything.
    if (!access) return "can be changed by other users";
    for (DWORD i = 0; i < access->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(access, i, &entry)) return "cannot be examined";
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // applies to children only
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // Conditional and object entries are not what this client or Windows writes for
            // a user's file; read as a grant to someone else.
            return "can be changed by other users";
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & changeRights) == 0 || isMine(sid) ||
            IsWellKnownSid(sid, WinLocalSystemSid) ||
            IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            continue;
        }
        return "can be changed by other users";
    }
    return nullptr;
}

}  // namespace kestova
