#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <string>

#include "data/remote_config/user_file.h"
#include "tunnel_desktop/owner_only_file.h"
#include "win_test_support.h"

namespace kestova {
namespace {

// Gives the file the access list `sddl` ("D:P(A;;FA;;;WD)…").
bool setAccessList(const std::wstring& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const DWORD status =
        SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return status == ERROR_SUCCESS;
}

std::string reason(const std::wstring& path) {
    const char* why = untrustedUserFile(path);
    return why ? why : "trusted";
}

TEST(UserFile, OnlyAFileNobodyElseCanChangeIsTrusted) {
    test::TempFolder folder(L"kestova-user-file");
    const std::wstring path = folder.path() + L"remote_config.json";
    EXPECT_EQ(reason(path), "cannot be examined");

    ASSERT_EQ(writeOwnerOnlyFile(path, "{}"), 0u);
    EXPECT_EQ(reason(path), "trusted");
    // Others may read it: that changes nothing the client reads.
    ASSERT_TRUE(setAccessList(path, ownerOnlyAccessList() + L"(A;;FR;;;WD)"));
    EXPECT_EQ(reason(path), "trusted");
    // Others may change it. (wine keeps a file's list as Unix mode bits, so "Everyone" is the
    // other account it can record.)
    for (const wchar_t* others : {L"(A;;FA;;;WD)", L"(A;;FW;;;WD)"}) {
        SCOPED_TRACE(std::string(others, others + wcslen(others)));
        ASSERT_TRUE(setAccessList(path, ownerOnlyAccessList() + others));
        EXPECT_EQ(reason(path), "can be changed by other users");
    }
}

}  // namespace
}  // namespace kestova
