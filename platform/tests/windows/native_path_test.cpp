// Paths as UTF-16 units, and the Windows rule for an absolute path.
#include "platform/native_path.h"

#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Checks that a path survives the way to UTF-16 units and back even where it is not valid Unicode,
// and lists which spellings count as absolute.
TEST(WindowsNativePath, UnitsRoundTripWithUnpairedSurrogates) {
    EXPECT_EQ(platform::native_path_unit_kind(), platform::PathUnitKind::Utf16);
    const std::wstring text = std::wstring(L"C:\\\u0E07\u0E32\u0E19\\") + static_cast<wchar_t>(0xDC01) + L"a.rkproj";
    const auto units = platform::native_path_units(fs::path(text));
    ASSERT_EQ(units.size(), text.size());
    EXPECT_EQ(units[3], 0x0E07);
    EXPECT_EQ(units[7], 0xDC01);
    EXPECT_EQ(platform::path_from_native_units(units).native(), text);
}

TEST(WindowsNativePath, AbsoluteMeansAPrefixWithARootAfterIt) {
    struct Case {
        const wchar_t* path;
        bool absolute;
    };
    // "C:" has a prefix but no root and "\w" a root but no prefix, so both fail. A server with its
    // share needs no further separator, and a digit is no drive letter.
    const Case cases[] = {
        {L"C:\\w\\a.rkproj", true},
        {L"c:/w/a.rkproj", true},
        {L"C:\\", true},
        {L"\\\\server\\share\\a.rkproj", true},
        {L"\\\\server\\share", true},
        {L"//server/share/a.rkproj", true},
        {L"\\\\?\\C:\\w\\a.rkproj", true},
        {L"\\\\?\\UNC\\server\\share\\a.rkproj", true},
        {L"\\\\.\\pipe\\savoli", true},
        {L"C:a.rkproj", false},  // drive-relative
        {L"C:", false},
        {L"\\w\\a.rkproj", false},  // rooted, no drive
        {L"\\\\server", false},     // a server without a share
        {L"\\\\server\\", false},
        {L"sub\\a.rkproj", false},
        {L"1:\\a.rkproj", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::is_absolute_path(fs::path(c.path)), c.absolute) << platform::path_to_utf8(c.path);
    }
}

}  // namespace
