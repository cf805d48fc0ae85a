// Who owns the project-open inbox: each refusal's text and what it leaves
// behind, the hand-in to a running owner, and the owner's own request.
#include "shell/inbox_settlement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/hub_window.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "project_open/inbox.h"
#include "result_checks.h"
#include "scratch.h"
#include "test_environment.h"
#include "test_system.h"
#include "waiting_requests.h"

namespace shell {

using draw::ImageSize;

namespace {

namespace fs = std::filesystem;
using project_open::RequestAction;
using project_open::SubmitAction;

// settle_project_inbox takes no folder argument, so these tests steer it through LOCALAPPDATA,
// pointed at a fresh tree under the scratch folder. The members are public because the set-up
// lambdas in the case tables get the fixture by reference, and a TEST_F body cannot reach a base's
// protected members that way.
class InboxSettlementTest : public platform_test::ScratchTest {
public:  // also for the cases' set-up steps
    void SetUp() override {
        ScratchTest::SetUp();
        // A fatal assertion in the base's set-up returns from that function alone, so without this
        // check the folders would be built on a scratch folder that may not exist.
        if (HasFatalFailure()) return;
        root_ = dir();
        fs::create_directories(local());
        set_local(local());
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the variable is cleared here rather
        // than left pointing at this test's folder.
        platform_test::unset_env("LOCALAPPDATA");
        ScratchTest::TearDown();
    }

    static void set_local(const fs::path& folder) { platform_test::set_env("LOCALAPPDATA", folder); }
    // A user folder as Windows names one for a Thai account name with a space.
    fs::path local() const { return root_ / platform::path_from_utf8("ผู้ใช้ ทดสอบ") / "AppData" / "Local"; }
    // Must match the path the settlement derives from LOCALAPPDATA: the tests plant locks, links
    // and requests here and expect the settlement to meet them.
    fs::path inbox() const { return local() / "Savoli Desktop" / "project-open"; }

    // Whether a new handle can take "owner.lock" now.
    bool owner_lock_free() const {
        // A probe that leaves nothing held: the handle and the lock it may win both end with this
        // call. A file that cannot be opened counts as not free.
        auto file = project_open::open_lock_file(inbox() / project_open::owner_lock_name);
        return file.ok() && platform::try_lock(*file).ok();
    }

    std::vector<project_open::RequestAction> waiting_actions() const { return shell_test::waiting_actions(inbox()); }

    void submit_focus(int count) const {
        for (int i = 0; i < count; ++i) {
            // A failed ASSERT leaves this helper and not the calling test, which goes on with a
            // shorter queue. Equal focus requests are not merged, so `count` calls fill `count`
            // places.
            ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Focus{}})));
        }
    }

    fs::path root_;
};

const StartupRequest plain_start{};

// A project request in this system's form: the path's bytes, or its UTF-16 units on Windows.
RequestAction native_project(const fs::path& path) {
    // The units come as 16-bit values on either system. In the Bytes form each holds one byte, so
    // narrowing them to uint8_t below loses nothing.
    const std::vector<std::uint16_t> units = platform::native_path_units(path);
    if (platform::native_path_unit_kind() == platform::PathUnitKind::Bytes) {
        return RequestAction{RequestAction::UnixProject{std::vector<std::uint8_t>(units.begin(), units.end())}};
    }
    return RequestAction{RequestAction::WindowsProject{units}};
}
const StartupRequest launch_ravik{StartupRequest::Launch{"ravik"}, false};

