/*
 * Draws one repaint of the assistant page and applies what the user changed in it. The
 * AssistantPanel in the hub's state is shared by every step: it is first matched to the signed-in
 * account and fed the worker's events, then the header, the strip on a narrow page and the columns
 * are drawn from it. A New chat press is carried out between the header and the columns, and a
 * change of target after the columns, so neither reset runs while the part that asked for it is
 * still being drawn.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/assistant/assistant_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "app/app_logic.h"
#include "app/page_view.h"
#include "assistant/page_state.h"
#include "assistant/page_text.h"
#include "assistant/request_control.h"
#include "draw/layout.h"
#include "draw/widgets.h"
#include "pages/assistant/chat_column.h"
#include "pages/assistant/page_gap.h"
#include "pages/assistant/workspace_pane.h"

namespace assistant {

namespace {

using draw::HubText;

constexpr text::FontKey kTitleFont{text::Family::Display, 23};
constexpr text::FontKey kSubtitleFont{text::Family::Proportional, 13};
constexpr float kChoiceGap = 9;
constexpr float kHeaderGap = 17;
constexpr float kStripGap = 12;

constexpr TextPair kTitle{"Savoli Assistant", "ผู้ช่วย Savoli"};
constexpr TextPair kSubtitle{"From an idea to the work in front of you", "จากไอเดีย สู่สิ่งที่คุณกำลังสร้าง"};
constexpr TextPair kNewChat{"New chat", "แชตใหม่"};

// A chip's or button's width for its label in "Savoli Display" 14, in pixels.
float control_width(const HubText& text, std::string_view label, float padding, float min_width) {
    // The padding arrives in pixels but the minimum in points, so only the minimum is scaled. At
    // scale 1, a 30-pixel label with 10 of padding needs 50 and is widened to a minimum of 60.
    return std::max(text.pt(min_width), text.measure(label, draw::fonts::button).x + padding * 2.0f);
}

void draw_compact_strip(const HubText& text, AssistantPanel& panel) {
    draw::BoxLook look;
    look.margin = ImVec2(12, 9);
    look.fill = draw::colors::panel_background;
    look.stroke = draw::colors::outline;
    look.rounding = 10;
    // The look takes points, so the pixel width is divided by the scale, and the two 12-point side
    // margins come off: 600 pixels at scale 1.5 are 400 points and leave 376. The floor of 1 keeps
    // the width positive on a tiny page.
    look.content_width = std::max(1.0f, ImGui::GetContentRegionAvail().x / text.scale() - 24);  // across the page
    const draw::Box box(text, look);
    draw_compact_snapshot(text, panel.english, panel);
}

}  // namespace

void draw_assistant_columns(const HubText& text, AssistantPanel& panel, const AssistantColumns& columns,
                            const RepaintRequest& repaint) {
    const ImGuiWindowFlags still = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    // Stays pushed over the nested children as well, so they show the page behind them; it is
    // popped before the workspace pane is drawn.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    const ImVec2 chat_size = text.pt(columns.chat_width, columns.height);
    if (ImGui::BeginChild("savoli-chat-column", chat_size, false, still)) {
        const ChatContentPlace place = place_chat_content(columns.chat_width);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + text.pt(place.left_margin));
        if (ImGui::BeginChild("savoli-chat-content", text.pt(place.width, columns.height), false, still)) {
            draw_chat_panel(text, panel, repaint);
        }
        // ImGui wants EndChild after every BeginChild, even one that returned false, so both calls
        // stand outside their if.
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (!columns.wide) return;
    ImGui::SameLine(0, text.pt(kPaneGap));
    draw_workspace_scroll(text, panel, text.pt(columns.pane_width), text.pt(columns.height));
}

void draw_assistant_title(const HubText& text, bool english) {
    // The group turns both lines into one item, whose size draw_assistant_header reads as the
    // title's height.
    ImGui::BeginGroup();
    text.text(kTitle.pick(english), kTitleFont, draw::colors::primary_text);
    text.text(kSubtitle.pick(english), kSubtitleFont, draw::colors::secondary_text);
    ImGui::EndGroup();
}

void draw_assistant_header_controls(const HubText& text, bool english, bool& new_chat_pressed,
                                    AssistantPanel& panel) {
    const std::string_view new_chat = kNewChat.pick(english);
    const float chip_padding = text.pt(10);
    const float en_width = control_width(text, "EN", chip_padding, 60);
    const float th_width = control_width(text, "TH", chip_padding, 60);
    const float new_chat_width = control_width(text, new_chat, ImGui::GetStyle().FramePadding.x, 76);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Has to add up the same widths and gaps, in step with the drawing below, or the row misses
    // the right edge. At scale 1 with a spacing of 8, the minimum widths give 60 + 8 + 60 + 9 + 76
    // = 213.
    const float total = en_width + spacing + th_width + text.pt(kChoiceGap) + new_chat_width;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Right-aligns the row, but never moves left of the current position, which would cover the
    // title.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
    if (draw::filter_chip(text, "EN##savoli-assistant-en", english).clicked) panel.english = true;
    ImGui::SameLine();
    if (draw::filter_chip(text, "TH##savoli-assistant-th", !english).clicked) panel.english = false;
    ImGui::SameLine(0, text.pt(kChoiceGap));
    const std::string label = std::string(new_chat) + "##savoli-assistant-new-chat";
    if (draw::styled_button(label, false).place(text, !panel.busy)) new_chat_pressed = true;
}

void draw_assistant_header(const HubText& text, bool english, bool& new_chat_pressed, AssistantPanel& panel) {
    const float top = ImGui::GetCursorPosY();
    draw_assistant_title(text, english);
    // Must directly follow the title, since it measures the last item drawn.
    const float title_height = ImGui::GetItemRectSize().y;
    const float bottom = ImGui::GetCursorPosY();
    ImGui::SameLine();
    // The controls sit centred on the title column.
    ImGui::SetCursorPosY(top + std::max(0.0f, (title_height - text.pt(33)) * 0.5f));
    draw_assistant_header_controls(text, english, new_chat_pressed, panel);
    // SameLine moved the cursor back up to the title's row, so the header ends at the lower of the
    // title's end and the controls' end.
    ImGui::SetCursorPosY(std::max(bottom, ImGui::GetCursorPosY()));
}

void draw_assistant_page(const app::PageView& hub) {
    const native_auth::Account* account = app::signed_in_account(hub.state);
    if (account == nullptr) return;
    const HubText& text = hub.hub_text;
    AssistantPanel& panel = hub.state.assistant;
    reset_assistant_for_account(panel, account->id);
    if (panel.worker) drain_assistant_events(panel);

    bool new_chat = false;
    draw_assistant_header(text, panel.english, new_chat, panel);
    if (new_chat) apply_new_chat_reset(panel);
    gap(text, kHeaderGap);

    // Copied after the events and the New chat reset, so only a change made while the strip and
    // columns are drawn sets off the target reset below.
    const ChatTarget target_before = panel.target;
    const bool wide = is_wide_assistant_page(ImGui::GetContentRegionAvail().x / text.scale());
    if (!wide) {
        draw_compact_strip(text, panel);
        gap(text, kStripGap);
    }
    // Measured again because the strip has used up some of the height. Dividing a vector by a
    // number relies on IMGUI_DEFINE_MATH_OPERATORS at the top.
    const ImVec2 available = ImGui::GetContentRegionAvail() / text.scale();
    const AssistantColumns columns = size_assistant_columns(wide, available.x, available.y);
    draw_assistant_columns(text, panel, columns, [signal = hub.repaint] { signal.request(); });

    if (panel.target != target_before) apply_target_reset(panel);
}

}  // namespace assistant
