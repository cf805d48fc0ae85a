// The running app job's row drawn in a toolkit context without a window:
// which of its parts show for a stage and a known or unknown total.
#include "pages/catalog/channel_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "app/desktop_state.h"
#include "draw/hub_text.h"
#include "pages/catalog/catalog_facts.h"
#include "pages/cloud/testing/headless_page.h"

namespace catalog {
namespace {

// Each case draws the row on a fresh page and searches the recorded glyphs. The title must be
// found once in every case, so a missing figure or button cannot pass merely because the row was
// not drawn at all.
TEST(AppJobRow, TheFiguresAndTheCancelButtonShowOnlyWhileDownloadingAKnownTotal) {
    struct Case {
        const char* name;
        std::string_view stage;
        std::uint64_t total;
        bool figures_and_cancel;
    };
    // With 1048576 bytes done of 3145728, the first case is a third of the way. The other two
    // change one condition each: the total becomes 0, or the stage is another text while the total
    // stays known.
    const Case cases[] = {
        {"downloading, total known", app::stage_downloading, 3145728, true},
        {"downloading, total not yet known", app::stage_downloading, 0, false},
        {"past the download", "กำลังติดตั้ง", 3145728, false},
    };
    const packages::AppState state = packages::initial_app_states()[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_testing::HeadlessPage page(1.0f, ImVec2(1280, 850));
        const std::string figures = progress_row_figures(1048576, c.total);
        // Texts have to be registered before the frames run. For an unregistered text find()
        // returns nothing, and the cases that expect zero hits would then pass without checking
        // anything.
        page.look_for(figures, draw::fonts::body);
        page.look_for(cancel_row_download_label, draw::fonts::button);
        page.look_for(std::string(state.descriptor.display_name) + " · " + std::string(c.stage), draw::fonts::body);
        platform::CancelFlag cancel;
        const auto row = [&] { draw_app_download_progress(page.text(), state, c.stage, 1048576, c.total, cancel); };
        page.frames(row);
        EXPECT_EQ(page.find(std::string(state.descriptor.display_name) + " · " + std::string(c.stage),
                            draw::fonts::body)
                      .size(),
                  1u);
        EXPECT_EQ(page.find(figures, draw::fonts::body).size(), c.figures_and_cancel ? 1u : 0u);
        const auto button = page.find(cancel_row_download_label, draw::fonts::button);
        // ASSERT rather than EXPECT, because button[0] is read below and a missing button has to
        // end the test first.
        ASSERT_EQ(button.size(), c.figures_and_cancel ? 1u : 0u);
        if (button.empty()) continue;
        page.click(button[0].centre(), row);
        EXPECT_TRUE(cancel.raised());
    }
}

}  // namespace
}  // namespace catalog
