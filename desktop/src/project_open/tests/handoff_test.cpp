// The hand-off worker on a real inbox: the claim, the launch it is given and
// the settling of the request file, with a launch that records what it saw.
#include "project_open/handoff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inbox_fixture.h"
#include "packages/app_table.h"
#include "project_open/inbox.h"
#include "platform/native_path.h"
#include "result_checks.h"
#include "test_system.h"

namespace project_open {
namespace {

namespace fs = std::filesystem;

// These two names belong to one request: the claim swaps the extension and keeps the stem.
constexpr std::string_view name = "request-abc123.json";
constexpr std::string_view claimed_name = "request-abc123.opening";

// The lookup result is dereferenced unchecked, so `id` must be in the app table.
const packages::AppDescriptor& app(std::string_view id) { return *packages::find_suite_app(id); }

class HandoffTest : public project_open_test::InboxTest {
protected:
    ProjectClaim claim() const { return ProjectClaim{inbox(), std::string(name)}; }
    // "{}" is no readable request. The tests here follow the names of the files, and the project
    // path is given to the hand-off as an argument of its own.
    void put(std::string_view file) const { write_text(inbox() / file, "{}"); }

    // A launch that records the arguments for the video editor and which
    // request files existed meanwhile, then gives `result`.
    ProjectLaunch recording_launch(platform::Status<> result) {
        // `result` is copied into the launch and outlives the call that made it; the fixture is
        // reached through `this`, so the launch must not outlast the test.
        return [this, result](const packages::ProjectArguments& arguments) -> platform::Status<> {
            ++launches_;
            // Taken before the file below is created, so a request file that appears during the
            // launch is not in `seen_`.
            seen_ = entries_ending("");
            auto built = arguments(app("ravik"));
            if (built) arguments_ = *built;
            if (create_during_launch_) put(*create_during_launch_);
            return result;
        };
    }

