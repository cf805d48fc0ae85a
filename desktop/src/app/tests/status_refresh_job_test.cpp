/*
 * Checks when a status refresh starts and which of its results may still change the application
 * state. Thread bodies are captured instead of run, so a test decides when a refresh finishes and
 * what has changed by then. One fixture looks at starts, awaited results and the channel
 * generation; the other also runs captured bodies and drains their events into the state. Bodies
 * are picked by their order of starting, so an added or removed refresh shifts the indexes used
 * later in a test.
 */
#include "app/status_refresh_job.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_event_apply.h"
#include "logic_hub.h"
#include "packages/tests/release_service_fixture.h"

namespace {

using packages::ReleaseChannel;
using app_test::Hub;

const native_auth::Account account_a{"employee-a", "Anong"};
const native_auth::Account account_b{"employee-b", "Boonmee"};

// Job threads that the test runs itself, when it chooses, or that fail.
class Threads {
public:
    // Replaces the starter that Hub installed. The callback keeps this object's address, so the
    // object must stay in place while the state may still start jobs.
    explicit Threads(app::DesktopState& hub) {
        hub.job_thread_starter = [this](std::function<void()> body) -> platform::Status<> {
            // Counted before the failure check, so a refused start shows as an attempt too.
            ++starts_;
            if (failure_) return platform::fail(*failure_);
            bodies_.push_back(std::move(body));
            return {};
        };
        hub.employee_session_check = []() -> platform::Status<std::string> { return {}; };
    }
    void fail_with(std::string text) { failure_ = std::move(text); }
    void start_normally() { failure_.reset(); }
    int starts() const { return starts_; }
    // Runs the body of the n-th thread started (from 0) to its end.
    void run(std::size_t n) { bodies_.at(n)(); }

private:
    int starts_ = 0;
    std::optional<std::string> failure_;
    // Holds successful starts only: one failure followed by one success gives starts_ 2 but a
    // single body, at index 0.
    std::vector<std::function<void()>> bodies_;
};

class RefreshStart : public ::testing::Test {
protected:
    // Declared before threads_, because members are built in order and Threads changes the hub's
    // state in its constructor.
    Hub hub_;
    Threads threads_{hub_.state()};
};

TEST_F(RefreshStart, OnlyWhenSignedInAndNoResultsAreAwaited) {
    app::start_status_refresh(hub_.state());
    EXPECT_EQ(threads_.starts(), 0) << "signed out";
    EXPECT_EQ(hub_.state().pending_status_results, 0u);

    hub_.signed_in_at_start(account_a);
    EXPECT_EQ(threads_.starts(), 1) << "the sign-in's refresh";
    EXPECT_EQ(hub_.state().pending_status_results, 16u);
    // No body has run, so neither a direct call nor a repaint may start a second thread.
    app::start_status_refresh(hub_.state());
    hub_.repaint();
    EXPECT_EQ(threads_.starts(), 1) << "sixteen results still awaited";
}

TEST_F(RefreshStart, AThreadThatCannotStartLeavesNothingAwaited) {
    threads_.fail_with("Resource temporarily unavailable (os error 11)");
    hub_.signed_in_at_start(account_a);
    EXPECT_EQ(threads_.starts(), 1);
    // Had the count stayed at 16, the refresh at the end of this test would be held off by results
    // that can never arrive.
    EXPECT_EQ(hub_.state().pending_status_results, 0u);
    EXPECT_EQ(hub_.state().notice,
              "เริ่มตรวจสอบสถานะแอปไม่สำเร็จ · Resource temporarily unavailable (os error 11)");
    hub_.repaint();
    EXPECT_EQ(threads_.starts(), 1) << "not retried on every repaint";

    threads_.start_normally();
    app::start_status_refresh(hub_.state());  // as the update-check button does
    EXPECT_EQ(threads_.starts(), 2) << "the next refresh runs";
    EXPECT_EQ(hub_.state().pending_status_results, 16u);
}

TEST_F(RefreshStart, ChannelChoices) {
    app::DesktopState& hub = hub_.state();
    app::set_release_channel(hub, ReleaseChannel::EmployeeTest);
    EXPECT_EQ(hub.release_generation, 0u) << "signed out";
    EXPECT_FALSE(hub.channel_chosen);

    hub_.signed_in_at_start(account_a);
    hub.apps[3].release_error = "old error";
    // Stands for a refresh partly done. Five awaited results would hold off a plain start, yet the
    // channel change must begin again with 16.
    hub.pending_status_results = 5;
    app::set_release_channel(hub, ReleaseChannel::EmployeeTest);
    EXPECT_EQ(hub.release_channel, ReleaseChannel::EmployeeTest);
    EXPECT_TRUE(hub.channel_chosen);
    EXPECT_TRUE(hub.was_signed_in);
    EXPECT_EQ(hub.release_generation, 1u);
    EXPECT_FALSE(hub.apps[3].release_error) << "the release state was cleared";
    EXPECT_TRUE(hub.status_refresh_started);
    EXPECT_EQ(hub.pending_status_results, 16u) << "a new refresh in place of the old one";
    EXPECT_EQ(threads_.starts(), 2) << "the sign-in's refresh and the channel's";

    app::set_release_channel(hub, ReleaseChannel::EmployeeTest);
    EXPECT_EQ(hub.release_generation, 1u) << "the channel already chosen";

    hub.app_job = app::AppJob{"kelto", "กำลังติดตั้ง"};
    app::set_release_channel(hub, ReleaseChannel::Stable);
    app::choose_automatic_channel(hub);
    EXPECT_EQ(hub.release_generation, 1u) << "an app job runs";
    hub.app_job.reset();

    app::choose_automatic_channel(hub);
    EXPECT_EQ(hub.release_channel, ReleaseChannel::Stable);
    EXPECT_FALSE(hub.channel_chosen);
    EXPECT_EQ(hub.release_generation, 2u);
    EXPECT_EQ(threads_.starts(), 3);
    app::choose_automatic_channel(hub);
    EXPECT_EQ(hub.release_generation, 2u) << "already automatic";

    // The channel is Stable before and after; only channel_chosen goes from false to true, and
    // that alone moves the generation from 2 to 3.
    app::set_release_channel(hub, ReleaseChannel::Stable);
    EXPECT_TRUE(hub.channel_chosen) << "stable chosen explicitly is a change";
    EXPECT_EQ(hub.release_generation, 3u);
}

// Real refresh threads' bodies against the stand-in release service and
// fixture installs, run when the test chooses, so that their results meet
// a state that has moved on.
class RefreshResults : public packages_test::ReleaseServiceFixture {
protected:
    // The installs are planted before the sign-in, whose repaint starts thread 0. Its body lands
    // in threads_, which as a member is already built when SetUp runs.
    void SetUp() override {
        ReleaseServiceFixture::SetUp();
        plant_exe(per_user_exe(app("kelto")), "Savoli Kelto", "1.0.0");
        plant_exe(per_user_exe(app("ravik")), "Savoli Ravik", "1.1.0");
        hub_.signed_in_at_start(account_a);
    }