TEST_F(InboxSettlementTest, RefusalsGiveTheirTextAndLeaveTheLockFree) {
    struct Case {
        const char* what;
        // Runs after the tree is rebuilt and LOCALAPPDATA is set, so a case can undo either one.
        std::function<void(InboxSettlementTest&)> arrange;
        StartupRequest request;
        std::string text;  // exact, or the start of the system's text when `os_text`
        bool os_text = false;
        bool needs_link = false;
    };
    const std::string symlinks = "Symbolic links are not allowed for managed applications";
    const std::vector<Case> cases{
        {"no local app-data folder", [](InboxSettlementTest&) { platform_test::unset_env("LOCALAPPDATA"); }, plain_start,
         "Windows local app directory unavailable"},
        {"empty local app-data value", [](InboxSettlementTest&) { platform_test::set_env("LOCALAPPDATA", ""); }, plain_start,
         "Windows local app directory unavailable"},
        {"local app-data folder is a link",
         [](InboxSettlementTest& t) {
             fs::create_directories(t.root_ / "elsewhere");
             fs::create_directory_symlink(t.root_ / "elsewhere", t.root_ / "linked");
             set_local(t.root_ / "linked");
         },
         plain_start, symlinks, false, true},
        {"hub folder is a link",
         [](InboxSettlementTest& t) {
             fs::create_directories(t.root_ / "elsewhere");
             // Following this link would put "project-open" directly inside "elsewhere", which is
             // where the check after the settlement looks for it.
             fs::create_directory_symlink(t.root_ / "elsewhere", t.local() / "Savoli Desktop");
         },
         launch_ravik, symlinks, false, true},
        {"hub folder is a dangling link",
         [](InboxSettlementTest& t) {
             // An existence check follows links and reports a dangling one as absent, so this case
             // needs the link itself to be noticed before any folder is created.
             fs::create_directory_symlink(t.root_ / "nowhere", t.local() / "Savoli Desktop");
         },
         plain_start, symlinks, false, true},
        {"hub folder is a file",
         [](InboxSettlementTest& t) { std::ofstream(t.local() / "Savoli Desktop") << "x"; }, plain_start,
         "", true},
        {"owner.lock is a folder",
         [](InboxSettlementTest& t) { fs::create_directories(t.inbox() / project_open::owner_lock_name); },
         plain_start, "", true},
        {"inbox over its entry limit",
         [](InboxSettlementTest& t) {
             fs::create_directories(t.inbox());
             // These files are no requests, so the refusal comes from the number of directory
             // entries and not from a full queue.
             for (int i = 0; i < 130; ++i) std::ofstream(t.inbox() / ("other-" + std::to_string(i))) << "x";
         },
         launch_ravik, "Project request directory exceeded its limit"},
        {"own request refused by a full queue",
         [](InboxSettlementTest& t) {
             fs::create_directories(t.inbox());
             // All 32 are accepted, which submit_focus asserts, so the launch that follows is the
             // one refused. Nobody else holds the lock here: the settlement fails as owner, on its
             // own request.
             t.submit_focus(32);
         },
         launch_ravik, "มีคำขอเปิดงานรออยู่มาก กรุณาเปิด Savoli Desktop เพื่อตรวจสอบ"},
    };
    for (const Case& c : cases) {
        if (c.needs_link && !platform_test::makes_links) continue;  // Wine makes no symbolic links
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Links are removed without touching their targets. The error can be dropped because
        // create_directories throws if the tree cannot be made again.
        fs::remove_all(root_, ignored);
        fs::create_directories(local());
        // Set again for each case, as an earlier one may have unset the variable or pointed it at
        // a link.
        set_local(local());
        c.arrange(*this);

        InboxSettlement settled = settle_project_inbox(c.request);
        const auto* error = std::get_if<StartupError>(&settled);
        EXPECT_NE(error, nullptr);
        // Skips to the next case instead of ending the test, so one wrong outcome does not hide
        // the others.
        if (error == nullptr) continue;
        if (c.os_text) {
            // The system's wording differs between platforms, so the check is for the error
            // number's frame, " (os error " up to a closing bracket.
            EXPECT_NE(error->message.find(" (os error "), std::string::npos) << error->message;
            EXPECT_TRUE(error->message.ends_with(")")) << error->message;
        } else {
            EXPECT_EQ(error->message, c.text);
        }
        // Nothing was made behind a link.
        EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "project-open"));
        // A failing owner let go of the lock before the failure window opens.
        if (fs::is_regular_file(inbox() / project_open::owner_lock_name)) {
            // Cases that fail before a lock file exists skip this, as does the one where
            // "owner.lock" is a folder. `settled` is still alive here, so the refusal itself must
            // not hold the lock.
            EXPECT_TRUE(owner_lock_free());
        }
    }
}

