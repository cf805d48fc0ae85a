// The Windows program's resources as Explorer reads them from the built
// program: the version agrees with the line --version prints, the icon
// Explorer shows first has the sizes the shell asks for, and the manifest a
// start reads parses into the settings of a Windows 10 and 11 program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

std::wstring program() {
    const std::string path = SAVOLI_DESKTOP_EXE;
    return std::wstring(path.begin(), path.end());
}

std::vector<std::uint8_t> version_block() {
    const std::wstring path = program();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<std::uint8_t> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
    return block;
}

std::string version_text(std::vector<std::uint8_t>& block, const wchar_t* name) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return {};
    const std::wstring text(static_cast<const wchar_t*>(value), length - 1);
    std::string ascii;
    for (wchar_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

TEST(ProgramResources, VersionIsTheOneTheVersionSwitchPrints) {
    auto block = version_block();
    ASSERT_FALSE(block.empty()) << "no version resource";
    EXPECT_EQ(version_text(block, L"ProductName"), "Savoli Desktop");
    EXPECT_EQ(version_text(block, L"FileDescription"), "Savoli Desktop");
    const std::string version = version_text(block, L"ProductVersion");
    EXPECT_EQ(version_text(block, L"FileVersion"), version);
    EXPECT_EQ("Savoli Desktop " + version + "\n", shell::version_line);

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    const std::string numbers = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(info->dwFileVersionLS));
    EXPECT_EQ(numbers, version);
    EXPECT_EQ(LOWORD(info->dwFileVersionLS), 0);
}

// An icon group as stored: a header, then one entry per image.
#pragma pack(push, 2)
struct GroupEntry {
    BYTE width;  // 0 stands for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

BOOL CALLBACK first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* out = reinterpret_cast<std::wstring*>(found);
    *out = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name)) : name;
    return FALSE;
}

TEST(ProgramResources, TheFirstIconIsTheWindowIconInEveryShellSize) {
    HMODULE module = LoadLibraryExW(program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    std::wstring first;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, first_name, reinterpret_cast<LONG_PTR>(&first));
    EXPECT_TRUE(first == L"GLFW_ICON") << "Explorer shows the first icon; GLFW gives its windows the one of this name";

    HRSRC found = FindResourceW(module, L"GLFW_ICON", MAKEINTRESOURCEW(14));
    ASSERT_NE(found, nullptr);
    const auto* group = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(group, nullptr);
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const GroupEntry*>(group + 6 + i * sizeof(GroupEntry));
        EXPECT_EQ(entry->width, entry->height);
        EXPECT_EQ(entry->bits, 32);
        sizes.push_back(entry->width == 0 ? 256 : entry->width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    FreeLibrary(module);
}

// The manifest as the system reads it when the program starts: its
// activation context, with the settings and supported systems it declares.
TEST(ProgramResources, TheManifestParsesIntoTheSettingsOfAWindows10And11Program) {
    const std::wstring path = program();
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */), nullptr)
        << "no manifest where a process's start looks for it";
    FreeLibrary(module);

    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not parse: " << GetLastError();

    struct Setting {
        const wchar_t* space;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Setting settings[] = {
        {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware", L"true"},
        {L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage", L"UTF-8"},
    };
    for (const Setting& setting : settings) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        const BOOL found = QueryActCtxSettingsW(0, context, setting.space, setting.name, value, 64, &written);
        EXPECT_TRUE(found) << std::string(setting.name, setting.name + wcslen(setting.name));
        EXPECT_EQ(std::wstring(value), setting.value);
    }

    // Windows 10 and 11 share one identifier.
    const GUID windows_10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    std::vector<std::uint8_t> buffer(4096);
    SIZE_T needed = 0;
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                             buffer.size(), &needed));
    // The elements' layout differs between the system's headers and
    // versions (a later one added a field), so the identifier is looked for
    // in what the call filled rather than read through one struct's layout.
    buffer.resize(std::min<std::size_t>(needed, buffer.size()));
    const auto* id = reinterpret_cast<const std::uint8_t*>(&windows_10);
    const bool supports_windows_10 =
        std::search(buffer.begin(), buffer.end(), id, id + sizeof(GUID)) != buffer.end();
    EXPECT_TRUE(supports_windows_10);
    ReleaseActCtx(context);
}

}  // namespace
