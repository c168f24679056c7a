/*
 * Writes the current user's class keys for the kestova scheme, so the shell starts the program
 * with a clicked link as its argument. Each value goes through setText, which creates its key when
 * it is missing.
 */
#include "scheme_registration.h"

#include <windows.h>

namespace kestova::host {

namespace {

bool setText(HKEY root, const std::wstring& subKey, const wchar_t* name,
             const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // REG_SZ sizes are in bytes and include the terminating null; a 5-character value takes
    // (5+1)*2 = 12 bytes.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const bool ok =
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
        ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

}  // namespace

bool registerUrlScheme(const std::wstring& program) {
    const std::wstring base = L"Software\\Classes\\kestova";
    const std::wstring quoted = L"\"" + program + L"\"";
    bool ok = setText(HKEY_CURRENT_USER, base, nullptr, L"URL:Kestova VPS");
    // setText runs before the &&, so every write is tried even after an earlier one failed, and ok
    // ends false if any of them failed.
    ok = setText(HKEY_CURRENT_USER, base, L"URL Protocol", L"") && ok;
    ok = setText(HKEY_CURRENT_USER, base + L"\\DefaultIcon", nullptr, quoted + L",0") && ok;
    // Quoting both the program path and %1 keeps a path or link containing spaces as a single
    // argument.
    ok = setText(HKEY_CURRENT_USER, base + L"\\shell\\open\\command", nullptr,
                 quoted + L" \"%1\"") &&
         ok;
    return ok;
}

}  // namespace kestova::host
