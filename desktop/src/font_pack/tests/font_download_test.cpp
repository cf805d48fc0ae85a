/*
 * Runs the whole download job against development services started for each test, then checks what
 * the job reported, what it left on disk and what the service saw of it. A test that wants
 * something other than the default answer sets it first, then calls the job with a cancel flag, a
 * pair of report callbacks and a session check. Pack, staging and download folders are examined
 * once the job has ended, and the service's request counters show whether it was asked at all.
 */
#include "font_pack/font_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "started_services.h"
#include "pack_fixture.h"
#include "result_checks.h"

namespace font_pack_test {
namespace {

using font_pack::download_and_install_fonts;

platform::Status<std::string> signed_in() { return {}; }

class FontDownload : public PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        // A fatal assertion inside a helper only leaves that helper, so the macro is needed to end
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
    }
    void TearDown() override {
        services_.reset();
        PackTest::TearDown();
    }
    // The kind is pasted into the JSON unescaped, so "drop" gives {"answer": "drop"}, and a kind
    // with a quote or backslash would break it. Call this before the job starts.
    void answer(const std::string& kind) {
        auto set = services_->control("font-pack", R"({"answer": ")" + kind + "\"}");
        ASSERT_TRUE(succeeded(set));
    }

    std::optional<dev::DevServices> services_;
};

TEST_F(FontDownload, AMissingPackIsDownloadedVerifiedAndInstalled) {
    auto before = font_pack::check_font_pack();
    ASSERT_TRUE(succeeded(before));
    EXPECT_FALSE(*before);

    std::uint64_t last = 0, total = 0, pieces = 0;
    bool increasing = true, installing = false;
    const font_pack::FontDownloadReports reports{
        [&](std::uint64_t done, std::uint64_t all) {
            // Once false it stays false. The order of the tests matters: done > last comes first,
            // so the unsigned subtraction cannot wrap round.
            increasing = increasing && done > last && done - last <= font_pack::font_download_piece_bytes;
            last = done;
            total = all;
            ++pieces;
        },
        [&] { installing = true; },
    };
    auto installed = download_and_install_fonts(platform::CancelFlag(), reports, signed_in);
    ASSERT_TRUE(succeeded(installed));
    EXPECT_FALSE(installed->already_installed);
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, 21'381'901u);
    EXPECT_EQ(total, 21'381'901u);
    // No report may cover more than one piece, so the total divided by the piece size, rounded
    // down, is the least number of reports possible.
    EXPECT_GE(pieces, 21'381'901u / font_pack::font_download_piece_bytes);
    EXPECT_TRUE(installing);
    EXPECT_EQ(temp_items(), 0u);
    EXPECT_TRUE(staging_folders().empty());

    auto after = font_pack::check_font_pack();
    ASSERT_TRUE(succeeded(after));
    EXPECT_TRUE(*after);

    // One plain GET: no user agent of the program's own, no header added, no
    // redirect followed.
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    const auto requests = counters->requests_to(font_pack::font_download_path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_FALSE(requests[0].header("user-agent").has_value());
    EXPECT_FALSE(requests[0].header("accept-encoding").has_value());
}

TEST_F(FontDownload, EveryFaultOfTheServiceEndsTheJobWithNothingInstalled) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"redirect", font_pack::download_refused_text},
        {"longer", font_pack::download_too_long_text},
        {"shorter", font_pack::download_short_text},
        {"changed", font_pack::archive_checksum_message},
        {"drop", font_pack::download_stopped_text},
    };
    for (const auto& [kind, message] : cases) {
        answer(kind);
        bool installing = false;
        auto installed = download_and_install_fonts(platform::CancelFlag(), {nullptr, [&] { installing = true; }},
                                                    signed_in);
        EXPECT_FALSE(installed) << kind;
        if (installed) continue;
        EXPECT_EQ(installed.error().message, message) << kind;
        // Only the changed archive arrives at its full length, so only there does the job go on to
        // installing before the checksum refuses it. The other faults end it during the transfer.
        EXPECT_EQ(installing, std::string_view(kind) == "changed") << kind;
        EXPECT_FALSE(fs::exists(pack())) << kind;
        EXPECT_TRUE(staging_folders().empty()) << kind;
        EXPECT_EQ(temp_items(), 0u) << kind;
    }
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    // The counters add up over the whole loop: five cases and five requests mean that no fault was
    // answered with a retry.
    EXPECT_EQ(counters->requests_to(font_pack::font_download_path).size(), std::size(cases));
}

TEST_F(FontDownload, ACancelledDownloadLeavesNothingBehind) {
    answer("stall");
    platform::CancelFlag cancel;
    // Atomic because the worker sets it while this thread polls it. The plain installing flag and
    // the result are read only after join, which orders those accesses.
    std::atomic<bool> started{false};
    bool installing = false;
    const font_pack::FontDownloadReports reports{
        [&](std::uint64_t, std::uint64_t) { started = true; },
        [&] { installing = true; },
    };
    std::optional<platform::Result<font_pack::FontPackInfo>> result;
    std::thread worker([&] { result.emplace(download_and_install_fonts(cancel, reports, signed_in)); });
    while (!started) std::this_thread::yield();
    // Raised only after the first progress report, so the cancel meets a transfer already under
    // way.
    cancel.raise();
    worker.join();
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().message, font_pack::download_cancelled_text);
    EXPECT_FALSE(installing);
    EXPECT_FALSE(fs::exists(pack()));
    EXPECT_TRUE(staging_folders().empty());
    EXPECT_EQ(temp_items(), 0u);
}

TEST_F(FontDownload, NoEmployeeSessionDownloadsNothing) {
    auto installed = download_and_install_fonts(
        platform::CancelFlag(), {}, [] { return platform::Status<std::string>(platform::fail(std::string("no"))); });
    ASSERT_FALSE(installed);
    // The session check's own error text comes through unchanged.
    EXPECT_EQ(installed.error().message, "no");
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    EXPECT_EQ(counters->hits_of(std::string(font_pack::font_download_path)), 0u);
}

TEST_F(FontDownload, ARaisedFlagStopsTheJobBeforeAnyRequest) {
    platform::CancelFlag cancel;
    cancel.raise();
    auto installed = download_and_install_fonts(cancel, {}, signed_in);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, font_pack::download_cancelled_text);
    EXPECT_EQ(temp_items(), 0u);
}

}  // namespace
}  // namespace font_pack_test
