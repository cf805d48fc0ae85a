// The application object in a real window on an X server of its own: what
// construction leaves in the sign-in fields, and what releasing it sends.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "pages/auth/signin_page.h"
#include "platform/file_lock.h"
#include "platform/thread.h"
#include "process.h"
#include "project_open/inbox.h"
#include "result_checks.h"
#include "test_system.h"

// The software GL driver keeps allocations of its shader compiler past the
// window's end, some made from compiled code that no suppression can name,
// so this window test is left out of the exit-time leak check, as the other
// window programs are. Memory errors are still caught.
extern "C" const char* __asan_default_options() { return "leak_check_at_exit=0"; }

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using app::AuthWorkerStarter;
using app::CreationContext;
using app::DesktopApp;
using auth::AuthCommand;
using auth::AuthWorkerHandle;
using auth::AuthWorkerLink;

// The names of this process's threads, as the system shows them.
std::multiset<std::string> thread_names() {
    std::multiset<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

std::set<std::string> image_names(const DesktopApp& hub) {
    std::set<std::string> names;
    for (const auto& [name, image] : hub.images) names.insert(name);
    return names;
}

// Each uploaded image at its fitted size.
void expect_fitted_images(const DesktopApp& hub) {
    for (const auto& [name, image] : hub.images) {
        const draw::ImageSize expected = name == "savoli-galaxy" ? draw::ImageSize{1536, 1024}
                                         : name == "savoli-hub"  ? draw::ImageSize{512, 512}
                                                                 : draw::ImageSize{256, 256};
        EXPECT_EQ(image.size(), expected) << name;
    }
}

// The images the sign-in page draws: the only ones before its first frame.
std::set<std::string> signin_page_image_names() {
    std::set<std::string> names;
    for (const std::string_view name : auth::signin_page_images()) names.insert(std::string(name));
    return names;
}

// What construction leaves in the fields besides the sign-in ones.
void expect_initial_fields(const DesktopApp& hub) {
    ASSERT_EQ(hub.state.apps.size(), packages::suite_apps().size());
    for (std::size_t i = 0; i < hub.state.apps.size(); ++i) {
        const packages::AppState& state = hub.state.apps[i];
        const packages::AppDescriptor& row = packages::suite_apps()[i];
        EXPECT_EQ(state.descriptor.id, row.id);
        EXPECT_FALSE(state.installed || state.release || state.release_error) << row.id;
        EXPECT_EQ(state.provenance, packages::ProvenanceStatus::Unknown) << row.id;
    }
    EXPECT_EQ(image_names(hub), signin_page_image_names());
    expect_fitted_images(hub);
    EXPECT_TRUE(hub.later_images.pending());

    EXPECT_EQ(hub.state.page, app::Page::Home);
    EXPECT_EQ(hub.state.font_status_text, "ยังไม่ได้ตรวจสอบชุดฟอนต์ไทย");
    EXPECT_TRUE(hub.state.search_text.empty());
    EXPECT_TRUE(hub.state.install_counts.empty());
    EXPECT_TRUE(hub.state.pending_requests.empty());
    EXPECT_FALSE(hub.state.notice || hub.state.app_job || hub.state.pending_launch || hub.state.font_stage || hub.state.category_filter);
    EXPECT_EQ(hub.state.release_generation, 0U);
    EXPECT_EQ(hub.state.release_channel, packages::ReleaseChannel::Stable);
    EXPECT_EQ(hub.state.pending_status_results + hub.state.app_job_bytes + hub.state.app_job_total + hub.state.font_bytes + hub.state.font_total,
              0U);
    for (bool flag : {hub.state.channel_chosen, hub.state.was_signed_in, hub.state.signin_busy, hub.state.status_refresh_started,
                      hub.state.font_pack_installed, hub.state.font_check_started, hub.state.font_install_wanted}) {
        EXPECT_FALSE(flag);
    }
    EXPECT_EQ(hub.state.head, app::HeadState::Ready);
    EXPECT_FALSE(hub.state.app_job_cancel.raised());
    EXPECT_FALSE(hub.state.font_job_cancel.raised());
    EXPECT_FALSE(hub.state.app_job_cancel.same_flag(hub.state.font_job_cancel));
    EXPECT_TRUE(hub.state.app_events_tx.has_value());
    EXPECT_TRUE(hub.state.app_events_rx.has_value());
}

class DesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x_.display().empty());
        std::string pattern = (fs::temp_directory_path() / "desktop-app-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        // No session bus: the credential store fails at once instead of
        // starting a bus of its own on this display.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Opens the hub window, lets `made` look at the new object before its
    // first frame and `inspect` after it, and closes the window, which
    // releases the object.
    void run_hub(const AuthWorkerStarter& starter, const std::function<void(DesktopApp&)>& inspect,
                 std::optional<project_open::ProjectOpenLink> link = std::nullopt,
                 const std::function<void(DesktopApp&)>& made_check = {}) {
        DesktopApp* hub = nullptr;
        auto ran = shell::run_window(
            shell::hub_window_options(),
            [&](CreationContext& context) {
                auto made = std::make_unique<DesktopApp>(context, starter);
                made->state.project_open = std::move(link);
                if (made_check) made_check(*made);
                hub = made.get();
                return made;
            },
            [&](std::uint64_t) {
                inspect(*hub);
                return false;
            });
        ASSERT_TRUE(succeeded(ran));
    }

    // The inbox's link as program entry makes it for the owner, its watcher running.
    static platform::Result<project_open::ProjectOpenLink> own_inbox(const fs::path& inbox) {
        fs::create_directories(inbox);
        auto lock_file = project_open::open_lock_file(inbox / project_open::owner_lock_name);
        if (!lock_file) return lock_file.failure();
        auto owner_lock = platform::try_lock(*lock_file);
        if (!owner_lock) return owner_lock.failure();
        return project_open::start_project_inbox(inbox, std::move(*owner_lock), {});
    }

    XServer x_;
    fs::path root_;
};

