// The font pack installed through the Windows program's own file calls: the
// pack's names, written with "/", are joined onto the font folder as the
// system names it, whichever form LOCALAPPDATA was given in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_pack/font_install.h"
#include "font_pack/tests/pack_fixture.h"
#include "result_checks.h"
#include "test_environment.h"

namespace font_pack_test {
namespace {

TEST_F(PackTest, TheSmallPackInstallsWholeWithLocalAppDataPlainOrInItsExtendedForm) {
    const std::vector<font_pack::Entry> entries = small_pack_entries();
    ASSERT_FALSE(entries.empty());
    std::string digest;
    const font_pack::ArchiveIdentity identity = identity_of(fault_archive("good"), digest);
    for (const std::wstring prefix : {L"", L"\\\\?\\"}) {
        SCOPED_TRACE(platform::path_to_utf8(prefix));
        const fs::path local = local_dir() / (prefix.empty() ? "plain" : "extended");
        fs::create_directories(local);
        platform_test::set_env("LOCALAPPDATA", fs::path(prefix + local.native()));
        auto installed = font_pack::install_font_pack_of(fault_archive("good"), entries, identity);
        ASSERT_TRUE(succeeded(installed));
        EXPECT_FALSE(installed->already_installed);
        // The plain form, as the folder is named to the user.
        const fs::path pack = local / "Microsoft" / "Windows" / "Fonts" / font_pack::pack_folder_name;
        EXPECT_EQ(installed->path, pack);
        for (const font_pack::Entry& entry : entries) {
            EXPECT_TRUE(fs::is_regular_file(pack / platform::path_from_utf8(entry.path))) << entry.path;
        }
        // Read back file by file, through the same joins.
        auto again = font_pack::install_font_pack_of(fault_archive("good"), entries, identity);
        ASSERT_TRUE(succeeded(again));
        EXPECT_TRUE(again->already_installed);
    }
}

}  // namespace
}  // namespace font_pack_test