// The test plays the running owner by holding the lock itself. No watcher runs, so requests handed
// in stay in the folder and can be counted.
TEST_F(InboxSettlementTest, ARunningOwnerIsHandedTheRequest) {
    struct Case {
        const char* what;
        StartupRequest request;
        std::optional<RequestAction> handed;  // none: nothing is handed in
    };
    const fs::path project = root_ / "work" / "a.rkproj";  // need not exist
    const std::vector<Case> cases{
        {"plain start", plain_start, RequestAction{RequestAction::Focus{}}},
        {"quiet start", StartupRequest{StartupRequest::None{}, true}, std::nullopt},
        {"launch", launch_ravik, RequestAction{RequestAction::Launch{"ravik"}}},
        {"project", StartupRequest{StartupRequest::Project{project}, false},
         native_project(project)},
    };
    fs::create_directories(inbox());
    auto file = project_open::open_lock_file(inbox() / project_open::owner_lock_name);
    ASSERT_TRUE(succeeded(file));
    // Has to stay in scope to the end of the test: with the lock free, the next settlement would
    // become the owner instead of handing in.
    auto held = platform::try_lock(*file);
    ASSERT_TRUE(succeeded(held));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests pile up from case to case, so each case is measured against the count just
        // before it.
        const std::size_t before = waiting_actions().size();
        InboxSettlement settled = settle_project_inbox(c.request);
        EXPECT_TRUE(std::holds_alternative<HandedToOwner>(settled));
        std::vector<RequestAction> actions = waiting_actions();
        if (c.handed) {
            EXPECT_EQ(actions.size(), before + 1);
            if (actions.size() != before + 1) continue;
            // Searches the whole list, so the test does not depend on the order in which waiting
            // requests are read.
            EXPECT_NE(std::find(actions.begin(), actions.end(), *c.handed), actions.end());
        } else {
            EXPECT_EQ(actions.size(), before);
        }
    }

    // A full queue refuses the hand-in, and that text is the start-up error.
    submit_focus(static_cast<int>(project_open::max_waiting_requests - waiting_actions().size()));
    // The three requests handed in above already take places, so the fill adds
    // max_waiting_requests less 3, and this focus is the first one too many.
    InboxSettlement refused = settle_project_inbox(plain_start);
    const auto* error = std::get_if<StartupError>(&refused);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "มีคำขอเปิดงานรออยู่มาก กรุณาเปิด Savoli Desktop เพื่อตรวจสอบ");
}

TEST_F(InboxSettlementTest, TheOwnersOwnRequestArrivesAsNewAndWaitingOnesAsLeftOver) {
    fs::create_directories(inbox());
    // Submitted before there is an owner, which is what makes it a left-over. The settlement
    // submits "ravik" itself, and that one must not be reported as such.
    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Launch{"kelto"}})));

    InboxSettlement settled = settle_project_inbox(launch_ravik);
    auto* owner = std::get_if<InboxOwner>(&settled);
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(owner_lock_free()) << "the link holds the lock";

    std::map<std::string, bool> left_over;  // app id -> reported as left over
    // Events arrive in their own time and try_receive may come back empty, hence the polling.
    // After 20 seconds the loop gives up, and the map comparison below fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (left_over.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        auto event = owner->link.events.try_receive();
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const auto* request = std::get_if<project_open::InboxEvent::Request>(&event->value);
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(succeeded(request->pending.request));
        const auto& launch = std::get<project_open::OpenRequest::Launch>(request->pending.request->value);
        left_over[launch.app_id] = request->pending.is_leftover;
    }
    EXPECT_EQ(left_over, (std::map<std::string, bool>{{"kelto", true}, {"ravik", false}}));

    // close_project_open_link works on an optional, so the link is moved out of the settlement's
    // result first.
    std::optional<project_open::ProjectOpenLink> link(std::move(owner->link));
    project_open::close_project_open_link(link);
    // Checked with no wait in between: the lock must already be free when the close returns.
    EXPECT_TRUE(owner_lock_free()) << "closing the link frees the inbox";
}