TEST_F(DesktopAppTest, AWorkerThatCannotStartLeavesItsErrorAndNoHandle) {
    const std::string text =
        platform::thread_start_error(std::system_error(EAGAIN, std::generic_category())).message;
    bool inspected = false;
    run_hub([&]() -> platform::Result<AuthWorkerHandle> { return platform::fail(text); },
            [&](DesktopApp& hub) {
                inspected = true;
                EXPECT_FALSE(hub.state.auth_worker.has_value());
                const auto* error = std::get_if<auth::auth_event::Error>(&hub.state.access);
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->text, text);
                // The rest of construction went on as usual.
                EXPECT_EQ(hub.state.apps.size(), 16U);
                EXPECT_EQ(image_names(hub), signin_page_image_names());
                EXPECT_TRUE(hub.state.app_events_tx.has_value());
                EXPECT_FALSE(hub.state.app_job_cancel.same_flag(hub.state.font_job_cancel));
            });
    EXPECT_TRUE(inspected);
}

TEST_F(DesktopAppTest, ReleasingTheObjectSendsQuitAndFreesTheInbox) {
    // The worker's far ends stay with the test: what the object sends stays readable.
    auto commands = platform::make_unbounded_channel<auth::AuthCommandMessage>();
    auto events = platform::make_unbounded_channel<auth::AuthEventMessage>();
    platform::CancelFlag cancel;
    AuthWorkerStarter starter = [&]() -> platform::Result<AuthWorkerHandle> {
        return AuthWorkerHandle(AuthWorkerLink{
            .events = std::move(events.receiver),
            .commands = std::move(commands.sender),
            .generation = std::make_shared<std::atomic<std::uint64_t>>(0),
            .cancel = cancel,
        });
    };

    const fs::path inbox = root_ / "project-open";
    auto link = own_inbox(inbox);
    ASSERT_TRUE(succeeded(link));

    run_hub(
        starter,
        [&](DesktopApp& hub) {
            ASSERT_TRUE(hub.state.auth_worker.has_value());
            EXPECT_TRUE(hub.state.auth_worker->has_worker());
            EXPECT_TRUE(std::holds_alternative<auth::auth_event::Checking>(hub.state.access));
            EXPECT_FALSE(cancel.raised()) << "nothing is sent before the window closes";
        },
        std::move(*link), expect_initial_fields);

    auto sent = commands.receiver.try_receive();
    ASSERT_TRUE(succeeded(sent));
    EXPECT_EQ(sent->command, AuthCommand::Quit);
    EXPECT_EQ(sent->generation, 1U);
    EXPECT_TRUE(cancel.raised());
    auto after = commands.receiver.try_receive();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), platform::ReceiveError::Closed) << "the command end is let go";
    EXPECT_FALSE(events.sender.try_send({}).ok()) << "the event end is let go";

    // A start a moment later can own the inbox.
    auto again = project_open::open_lock_file(inbox / project_open::owner_lock_name);
    ASSERT_TRUE(succeeded(again));
    EXPECT_TRUE(platform::try_lock(*again).ok());
}