    // Puts a row's release state into one comparable string, such as "employee-test 1.2.0";
    // without a release it gives the row's error, or "none".
    std::string release_of(std::size_t row) {
        const packages::AppState& state = hub_.state().apps[row];
        if (state.release) return (state.release->channel == ReleaseChannel::Stable ? "stable " : "employee-test ") + state.release->version;
        return state.release_error.value_or("none");
    }

    Hub hub_;
    Threads threads_{hub_.state()};
};

TEST_F(RefreshResults, OnlyTheCurrentRefreshChangesTheCatalog) {
    app::DesktopState& hub = hub_.state();
    // Thread 0 is the sign-in's refresh: automatic, generation 0.
    app::set_release_channel(hub, ReleaseChannel::EmployeeTest);  // thread 1: generation 1
    hub.install_counts["kelto"] = 1;  // an install of kelto finished after thread 1 took its copy
    ASSERT_EQ(threads_.starts(), 2);

    threads_.run(1);
    app::drain_app_events(hub);
    EXPECT_EQ(hub.pending_status_results, 0u);
    for (std::size_t row = 0; row < 16; ++row) EXPECT_EQ(release_of(row), "employee-test 1.2.0") << row;
    // The raised install count outdates only what was detected on disk; the loop above shows that
    // row 0 still took its release from the same refresh.
    EXPECT_FALSE(hub.apps[0].installed) << "kelto's older detection is dropped";
    ASSERT_TRUE(hub.apps[1].installed);
    EXPECT_EQ(hub.apps[1].installed->version, "1.1.0");

    threads_.run(0);  // the automatic refresh of the older generation ends late
    app::drain_app_events(hub);
    for (std::size_t row = 0; row < 16; ++row) EXPECT_EQ(release_of(row), "employee-test 1.2.0") << row;
    EXPECT_EQ(hub.pending_status_results, 0u) << "the stale results counted for nothing";

    app::start_status_refresh(hub);  // thread 2: same generation, account a
    hub_.worker_sends(0, auth::auth_event::SignedIn{account_b});
    hub_.repaint();
    // Emptied by hand, so an install found here afterwards could only have come from thread 2,
    // which started after the install count was raised and differs in its account alone.
    hub.apps[0].installed.reset();
    threads_.run(2);
    app::drain_app_events(hub);
    EXPECT_FALSE(hub.apps[0].installed) << "results for another account";
    EXPECT_EQ(hub.pending_status_results, 16u);
}

}  // namespace
