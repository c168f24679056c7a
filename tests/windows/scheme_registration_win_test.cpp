/*
 * Exercises registerUrlScheme against the real current-user registry: each test starts and ends
 * with the kestova scheme key tree deleted, runs the registration and reads the written values
 * back with readText.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "scheme_registration.h"

namespace kestova::host {
namespace {

const std::wstring schemeKey = L"Software\\Classes\\kestova";

// The text value `name` (empty: the default value) of HKCU\<key>; empty when missing or not
// text.
std::optional<std::wstring> readText(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD size = sizeof(buffer);
    // RRF_RT_REG_SZ limits the read to text values, so a value of another type gives nullopt just
    // like a missing one; size is in bytes and allows at most 1024 wide characters.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

class SchemeRegistration : public testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, schemeKey.c_str()); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, schemeKey.c_str()); }
};

TEST_F(SchemeRegistration, WritesTheKeysUnderTheCurrentUsersClasses) {
    const std::wstring program = L"C:\\Program Files\\Kestova VPS\\KestovaVPS.exe";
    ASSERT_TRUE(registerUrlScheme(program));

    EXPECT_EQ(readText(schemeKey, nullptr), L"URL:Kestova VPS");
    // URL Protocol must exist as an empty text value, which is distinct from nullopt here.
    EXPECT_EQ(readText(schemeKey, L"URL Protocol"), L"");
    EXPECT_EQ(readText(schemeKey + L"\\DefaultIcon", nullptr), L"\"" + program + L"\",0");
    EXPECT_EQ(readText(schemeKey + L"\\shell\\open\\command", nullptr),
              L"\"" + program + L"\" \"%1\"");
}

TEST_F(SchemeRegistration, ReplacesStaleAndWronglyTypedValues) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (schemeKey + L"\\shell\\open\\command").c_str(), 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring stale = L"\"C:\\Old\\KestovaVPS.exe\" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(stale.c_str()),
                   static_cast<DWORD>((stale.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    const DWORD number = 1;
    // A number where text belongs: the check below passes only once registration has replaced it
    // with a REG_SZ, since readText refuses other types.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, schemeKey.c_str(), L"URL Protocol", REG_DWORD,
                              &number, sizeof(number)),
              ERROR_SUCCESS);

    const std::wstring program = L"D:\\Apps\\KestovaVPS.exe";
    ASSERT_TRUE(registerUrlScheme(program));
    EXPECT_EQ(readText(schemeKey, L"URL Protocol"), L"");
    EXPECT_EQ(readText(schemeKey + L"\\shell\\open\\command", nullptr),
              L"\"" + program + L"\" \"%1\"");
}

}  // namespace
}  // namespace kestova::host