TEST_F(DesktopAppTest, TheImagesTheSignInPageLeavesOutComeOnceItIsOnScreen) {
    const AuthWorkerStarter no_worker = []() -> platform::Result<AuthWorkerHandle> {
        return platform::fail("Resource temporarily unavailable (os error 11)");
    };
    std::set<std::string> first_frame;
    std::set<std::string> last_frame;
    bool first = true;
    const DesktopApp* opened = nullptr;
    auto ran = shell::run_window(
        shell::hub_window_options(),
        [&](CreationContext& context) {
            auto made = std::make_unique<DesktopApp>(context, no_worker);
            opened = made.get();
            return made;
        },
        [&](std::uint64_t frame) {
            const DesktopApp& hub = *opened;
            if (first) first_frame = image_names(hub);
            first = false;
            // One repaint a second on this page: half a minute at most.
            if (hub.later_images.pending() && frame < 30) return true;
            last_frame = image_names(hub);
            expect_fitted_images(hub);
            return false;
        });
    ASSERT_TRUE(succeeded(ran));
    EXPECT_EQ(first_frame, signin_page_image_names());
    EXPECT_EQ(first_frame.count("savoli-galaxy"), 0U) << "the banner is not on the sign-in page";
    EXPECT_EQ(last_frame.size(), 18U);
    EXPECT_EQ(last_frame.count("savoli-galaxy"), 1U);
}

TEST_F(DesktopAppTest, TheRealWorkerRunsOnItsNamedThreadUntilTheObjectGoes) {
    const std::string name = platform_test::shown_thread_name("savoli-employee-access");
    ASSERT_EQ(thread_names().count(name), 0U);
    run_hub(
        app::start_signin_worker, [&](DesktopApp&) { EXPECT_EQ(thread_names().count(name), 1U); }, std::nullopt,
        [](DesktopApp& hub) {
            ASSERT_TRUE(hub.state.auth_worker.has_value());
            EXPECT_TRUE(std::holds_alternative<auth::auth_event::Checking>(hub.state.access));
        });
    // Quit ends the thread without anyone waiting for it; it goes once its
    // start-up check is over.
    for (int i = 0; i < 600 && thread_names().count(name) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(thread_names().count(name), 0U);
}

TEST_F(DesktopAppTest, APlainSecondStartShowsTheHiddenWindowAgainAndIsFinished) {
    const fs::path inbox = root_ / "project-open";
    auto link = own_inbox(inbox);
    ASSERT_TRUE(succeeded(link));

    auto waiting = [&] {
        auto names = project_open::list_project_requests(inbox);
        return names ? names->size() : 1;
    };
    bool hidden = false;
    bool seen_hidden = false;
    bool shown_again = false;
    const AuthWorkerStarter no_worker = []() -> platform::Result<AuthWorkerHandle> {
        return platform::fail("Resource temporarily unavailable (os error 11)");
    };
    auto ran = shell::run_window(
        shell::hub_window_options(),
        [&](CreationContext& context) {
            auto made = std::make_unique<DesktopApp>(context, no_worker);
            made->state.project_open = std::move(*link);
            return made;
        },
        [&](std::uint64_t frame) {
            GLFWwindow* window = glfwGetCurrentContext();
            const bool visible = glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0;
            if (!hidden) {
                glfwHideWindow(window);
                hidden = true;
                // Seen here: a slow frame may take the request in before the next look.
                seen_hidden = glfwGetWindowAttrib(window, GLFW_VISIBLE) == 0;
                EXPECT_TRUE(succeeded(project_open::submit_project_request(
                    inbox, project_open::SubmitAction{project_open::SubmitAction::Focus{}})));
                return true;
            }
            seen_hidden = seen_hidden || !visible;
            shown_again = shown_again || (seen_hidden && visible);
            // About one repaint a second while idle: a minute at most.
            return !(shown_again && waiting() == 0) && frame < 60;
        });
    ASSERT_TRUE(succeeded(ran));
    EXPECT_TRUE(seen_hidden);
    EXPECT_TRUE(shown_again);
    EXPECT_EQ(waiting(), 0U) << "the request is finished";
}

}  // namespace
}  // namespace shell_test