    int launches_ = 0;
    std::vector<std::string> seen_;
    std::vector<std::string> arguments_;
    std::optional<std::string> create_during_launch_;
};

TEST_F(HandoffTest, ClaimLaunchAndSettle) {
    const platform::Status<> ok;
    const platform::Status<> refused = platform::fail("the editor would not start");
    const std::string conflict(conflicting_request_state_message);
    // The launch and the settling of the file report separately, since a launch can fail and the
    // file can then also fail to go back to its ".json" name.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        platform::Status<> launch;
        std::optional<std::string> appears_during_launch;
        int launches;
        std::optional<std::string> launch_error;  // none: success
        std::optional<std::string> file_error;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases{
        {"claimed, launched, removed", {std::string(name)}, ok, {}, 1, {}, {}, {}},
        {"a lone claim is launched as it is", {std::string(claimed_name)}, ok, {}, 1, {}, {}, {}},
        {"a failed launch puts the request back", {std::string(name)}, refused, {}, 1, "the editor would not start", {},
         {std::string(name)}},
        {"a request file that came back meanwhile is not overwritten", {std::string(name)}, refused,
         std::string(name), 1, "the editor would not start", conflict,
         {std::string(name), std::string(claimed_name)}},
        {"both names at the claim", {std::string(name), std::string(claimed_name)}, ok, {}, 0, conflict, {},
         {std::string(name), std::string(claimed_name)}},
    };
    const fs::path project = make_project("film");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left behind; the project file lies outside the inbox and
        // stays.
        for (const auto& entry : fs::directory_iterator(inbox())) fs::remove(entry.path());
        for (const std::string& file : c.before) put(file);
        launches_ = 0;
        create_during_launch_ = c.appears_during_launch;
        const HandoffOutcome outcome = run_project_handoff(claim(), project, platform::CancelFlag(), recording_launch(c.launch));
        EXPECT_EQ(launches_, c.launches);
        EXPECT_EQ(outcome.launch.ok(), !c.launch_error);
        // `error()` is read only when the launch did fail; a mismatch has already been reported by
        // the line above.
        if (c.launch_error && !outcome.launch) {
            EXPECT_EQ(outcome.launch.error().message, *c.launch_error);
        }
        EXPECT_EQ(outcome.request_file.ok(), !c.file_error);
        if (c.file_error && !outcome.request_file) {
            EXPECT_EQ(outcome.request_file.error().message, *c.file_error);
        }
        // The entries come sorted, so `after` has to list the ".json" name before the ".opening"
        // one.
        EXPECT_EQ(entries_ending(""), c.after);
        // Without a launch `seen_` and `arguments_` would still hold what an earlier case left, so
        // they are checked only after one.
        if (c.launches == 1) {
            EXPECT_EQ(seen_, std::vector<std::string>{std::string(claimed_name)}) << "launched while claimed";
            EXPECT_EQ(arguments_, (std::vector<std::string>{"--", platform::path_to_utf8(platform_test::final_path_form(project))}));
        }
    }
}

TEST_F(HandoffTest, ACancelBeforeTheClaimTouchesNothing) {
    put(name);
    platform::CancelFlag cancel;
    cancel.raise();
    const HandoffOutcome outcome = run_project_handoff(claim(), make_project("film"), cancel, recording_launch({}));
    // The cancellation is reported as the launch's error, while the file part counts as a success:
    // nothing was claimed, so nothing had to be put back.
    ASSERT_FALSE(outcome.launch);
    EXPECT_EQ(outcome.launch.error().message, handoff_cancelled_message);
    EXPECT_TRUE(succeeded(outcome.request_file));
    EXPECT_EQ(launches_, 0);
    EXPECT_EQ(entries_ending(""), std::vector<std::string>{std::string(name)});
}

TEST_F(HandoffTest, AVanishedRequestIsTheSystemsTextAndCreatesNothing) {
    // No file was put in the inbox, so the claim finds nothing to take.
    const HandoffOutcome outcome = run_project_handoff(claim(), make_project("film"), platform::CancelFlag(), recording_launch({}));
    ASSERT_FALSE(outcome.launch);
    EXPECT_EQ(outcome.launch.error().message, platform_test::missing_file_text());
    EXPECT_TRUE(succeeded(outcome.request_file));
    EXPECT_EQ(launches_, 0);
    EXPECT_TRUE(entries_ending("").empty());

    // The space breaks the name rule, so the refusal is about the name and not about a missing
    // file.
    const HandoffOutcome refused = run_project_handoff(ProjectClaim{inbox(), "request-a b.json"}, make_project("film"),
                                                       platform::CancelFlag(), recording_launch({}));
    ASSERT_FALSE(refused.launch);
    EXPECT_EQ(refused.launch.error().message, invalid_request_identity_message);
}

TEST_F(HandoffTest, EditorArgumentsCarryTheCanonicalPathsBytes) {
    // Spaces, Thai letters, and where names are bytes, bytes that are not
    // UTF-8: the path as it is, reached through a link where one can be made.
    std::vector<std::string> stems{"my film 1", "งานตัดต่อ"};
    if (platform::native_path_unit_kind() == platform::PathUnitKind::Bytes) stems.push_back("raw\xff\xfe-take");
    // The link sits inside the folder it points to, so the same project can be reached through
    // "via-link" while its canonical path lacks that part.
    const fs::path folder = platform_test::makes_links ? dir() / "via-link" : dir();
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const fs::path project = make_project(stem);
        if (platform_test::makes_links) fs::create_directory_symlink(dir(), folder);
        auto arguments = editor_project_args(app("ravik"), folder / project.filename());
        EXPECT_TRUE(succeeded(arguments));
        if (!arguments) continue;
        EXPECT_EQ(*arguments,
                  (std::vector<std::string>{"--", platform::path_to_utf8(platform_test::final_path_form(dir()) / project.filename())}));
        if (platform_test::makes_links) fs::remove(folder);
    }
    // An app of the table that is not the video editor gets an error of its own, even with a good
    // project file.
    auto other = editor_project_args(app("kelto"), make_project("film"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, project_needs_video_editor_message);
    auto missing = editor_project_args(app("ravik"), dir() / "gone.rkproj");
    ASSERT_FALSE(missing);
    // Only the start is compared, because the rest is the system's own text.
    EXPECT_TRUE(missing.error().message.starts_with("เปิดไฟล์โปรเจกต์ไม่ได้ · ")) << missing.error().message;
    // The id is unchanged and only the label differs, so a match on the id alone would not pass
    // this test.
    packages::AppDescriptor stranger = app("ravik");
    stranger.label = "Someone Else";
    auto unknown = editor_project_args(stranger, make_project("film"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, packages::unknown_app_identity_message);
}

}  // namespace
}  // namespace project_open
