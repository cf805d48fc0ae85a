// The navigation's width and counts, without a window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hub/main_panels.h"
#include "packages/app_state.h"

namespace shell {
namespace {

using app::Page;

// The counts come from one list of app states in which five apps get an installed copy and four of
// those a verified release, each pair set up as a different version case. Pages that carry no
// number answer nullopt, which is distinct from a count of zero.
TEST(Navigation, WidthAndCounts) {
    // The width steps up between these two values: 959 still gives 166, and 960 is the first to
    // give 190.
    EXPECT_EQ(navigation_width(959), 166);
    EXPECT_EQ(navigation_width(960), 190);

    auto apps = packages::initial_app_states();
    const auto installed = [](std::string version, bool named_by_label) {
        packages::InstalledApp app;
        app.version = std::move(version);
        app.named_by_label = named_by_label;
        return app;
    };
    const auto release = [](std::string version) {
        packages::VerifiedRelease r;
        r.version = std::move(version);
        return r;
    };
    apps[0].installed = installed("1.0.0", false);
    apps[0].release = release("1.1.0");  // newer: an update
    apps[1].installed = installed("1.0.0", true);
    apps[1].release = release("1.0.0");  // named by its label: an update
    apps[2].installed = installed("1.0.0", false);  // no verified release: none
    apps[3].installed = installed("2.0.0", false);
    apps[3].release = release("1.0.0");  // older: none
    apps[4].installed = installed("1.0.0", false);
    apps[4].release = release("not a version");  // cannot be compared: none
    // Both pages count the whole list, installed or not.
    EXPECT_EQ(nav_count(Page::Home, apps), 16U);
    EXPECT_EQ(nav_count(Page::AllApps, apps), 16U);
    EXPECT_EQ(nav_count(Page::Installed, apps), 5U);
    EXPECT_EQ(nav_count(Page::Updates, apps), 2U);
    EXPECT_EQ(nav_count(Page::MyCloud, apps), std::nullopt);
    EXPECT_EQ(nav_count(Page::Assistant, apps), std::nullopt);
    // With nothing installed the count is 0, not nullopt.
    EXPECT_EQ(nav_count(Page::Updates, packages::initial_app_states()), 0U);
}

}  // namespace
}  // namespace shell