// The watcher's messages wait in the channel, taken by whatever repaint
// comes next: the settlement hands the watcher no way to wake the window.
TEST_F(InboxSettlementTest, TheWatchersMessagesWaitForTheWindowsOwnRepaint) {
    // A plain start as owner must announce no request of its own, or the first event read below
    // would not be the launch submitted by the test.
    InboxSettlement settled = settle_project_inbox(plain_start);
    auto* owner = std::get_if<InboxOwner>(&settled);
    ASSERT_NE(owner, nullptr);
    // What a repaint takes from the channel, bounded as the idle repaints are many.
    const auto next_event = [&]() -> std::optional<project_open::InboxEvent> {
        // Each call gets its own 10 seconds, and running out gives an empty result that the
        // caller's ASSERT_TRUE reports.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto event = owner->link.events.try_receive()) return std::move(*event);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    };

    ASSERT_TRUE(succeeded(project_open::submit_project_request(inbox(), SubmitAction{SubmitAction::Launch{"ravik"}})));
    const auto arrived = next_event();
    ASSERT_TRUE(arrived);
    // Points into `arrived`, which must outlive the use of the request's name when it is finished
    // below.
    const auto* request = std::get_if<project_open::InboxEvent::Request>(&arrived->value);
    ASSERT_NE(request, nullptr);
    // Dismissed from the banner: the watcher deletes it and says so.
    ASSERT_TRUE(succeeded(project_open::send_finish_request(owner->link.finish_names, request->pending.name)));
    const auto finished = next_event();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(std::holds_alternative<project_open::InboxEvent::Finished>(finished->value));

    std::optional<project_open::ProjectOpenLink> link(std::move(owner->link));
    project_open::close_project_open_link(link);
}

// The inbox is the user's alone, also under a umask that lets the group in.
TEST_F(InboxSettlementTest, TheInboxFoldersAreCreatedOwnerOnly) {
    // The umask is process-wide, so it is put back before any assertion can leave the test. Under
    // 002 a folder made with the usual 0777 would come out as 0775, while the check below wants
    // exactly 0700.
    const mode_t previous = ::umask(002);
    InboxSettlement settled = settle_project_inbox(plain_start);
    ::umask(previous);
    auto* owner = std::get_if<InboxOwner>(&settled);
    ASSERT_NE(owner, nullptr);
    // Both levels are the settlement's own work: SetUp creates the tree down to "Local" and no
    // further.
    for (const fs::path& folder : {inbox().parent_path(), inbox()}) {
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
    std::optional<project_open::ProjectOpenLink> link(std::move(owner->link));
    project_open::close_project_open_link(link);
}

TEST(HubWindow, OptionsOfTheOneWindow) {
    WindowOptions options = hub_window_options();
    EXPECT_EQ(options.title, "Savoli Desktop");
    EXPECT_EQ(options.width, 1280);
    EXPECT_EQ(options.height, 850);
    EXPECT_EQ(options.min_width, 800);
    EXPECT_EQ(options.min_height, 600);
    // Fatal, because the lines below dereference the icon.
    ASSERT_TRUE(options.icon.has_value());
    EXPECT_EQ(options.icon->size(), (ImageSize{256, 256}));
    // Four entries a pixel: 256 x 256 x 4 = 262144.
    EXPECT_EQ(options.icon->pixels.size(), 256U * 256U * 4U);
}

}  // namespace
}  // namespace shell
