/*
 * Reads this program's own version block, icon group and manifest through the Windows resource and
 * version APIs and checks them against the host's expected values. VersionBlock loads the whole
 * version block once and answers string and fixed-field queries from that copy. The manifest is
 * checked both as text and by asking the loader to build an activation context from it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "win_test_support.h"

// The host's resources (kestova_vps.rc) are linked into this test program, so what Windows
// reads from KestovaVPS.exe can be read back here.
namespace kestova {
namespace {

std::wstring ownPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The returned length, not a search for the terminator, sizes the string.
    return std::wstring(path, length);
}

class VersionBlock {
public:
    VersionBlock() {
        const std::wstring path = ownPath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        m_data.resize(size);
        // A zero size means no version block could be read, and m_valid stays false.
        m_valid = size > 0 && GetFileVersionInfoW(path.c_str(), 0, size, m_data.data());
    }
    bool valid() const { return m_valid; }

    std::wstring text(const std::wstring& name) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring query = L"\\StringFileInfo\\040904b0\\" + name;
        // Only the string table under this translation key is read; a field that is absent or
        // empty gives "<missing>", which shows plainly in a failed comparison.
        if (!VerQueryValueW(m_data.data(), query.c_str(), &value, &length) || length == 0) {
            return L"<missing>";
        }
        return std::wstring(static_cast<const wchar_t*>(value));
    }

    const VS_FIXEDFILEINFO* fixed() {
        void* value = nullptr;
        UINT length = 0;
        // The root query yields the fixed VS_FIXEDFILEINFO part; a shorter block is treated as
        // absent.
        if (!VerQueryValueW(m_data.data(), L"\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

private:
    std::vector<unsigned char> m_data;
    bool m_valid = false;
};

TEST(HostResources, VersionBlockNamesTheProductAndItsVersion) {
    VersionBlock version;
    ASSERT_TRUE(version.valid());
    struct Field {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Field f :
         {Field{L"FileDescription", L"Kestova VPS"}, Field{L"ProductName", L"Kestova VPS"},
          Field{L"InternalName", L"Kestova VPS"}, Field{L"OriginalFilename", L"KestovaVPS.exe"},
          Field{L"FileVersion", L"5.5.5+203"}, Field{L"ProductVersion", L"5.5.5+203"}}) {
        const std::wstring name = f.name;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(version.text(f.name), f.value);
    }
    const VS_FIXEDFILEINFO* fixed = version.fixed();
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(5, 5)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(203, 5)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

TEST(HostResources, ApplicationIconIsGroup101) {
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_TRUE(FindResourceW(self, MAKEINTRESOURCEW(101), RT_GROUP_ICON));
}

std::string manifestText() {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), RT_MANIFEST);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(self, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    // The manifest carries no terminator, so SizeofResource bounds the copy; a resource that
    // cannot be locked gives an empty string.
    return bytes ? std::string(bytes, SizeofResource(self, found)) : std::string();
}

TEST(HostResources, ManifestAsksForNoElevationAndPerMonitorDpi) {
    const std::string manifest = manifestText();
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1";
    for (const char* part : {"level=\"asInvoker\"", "PerMonitorV2",
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",     // Windows 7
                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",     // Windows 8
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",     // Windows 8.1
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {  // Windows 10
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

// The loader's own reading of the manifest: an activation context is only made from a manifest
// the system accepts.
TEST(HostResources, SystemAcceptsTheManifest) {
    const std::wstring path = ownPath();
    ACTCTXW context{};
    context.cbSize = sizeof(context);
    // This flag makes CreateActCtxW use lpResourceName, so resource 1 of this program is the one
    // read.
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE handle = CreateActCtxW(&context);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ReleaseActCtx(handle);
}

}  // namespace
}  // namespace kestova
