// The font pack installed through the Windows program's own file calls: the
// pack's names, written with "/", are joined onto the font folder as the
// system names it, whichever form LOCALAPPDATA was given in; a staging
// folder held for a moment by another handle still moves into place.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "font_pack/font_install.h"
#include "font_pack/tests/pack_fixture.h"
#include "counting_clock.h"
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

// Holds the staging folder once it was checked, as a scanner holds what it
// saw written: a handle that does not share deletion, so the move is refused.
class StagingHolder final : public font_pack::FontInstallObserver {
public:
    explicit StagingHolder(fs::path parent) : parent_(std::move(parent)) {}
    ~StagingHolder() override { release(); }
    void reached(font_pack::FontInstallStep step) override {
        if (step != font_pack::FontInstallStep::StagingChecked) return;
        for (const auto& item : fs::directory_iterator(parent_)) {
            if (!item.path().filename().string().starts_with(font_pack::staging_prefix)) continue;
            held_ = CreateFileW(item.path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        }
    }
    bool holding() const { return held_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (holding()) CloseHandle(held_);
        held_ = INVALID_HANDLE_VALUE;
    }

private:
    fs::path parent_;
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(PackTest, AStagingFolderHeldForAMomentIsMovedOnceLetGoAndOneHeldOnFails) {
    const std::vector<font_pack::Entry> entries = small_pack_entries();
    std::string digest;
    const font_pack::ArchiveIdentity identity = identity_of(fault_archive("good"), digest);
    fs::create_directories(font_dir());

    // Let go after a few readings of the clock, which only the retry takes.
    StagingHolder brief(font_dir().parent_path());
    bool held_at_move = false;
    const platform_test::CountingClock releasing([&](int reading) {
        held_at_move = held_at_move || brief.holding();
        if (reading == 3) brief.release();
    });
    auto installed = font_pack::install_font_pack_of(fault_archive("good"), entries, identity, &brief, &releasing);
    EXPECT_TRUE(held_at_move);
    ASSERT_TRUE(succeeded(installed));
    EXPECT_TRUE(fs::is_directory(pack()));
    EXPECT_TRUE(staging_folders().empty());

    fs::remove_all(pack());
    StagingHolder lasting(font_dir().parent_path());
    int readings = 0;
    const platform_test::CountingClock counting([&](int reading) { readings = reading; });
    auto refused = font_pack::install_font_pack_of(fault_archive("good"), entries, identity, &lasting, &counting);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.ends_with("(os error 32)")) << refused.error().message;
    // Two seconds of 100 ms readings, then the system's text.
    EXPECT_GE(readings, 20);
    EXPECT_FALSE(fs::exists(pack()));
    lasting.release();
}

}  // namespace
}  // namespace font_pack_test
