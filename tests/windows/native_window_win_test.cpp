/*
 * Tests how the host reads the per-user app theme from the registry and how it sorts raw window
 * messages. ThemeValue saves the real AppsUseLightTheme value for the test's life and writes it
 * back, or deletes it if there was none, so the cases can set it freely. Each theme case then
 * checks appsUseLightTheme and calls applyTitleBarTheme with no window. The message cases build a
 * MSG by hand and check both the category and the target window handed back.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "native_window.h"

namespace kestova::host {
namespace {

const wchar_t* const personalize =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets up the value (or its absence) for one case and puts the key back as it was afterwards.
class ThemeValue {
public:
    // RegGetValueW with RRF_RT_REG_DWORD fails for a missing value or one of another type, so
    // either leaves m_had false and the destructor deletes the value.
    ThemeValue() {
        DWORD size = sizeof(m_saved);
        m_had = RegGetValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                             nullptr, &m_saved, &size) == ERROR_SUCCESS;
    }
    ThemeValue(const ThemeValue&) = delete;
    ThemeValue& operator=(const ThemeValue&) = delete;
    ~ThemeValue() {
        if (m_had) {
            setDword(m_saved);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");
        }
    }

    static bool setDword(DWORD value) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD,
                               &value, sizeof(value)) == ERROR_SUCCESS;
    }
    // The byte count includes the terminating null: "0" is (1 + 1) * 2 = 4 bytes.
    static bool setText(const std::wstring& value) {
        return RegSetKeyValueW(
                   HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_SZ, value.c_str(),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    static void remove() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");
    }

private:
    bool m_had = false;
    DWORD m_saved = 1;
};

TEST(TitleBarTheme, ReadsTheAppThemeAndIgnoresWhatItCannotRead) {
    ThemeValue restore;
    struct Case {
        const char* name;
        // A plain function pointer, so each case's lambda must capture nothing.
        bool (*prepare)();
        std::optional<bool> light;
    };
    // Expected readings: 0 is dark, every other number light, and a missing or text value gives no
    // reading at all.
    const Case cases[] = {
        {"dark (0)", [] { return ThemeValue::setDword(0); }, false},
        {"light (1)", [] { return ThemeValue::setDword(1); }, true},
        {"any other number is light", [] { return ThemeValue::setDword(2); }, true},
        {"missing value",
         [] {
             ThemeValue::remove();
             return true;
         },
         std::nullopt},
        {"text instead of a number", [] { return ThemeValue::setText(L"0"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.prepare());
        EXPECT_EQ(appsUseLightTheme(), c.light);
        // Without a value to apply, nothing is asked of the window; with one, a window that is
        // not there is no crash either.
        applyTitleBarTheme(nullptr);
    }
}

TEST(NativeMessages, TellTheHostWhatConcernsIt) {
    // These strings must outlive the cases, whose lParam points into them the way WM_SETTINGCHANGE
    // carries a setting name.
    std::wstring immersive = L"ImmersiveColorSet";
    std::wstring policy = L"Policy";
    // An arbitrary non-null handle; the test only checks that it comes back as the target for
    // every message, whatever its category.
    const HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1234));
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        NativeMessage expected;
    };
    const Case cases[] = {
        {"session ends", WM_ENDSESSION, 1, 0, NativeMessage::sessionEnding},
        {"session goes on", WM_ENDSESSION, 0, 0, NativeMessage::other},
        {"colourisation", WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0, NativeMessage::themeChanged},
        {"app theme switch", WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(immersive.c_str()),
         NativeMessage::themeChanged},
        {"other setting", WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(policy.c_str()),
         NativeMessage::other},
        {"setting without a name", WM_SETTINGCHANGE, 0, 0, NativeMessage::other},
        {"close", WM_CLOSE, 0, 0, NativeMessage::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MSG message{};
        message.hwnd = window;
        message.message = c.message;
        message.wParam = c.wParam;
        message.lParam = c.lParam;
        void* target = nullptr;
        EXPECT_EQ(classifyNativeMessage(&message, &target), c.expected);
        EXPECT_EQ(target, window);
    }
}

}  // namespace
}  // namespace kestova::host
