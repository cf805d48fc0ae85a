/*
 * Draws one app's details as a column: icon and version chip, name, description, then either the
 * running job or the action buttons, then the release notes and a status error. The facts are
 * worked out before the call, and clicks act on the shared hub.state by starting a job or setting
 * a notice. The chip is right-aligned, so its width is computed before it is drawn, and both steps
 * must pick the same text and font. FlowRow lays out the buttons, links and notes below, and each
 * item has to announce its width first.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/app_jobs.h"
#include "app/app_logic.h"
#include "app/page_view.h"
#include "draw/layout.h"
#include "draw/widgets.h"
#include "packages/versions.h"
#include "pages/catalog/app_card.h"
#include "pages/catalog/catalog_widgets.h"
#include "platform/environment.h"
#include "platform/native_path.h"
#include "platform/process.h"

namespace catalog {
namespace {

constexpr text::FontKey name_font{text::Family::Display, 22};
constexpr text::FontKey note_font{text::Family::Proportional, 13};
constexpr text::FontKey version_font{text::Family::Proportional, 12};
constexpr float icon_size = 68;

// Items of a row that wraps: each goes on the line before unless it no longer fits.
class FlowRow {
public:
    explicit FlowRow(const draw::HubText& text) : text_(text) {}
    // Call this just before each item, with its width in pixels. SameLine has to come first,
    // because the room left can only be measured from the end of the previous item; with 50 pixels
    // left, an item of 76 drops to the next line. The first item skips this, or it would attach to
    // whatever was drawn before the row.
    void next(float width_pixels) {
        if (!first_) {
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < width_pixels) ImGui::NewLine();
        }
        first_ = false;
    }
    // Gives next() a button's width before the button exists: the label plus the frame padding on
    // both sides, but at least 76 points. At scale 1 with padding 8, a 40 pixel label counts as 76
    // and a 90 pixel label as 106.
    float button_width(std::string_view label) const {
        return std::max(text_.pt(76), text_.measure(label, draw::fonts::button).x + ImGui::GetStyle().FramePadding.x * 2);
    }

private:
    // Held by reference, so the row must not outlive the text object.
    const draw::HubText& text_;
    bool first_ = true;
};

// Measures with the same font it draws with, so the wrap decision fits the label. A failed open
// leaves its message in hub.state.notice; a successful one doesn't touch the notice.
void page_link(const app::PageView& hub, const packages::AppDescriptor& descriptor, FlowRow& row) {
    const PageLink link_to = app_page_link(descriptor);
    row.next(hub.hub_text.measure(link_to.label, draw::fonts::body).x);
    if (link(hub.hub_text, link_to.label, draw::fonts::body, draw::colors::secondary_text)) {
        if (auto opened = open_app_page(link_to.address); !opened) hub.state.notice = opened.error().message;
    }
}

// Reads app_job without a check, so call it only while a job exists. The bar waits for a known
// total; 50 of 200 bytes then fills a quarter and reads "25%".
void job_row(const app::PageView& hub) {
    const draw::HubText& text = hub.hub_text;
    spinner(text);
    ImGui::SameLine();
    text.text(hub.state.app_job->stage, draw::fonts::body, draw::colors::primary_text);
    if (hub.state.app_job_total != 0) {
        progress_bar(progress_fraction(hub.state.app_job_bytes, hub.state.app_job_total), 0,
                     progress_percent_text(hub.state.app_job_bytes, hub.state.app_job_total), text);
    }
}

// Must follow the same cases as draw_version_chip: the category is bare text, while a badge sits
// in a chip 12 points wider than its text. If the two drift apart, the chip no longer ends at the
// right edge.
float version_chip_width(const draw::HubText& text, const packages::AppDescriptor& descriptor,
                         const std::optional<packages::InstalledApp>& installed, const AppCardFacts& facts) {
    if (!installed && !facts.in_development) {
        return text.measure(packages::category_chip_text(descriptor.category), note_font).x;
    }
    return text.measure(facts.badge_text, draw::fonts::chip).x + text.pt(12);
}

}  // namespace

// Starts rundll32 by its full path under the system directory, so no search path decides which
// program runs. Without an absolute root it fails before starting anything. The returned status is
// that of starting the process and says nothing about whether the page loaded.
platform::Status<> open_app_page(std::string_view address) {
    const auto root = platform::system_root();
    if (!root || !platform::is_absolute_path(*root)) return platform::fail("Windows system directory unavailable");
    return platform::start_detached({.program = *root / "System32" / "rundll32.exe",
                                     .arguments = {"url.dll,FileProtocolHandler", std::string(address)},
                                     .environment = {}});
}

void draw_version_chip(const app::PageView& hub, const packages::AppDescriptor& descriptor,
                       const std::optional<packages::InstalledApp>& installed, const AppCardFacts& facts) {
    const draw::HubText& text = hub.hub_text;
    if (!installed && facts.in_development) {
        draw::draw_status_chip(text, facts.badge_text, false);
    } else if (!installed) {
        text.text(packages::category_chip_text(descriptor.category), note_font, draw::colors::secondary_text);
    } else {
        // Repeats the test of installed_copy_is_current, so change both together. A copy that
        // supports sign-in but has a newer release keeps the installed badge text, yet loses the
        // current style.
        const bool current = !installed->named_by_label &&
                             packages::supports_employee_auth(descriptor.id, installed->version) &&
                             !facts.update_available;
        draw::draw_status_chip(text, facts.badge_text, current);
    }
}

// There are three rows: install and link when a release exists; link and perhaps a note when there
// is none; open, update, version and team note for an installed copy. Install and update both go
// through start_app_install.
void draw_app_actions(const app::PageView& hub, const packages::AppDescriptor& descriptor,
                      const std::optional<packages::InstalledApp>& installed, const AppCardFacts& facts) {
    const draw::HubText& text = hub.hub_text;
    // hub.state has room for one job, so a job of any app holds back the buttons here.
    const bool no_job = !hub.state.app_job.has_value();
    FlowRow row(text);
    if (!installed && facts.release_available) {
        row.next(row.button_width(install_label));
        if (draw::styled_button(install_label, true).place(text, no_job)) app::start_app_install(hub.state, descriptor);
        page_link(hub, descriptor, row);
    } else if (!installed) {
        page_link(hub, descriptor, row);
        // While status results are pending a release may still turn up, so the note waits for the
        // count to reach 0.
        if (!facts.in_development && hub.state.pending_status_results == 0) {
            row.next(text.measure(not_downloadable_note, note_font).x);
            text.text(not_downloadable_note, note_font, draw::colors::secondary_text);
        }
    } else {
        const bool may_open = app::is_signed_in(hub.state) && no_job &&
                              packages::supports_employee_auth(descriptor.id, installed->version);
        row.next(row.button_width(open_label));
        // Open and update never both get the true style: it goes to update when there is one,
        // otherwise to open.
        if (draw::styled_button(open_label, !facts.update_available).place(text, may_open)) {
            // The parameter refers to the caller's data; the copy keeps its value even if the
            // launch changes what that reference points to.
            const packages::InstalledApp copy = *installed;
            app::start_app_launch(hub.state, descriptor, copy);
        }
        if (facts.update_available) {
            row.next(row.button_width(update_label));
            if (draw::styled_button(update_label, true).place(text, no_job)) app::start_app_install(hub.state, descriptor);
        }
        const std::string version = "v" + installed->version;
        row.next(text.measure(version, version_font).x);
        text.text(version, version_font, draw::colors::secondary_text);
        if (facts.team_build_installed) {
            row.next(text.measure(installed_team_note, draw::fonts::body).x);
            text.text(installed_team_note, draw::fonts::body, draw::colors::accent);
        }
    }
}

// card_width is in points. state_index must be a valid position in hub.state.apps, as it is used
// without a bounds check.
void draw_app_details(const app::PageView& hub, const packages::AppDescriptor& descriptor,
                      const std::optional<packages::InstalledApp>& installed,
                      const std::optional<packages::VerifiedRelease>& release, std::size_t state_index,
                      const AppCardFacts& facts, float card_width) {
    const draw::HubText& text = hub.hub_text;
    // Takes 32 points off the card but never goes below 160: a 400 point card gives 368, a 150
    // point card gives 160.
    const float body_width = text.pt(std::max(card_width - 32.0f, 160.0f));
    const float left = ImGui::GetCursorPosX();

    // Header row: the icon, the chip at the right end.
    const float row_top = ImGui::GetCursorPosY();
    if (const auto icon = hub.images.find(std::string(descriptor.id)); icon != hub.images.end()) {
        ImGui::Image(icon->second.texture_id(), text.pt(icon_size, icon_size));
        ImGui::SameLine();
    }
    ImGui::SetCursorPos(ImVec2(left + body_width - version_chip_width(text, descriptor, installed, facts), row_top));
    ImGui::BeginGroup();
    draw_version_chip(hub, descriptor, installed, facts);
    ImGui::EndGroup();
    // The cursor now reflects only the chip, so the icon's height is added by hand and the lower
    // of the two ends wins. At scale 1 with row_top 100 and spacing 4, the name starts at 172 or
    // below. The space is kept even when no icon was found.
    ImGui::SetCursorPos(ImVec2(left, std::max(ImGui::GetCursorPosY(), row_top + text.pt(icon_size) +
                                                                          ImGui::GetStyle().ItemSpacing.y)));
    draw::add_space(text, 2);

    text.text(card_name(descriptor.display_name), name_font, draw::colors::primary_text);
    text.text(descriptor.description, draw::fonts::body, draw::colors::secondary_text, draw::Wrap::AtContentEdge);
    draw::add_space(text, 2);

    // Only the app that owns the job swaps its buttons for the job row; the others keep theirs,
    // held back by no_job.
    if (hub.state.app_job && hub.state.app_job->app_id == descriptor.id) {
        job_row(hub);
    } else {
        draw_app_actions(hub, descriptor, installed, facts);
    }

    if (release) {
        if (release->channel == packages::ReleaseChannel::EmployeeTest)
            text.text(release_team_note, draw::fonts::body, draw::colors::accent, draw::Wrap::AtContentEdge);
        if (!release->changelog.empty()) {
            draw::add_space(text, 6);
            if (collapsible(text, whats_new_title, "##savoli-whats-new"))
                text.text(release->changelog, draw::fonts::body, draw::colors::primary_text, draw::Wrap::AtContentEdge);
        }
    }
    const packages::AppState& state = hub.state.apps[state_index];
    // The error is checked first, so without one not even the header appears. It doesn't depend on
    // release: both can show.
    if (state.release_error && collapsible(text, status_details_title, "##savoli-status-details")) {
        text.text(*state.release_error, draw::fonts::body, draw::colors::primary_text, draw::Wrap::AtContentEdge);
    }
}

}  // namespace catalog
