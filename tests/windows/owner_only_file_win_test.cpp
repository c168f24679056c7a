/*
 * Checks the owner-only file writer on a real temporary folder. accessListOf turns a security
 * descriptor, either parsed from ownerOnlyAccessList's SDDL or read back from a file, into an
 * AccessList summary, and othersGetIn compares its accounts with the user, SYSTEM and
 * Administrators. Where a test writes a file, an ordinarily made file in the same folder is first
 * shown to let others in, so a closed list afterwards comes from writeOwnerOnlyFile and not from
 * the folder. filesIn then confirms that only the expected names remain.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tunnel_desktop/owner_only_file.h"
#include "win_test_support.h"

namespace kestova {
namespace {

std::string utf8(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    // On failure "?" is returned, which matches none of the allowed accounts.
    if (!ConvertSidToStringSidW(sid, &text)) return "?";
    std::wstring result(text);
    LocalFree(text);
    return utf8(result);
}

std::string currentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[512];
    DWORD size = sizeof(buffer);
    std::string sid = "?";
    // The 512-byte buffer holds the TOKEN_USER with its SID; if the query fails the result stays
    // "?".
    if (GetTokenInformation(token, TokenUser, buffer, size, &size)) {
        sid = sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    }
    CloseHandle(token);
    return sid;
}

// An access list as the system reads it.
struct AccessList {
    bool read = false;
    bool isProtected = false;  // nothing is inherited from the folder
    bool anyInherited = false;
    // These two start true and are only ever cleared, so a list with no entries keeps them true.
    bool allFullControl = true;
    bool allAllow = true;
    std::multiset<std::string> accounts;
};

AccessList accessListOf(PSECURITY_DESCRIPTOR descriptor) {
    AccessList list;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // A missing or null DACL leaves read false, which the tests treat as no list to check.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) {
        return list;
    }
    list.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceFlags & INHERITED_ACE) list.anyInherited = true;
        // Entries other than plain allow entries clear allAllow and add no account.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            list.allAllow = false;
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) list.allFullControl = false;
        // A multiset, so an account named twice counts twice and the comparison with the expected
        // set fails on duplicates.
        list.accounts.insert(sidText(&allowed->SidStart));
    }
    return list;
}

AccessList accessListOf(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        // A failed read gives a default list with read false.
        return {};
    }
    AccessList list = accessListOf(descriptor);
    LocalFree(descriptor);
    return list;
}

const std::set<std::string> allowedAccounts() {
    return {currentUser(), "S-1-5-18", "S-1-5-32-544"};  // the user, SYSTEM, Administrators
}

// Whether the file's list lets in any account beyond the user, SYSTEM and Administrators. (wine
// keeps a file's list as Unix mode bits, so this is what it can report: a list it cannot map
// exactly still shows whether "Everyone" or "Users" got in.)
bool othersGetIn(const std::wstring& path) {
    const AccessList list = accessListOf(path);
    EXPECT_TRUE(list.read) << "no access list on " << utf8(path);
    const std::set<std::string> allowed = allowedAccounts();
    for (const std::string& account : list.accounts) {
        // One account outside the three is enough; only when all are allowed is the owner's
        // presence checked.
        if (!allowed.contains(account)) return true;
    }
    EXPECT_TRUE(list.accounts.contains(currentUser())) << "the owner was locked out";
    return false;
}

std::string contentOf(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file made the ordinary way: its list is whatever the folder hands down.
void writePlain(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

std::set<std::wstring> filesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW entry;
    // The folder path must end in a separator, as the '*' pattern is appended directly;
    // directories, including . and .., are left out.
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

TEST(OwnerOnlyFile, AccessListIsProtectedAndNamesOnlyUserSystemAndAdministrators) {
    const std::wstring sddl = ownerOnlyAccessList();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
        << utf8(sddl);
    const AccessList list = accessListOf(descriptor);
    LocalFree(descriptor);
    ASSERT_TRUE(list.read);
    EXPECT_TRUE(list.isProtected);
    EXPECT_FALSE(list.anyInherited);
    EXPECT_TRUE(list.allAllow);
    EXPECT_TRUE(list.allFullControl);
    const std::set<std::string> expected = allowedAccounts();
    EXPECT_EQ(list.accounts, std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST(OwnerOnlyFile, NewFileGetsTheBytesAndKeepsOthersOut) {
    test::TempFolder folder(L"kestova-owner");
    const std::wstring plain = folder.path() + L"plain.json";
    writePlain(plain, "{}");
    ASSERT_TRUE(othersGetIn(plain)) << "the folder hands no access to others: nothing to check";

    const std::wstring path = folder.path() + L"config.json";
    const std::string profile = "{\"outbounds\":[{\"protocol\":\"vless\"}]}\n";
    ASSERT_EQ(writeOwnerOnlyFile(path, profile), 0u);
    EXPECT_EQ(contentOf(path), profile);
    EXPECT_FALSE(othersGetIn(path));
    EXPECT_EQ(filesIn(folder.path()), (std::set<std::wstring>{L"config.json", L"plain.json"}))
        << "the temporary file stayed behind";
}

TEST(OwnerOnlyFile, ReplacesAFileThatLetOthersIn) {
    test::TempFolder folder(L"kestova-owner");
    const std::wstring path = folder.path() + L"tun.json";
    // The long text followed by the two-byte "{}" shows the file is replaced rather than written
    // over in place: any leftover tail would change the content read back.
    writePlain(path, "a much longer template text than what replaces it");
    ASSERT_TRUE(othersGetIn(path));

    ASSERT_EQ(writeOwnerOnlyFile(path, "{}"), 0u);
    EXPECT_EQ(contentOf(path), "{}");
    EXPECT_FALSE(othersGetIn(path));

    // An empty document is written as an empty file, still closed to others.
    ASSERT_EQ(writeOwnerOnlyFile(path, ""), 0u);
    EXPECT_EQ(contentOf(path), "");
    EXPECT_FALSE(othersGetIn(path));
}

TEST(OwnerOnlyFile, FailureReportsTheWindowsErrorAndCreatesNothing) {
    test::TempFolder folder(L"kestova-owner");
    // The missing subfolder makes the write fail with ERROR_PATH_NOT_FOUND, which comes back as
    // the result; 0 means success in the other tests.
    EXPECT_EQ(writeOwnerOnlyFile(folder.path() + L"absent\\config.json", "{}"),
              static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

}  // namespace
}  // namespace kestova
