/*
 * Draws the account button and the popup that hangs from it. draw_account_button stops when nobody
 * is signed in, opens the popup on a click and, while it is open, passes a copy of the account's
 * name through account_menu_popup to draw_account_menu. The body reads hub.state afresh each time
 * it is drawn, and a click calls the matching app function on that same state at once. The font
 * and sign-out actions also close the popup; the channel items make no such call themselves.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "hub/account_menu.h"

#include <imgui_internal.h>

#include "app/app_logic.h"
#include "app/font_jobs.h"
#include "app/page_view.h"
#include "app/status_refresh_job.h"
#include "draw/layout.h"
#include "draw/text/shaped_widgets.h"
#include "draw/widgets.h"
#include "pages/catalog/channel_bar.h"

namespace shell {

using app::choose_automatic_channel;
using app::PageView;
using app::set_release_channel;
using app::sign_out;
using app::signed_in_account;
using app::start_font_check;
using app::start_font_install;
using catalog::automatic_channel_label;
using catalog::stable_channel_label;
using catalog::team_channel_label;
using draw::HubText;
using draw::styled_button;
using draw::to_u32;
namespace colors = draw::colors;
namespace fonts = draw::fonts;

namespace {

// OpenPopup and BeginPopup must be given this same id from the same window, or the click opens a
// popup that is never drawn.
constexpr const char* menu_id = "savoli-account-menu";
constexpr text::FontKey strong_font = fonts::strong;
constexpr text::FontKey small_font = fonts::small;

// A button with the toolkit's default look and a shaped label.
bool plain_button(const HubText& text, std::string_view label) {
    // ImGui::Button needs a terminated string, which a string_view does not promise, hence the
    // copy.
    if (text.layer() == nullptr) return ImGui::Button(std::string(label).c_str());
    return text::button(*text.layer(), label);
}

// One of the three channel items; disabled while an app job runs.
bool channel_item(const HubText& text, std::string_view label, bool selected, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    // ImGui hides what follows "##" but counts it in the item's id, so another widget with the
    // same label does not clash.
    const std::string id = std::string(label) + "##savoli-channel";
    const bool clicked = text.layer() != nullptr ? text::selectable(*text.layer(), id, selected)
                                                 : ImGui::Selectable(id.c_str(), selected);
    ImGui::EndDisabled();
    return clicked;
}

void draw_channel_items(const PageView& hub) {
    const HubText& text = hub.hub_text;
    text.text(channel_caption, fonts::body, colors::primary_text);
    const bool enabled = !hub.state.app_job.has_value();
    const bool team = hub.state.release_channel == packages::ReleaseChannel::EmployeeTest;
    // For one state exactly one item is marked. While channel_chosen is false that is the
    // automatic one, even when release_channel is EmployeeTest; after a choice, team decides
    // between the other two.
    if (channel_item(text, automatic_channel_label, !hub.state.channel_chosen, enabled)) choose_automatic_channel(hub.state);
    if (channel_item(text, stable_channel_label, hub.state.channel_chosen && !team, enabled))
        set_release_channel(hub.state, packages::ReleaseChannel::Stable);
    if (channel_item(text, team_channel_label, hub.state.channel_chosen && team, enabled))
        set_release_channel(hub.state, packages::ReleaseChannel::EmployeeTest);
    text.text(team_channel_note, small_font, colors::secondary_text);
}

// The font pack's status and its one action, closed to a second job.
void draw_font_items(const PageView& hub) {
    const HubText& text = hub.hub_text;
    text.text(hub.state.font_status_text, fonts::body, colors::primary_text);
    const bool installed = hub.state.font_pack_installed;
    const std::string_view label = installed ? "ตรวจสอบฟอนต์ไทย" : "ติดตั้งฟอนต์ไทย 34 ตระกูล";
    if (styled_button(label, false).sized(ImVec2(-1, 0)).place(text, !hub.state.font_stage.has_value())) {
        // The value that picked the label also picks the action, so the button does what it says.
        if (installed) {
            start_font_check(hub.state);
        } else {
            start_font_install(hub.state);
        }
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace

// The padding counts once for each side: a label 40 pixels wide with a FramePadding.x of 8 gives
// 56.
float account_button_width(const HubText& text) {
    return text.measure(account_button_label, strong_font).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void draw_account_button(const PageView& hub) {
    const native_auth::Account* account = signed_in_account(hub.state);
    if (account == nullptr) return;
    const HubText& text = hub.hub_text;
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colors::primary_text));
    if (plain_button(text, "บัญชี##savoli-account")) ImGui::OpenPopup(menu_id);
    ImGui::PopStyleColor();
    // The drop-down hangs under the button, right edges aligned.
    const ImVec2 anchor(ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y + text.pt(4));
    // The pivot (1, 0) puts the popup's top right corner on the anchor. For a button ending at x
    // 1200 and y 50, with pt(4) worth 4 pixels, that corner lands at (1200, 54).
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    // The padding is read when the popup begins, so it is popped straight after, on the closed
    // path too. EndPopup belongs only to a BeginPopup that returned true.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, text.pt(12, 12));
    const bool open = ImGui::BeginPopup(menu_id);
    ImGui::PopStyleVar();
    if (!open) return;
    // Copied: signing out from the menu releases the account it was drawn for.
    const std::string name = account->name;
    account_menu_popup(name, hub);
    ImGui::EndPopup();
}

void account_menu_popup(std::string_view account_name, const PageView& hub) { draw_account_menu(account_name, hub); }

void draw_account_menu(std::string_view account_name, const PageView& hub) {
    const HubText& text = hub.hub_text;
    text.text(account_name, strong_font, colors::primary_text);
    text.text(employee_account_note, small_font, colors::secondary_text);
    draw::separator_line();
    draw_channel_items(hub);
    draw::separator_line();
    draw_font_items(hub);
    draw::separator_line();
    if (styled_button(sign_out_label, false).sized(ImVec2(-1, 0)).place(text)) {
        sign_out(hub.state);
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace shell
