/*
 * Draws what the assistant knows about its workspace, either as a scrolling boxed pane or as a
 * compact strip that wraps. Both forms read the same AssistantPanel and let the user change its
 * target, and they draw the target chooser before the texts that depend on the target, so a new
 * choice shows in those texts at once. The snapshot is optional, and each form has its own way of
 * doing without one. Task shortcuts only fill the composer and ask for its focus; sending is left
 * to the user. Constants and gaps are in points and turned into pixels through HubText, while
 * measured widths are already pixels.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/assistant/workspace_pane.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "assistant/starters.h"
#include "assistant/workspace_text.h"
#include "draw/hub_text.h"
#include "draw/layout.h"
#include "draw/widgets.h"
#include "pages/assistant/page_gap.h"
#include "pages/assistant/starters_view.h"

namespace assistant {

namespace {

using draw::Color;
using draw::HubText;

// In points, like the other sizes here; a wider pane does not widen the text column beyond this.
constexpr float kContentMaxWidth = 210;
constexpr float kStarterMinHeight = 34;
constexpr float kSelectorWidth = 190;  // the target chooser's own width
constexpr float kStarterRounding = 7;
constexpr Color kBright = draw::colors::primary_text;
constexpr Color kMuted = draw::colors::secondary_text;
constexpr Color kAccent = draw::colors::accent;
constexpr Color kBoxFill = draw::colors::panel_background;
constexpr Color kBoxStroke = draw::colors::outline;
constexpr Color kStarterFill = draw::colors::inactive_fill;

constexpr text::FontKey strong(float size) { return {text::Family::Display, size}; }
constexpr text::FontKey plain(float size) { return {text::Family::Proportional, size}; }

// Keeps a row of items on one line while they fit, and starts a new line otherwise.
class WrappingRow {
public:
    // Keeps a reference to the text object, so a row must not outlive it.
    explicit WrappingRow(const HubText& text) : text_(text) {}
    // Before an item `width` pixels wide, `gap` points after the previous one.
    void next(float width, float gap) {
        // The first item has nothing to share a line with, so its width and gap are ignored and
        // the cursor stays where it is.
        if (first_) {
            first_ = false;
            return;
        }
        const float right = ImGui::GetCurrentWindow()->WorkRect.Max.x;
        ImGui::SameLine(0, text_.pt(gap));
        // SameLine has already moved the cursor to where the item would start. With the cursor at
        // 60 and the right edge at 240, an item 190 wide would end at 250, so it goes to a new
        // line; one 180 wide ends at 240 and stays.
        if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
    }

private:
    const HubText& text_;
    bool first_ = true;
};

// Each optional line brings its own gap, so a missing chip or count leaves no empty space behind.
void snapshot_details(const HubText& text, bool english, const ContextSnapshot& snapshot) {
    text.text(snapshot_app_line(snapshot), plain(10), kMuted, draw::Wrap::AtContentEdge);
    if (const auto chip = snapshot_dirty_chip(snapshot, english, SnapshotPlace::Pane)) {
        gap(text, 6);
        // Only a definite Yes sets the flag; a chip for another state is drawn without it.
        draw::draw_status_chip(text, *chip, snapshot.dirty == Tristate::Yes);
    }
    if (const auto count = snapshot_count_line(snapshot, english)) {
        gap(text, 5);
        text.text(*count, plain(11), kMuted);
    }
    gap(text, 5);
    text.text(workspace_texts(english).captured_note, plain(10), kMuted, draw::Wrap::AtContentEdge);
}

void snapshot_section(const HubText& text, bool english, const AssistantPanel& panel) {
    const WorkspaceTexts& words = workspace_texts(english);
    text.text(words.snapshot_caption, strong(10), kMuted);
    gap(text, 7);
    // The lines after this block dereference the snapshot, so the hint for a missing one has to
    // return here.
    if (!panel.snapshot) {
        text.text(words.no_snapshot, plain(12), kBright, draw::Wrap::AtContentEdge);
        text.text(words.no_snapshot_hint, plain(11), kMuted, draw::Wrap::AtContentEdge);
        return;
    }
    text.text(pane_document_line(*panel.snapshot, english), plain(13), kBright, draw::Wrap::AtContentEdge);
    snapshot_details(text, english, *panel.snapshot);
}

}  // namespace

// An invisible button takes the input and reserves the space, then the box and title are painted
// over its rectangle. The button comes first because the outline's colour depends on whether it is
// hovered. It fills the available width, so the caller sets the width through the surrounding
// region.
bool draw_task_shortcut(const HubText& text, const Starter& starter, bool enabled, int index) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 padding = text.pt(10, 8);
    const float title_height = text.measure(starter.title, plain(12)).y;
    // At scale 1 a title 14 pixels high needs 14 + 16 = 30, so the minimum of 34 applies; one 20
    // high needs 36 and makes the box grow.
    const float height = std::max(text.pt(kStarterMinHeight), title_height + padding.y * 2.0f);
    // The shortcuts share one button name, so `index` must differ between those in the same window
    // or their ids would collide.
    ImGui::PushID(index);
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton("savoli-workspace-starter", ImVec2(width, height));
    const bool hovered = enabled && ImGui::IsItemHovered();
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    // Still the button's rectangle, as no other item has been submitted since; drawing through the
    // list below adds none.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float rounding = text.pt(kStarterRounding);
    list.AddRectFilled(min, max, draw::to_u32(kStarterFill), rounding);
    list.AddRect(min, max, draw::to_u32(hovered ? kAccent : kBoxStroke), rounding, 0, text.pt(1));
    // Centred by height: a title 14 pixels high in a box of 34 starts 10 below the top.
    text.draw(list, ImVec2(min.x + padding.x, min.y + (height - title_height) * 0.5f), starter.title, plain(12),
              enabled ? kBright : kMuted);
    return clicked && enabled;
}

namespace {

void starter_section(const HubText& text, bool english, AssistantPanel& panel) {
    text.text(workspace_texts(english).starters_caption, strong(11), kMuted);
    gap(text, 8);
    int index = 0;
    for (const Starter& starter : conversation_starters(panel.target, english)) {
        // While a request is running the shortcuts keep their places but are greyed and cannot
        // overwrite the composer.
        if (draw_task_shortcut(text, starter, !panel.busy, index++)) {
            panel.composer = std::string(starter.prompt);
            panel.focus_composer = true;  // nothing is sent
        }
        gap(text, 5);
    }
}

// Both gaps are in points, the first above the line and the second below it.
void section_break(const HubText& text, float before, float after) {
    gap(text, before);
    draw::separator_line();
    gap(text, after);
}

}  // namespace

void draw_workspace_scroll(const HubText& text, AssistantPanel& panel, float width, float height) {
    const bool english = panel.english;
    // Pushed before BeginChild, which paints the child's background, so that only the box inside
    // shows a fill.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("savoli-workspace-pane", ImVec2(width, height), false)) {
        draw::BoxLook look;
        look.margin = ImVec2(16, 16);
        look.fill = kBoxFill;
        look.stroke = kBoxStroke;
        look.rounding = 12;
        // Pixels are divided by the scale to get points, and 32 is the 16 point margin on both
        // sides. A region 300 pixels wide at scale 1.5 gives 200 - 32 = 168; one 400 wide at scale
        // 1 gives 368, which is cut to 210. The lower bound of 1 keeps a very narrow pane from
        // asking for a negative width.
        const float inner = ImGui::GetContentRegionAvail().x / text.scale() - 32;
        look.content_width = std::clamp(inner, 1.0f, kContentMaxWidth);
        // Must stay a named object: it spans the pane's drawing and ends with this block, before
        // EndChild.
        const draw::Box box(text, look);
        draw_workspace_pane(text, english, panel);
    }
    // Outside the condition, because EndChild has to be called even when BeginChild returns false.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void draw_workspace_pane(const HubText& text, bool english, AssistantPanel& panel) {
    const WorkspaceTexts& words = workspace_texts(english);
    text.text(words.pane_caption, strong(11), kMuted);
    gap(text, 10);
    draw_target_choice(text, panel);  // the page notices a change after drawing
    gap(text, 12);
    // Read after the chooser, which may have just changed the target.
    text.text(workspace_target_title(panel.target, english), strong(14), kBright, draw::Wrap::AtContentEdge);
    gap(text, 5);
    text.text(workspace_target_explanation(panel.target, english), plain(12), kMuted, draw::Wrap::AtContentEdge);
    section_break(text, 14, 12);
    snapshot_section(text, english, panel);
    if (const auto note = workspace_commands_note(panel.target, english)) {
        gap(text, 8);
        text.text(*note, plain(10), kMuted, draw::Wrap::AtContentEdge);
    }
    // With an empty transcript the separator is left out together with the shortcuts, so two lines
    // never follow each other.
    if (!panel.transcript.empty()) {
        section_break(text, 14, 12);
        starter_section(text, english, panel);
    }
    section_break(text, 12, 12);
    text.text(words.service_caption, strong(10), kAccent);
    gap(text, 5);
    text.text(words.online_note, plain(11), kMuted, draw::Wrap::AtContentEdge);
}

void draw_compact_snapshot(const HubText& text, bool english, AssistantPanel& panel) {
    const WorkspaceTexts& words = workspace_texts(english);
    {
        WrappingRow row(text);
        row.next(text.measure(words.strip_caption, plain(12)).x, 0);
        text.text(words.strip_caption, plain(12), kMuted);
        // The chooser is not measured; its fixed width decides whether it still fits beside the
        // caption.
        row.next(text.pt(kSelectorWidth), 8);
        draw_target_choice(text, panel);
        const std::string_view title = workspace_target_title(panel.target, english);
        row.next(text.measure(title, plain(11)).x, 6);
        text.text(title, plain(11), kMuted);
    }
    // Without a snapshot the strip ends after the chooser's row, with no hint in its place.
    if (!panel.snapshot) return;
    const ContextSnapshot& snapshot = *panel.snapshot;
    gap(text, 5);
    text.text(compact_snapshot_line(snapshot, english), plain(11), kMuted, draw::Wrap::AtContentEdge);
    // A fresh row, so its first item starts below the snapshot line instead of trying to join it.
    WrappingRow chips(text);
    if (const auto chip = snapshot_dirty_chip(snapshot, english, SnapshotPlace::Strip)) {
        // The chip is wider than its text, so 12 points are added to the measured width before
        // testing the fit.
        chips.next(text.measure(*chip, plain(11)).x + text.pt(12), 0);
        draw::draw_status_chip(text, *chip, snapshot.dirty == Tristate::Yes);
    }
    if (const auto count = snapshot_count_line(snapshot, english)) {
        // When there is no chip the count is the row's first item, and the gap of 8 is ignored.
        chips.next(text.measure(*count, plain(11)).x, 8);
        text.text(*count, plain(11), kMuted);
    }
}

}  // namespace assistant
