// The account button at the right edge of the header and its drop-down
// menu: who is signed in, the release channel, the Thai font pack and
// signing out.
#pragma once

#include <string_view>

namespace app { struct PageView; }
namespace draw { class HubText; }

namespace shell {

inline constexpr std::string_view account_button_label = "บัญชี";
inline constexpr std::string_view employee_account_note = "บัญชีพนักงานบริษัท";
inline constexpr std::string_view sign_out_label = "ออกจากระบบ";
inline constexpr std::string_view channel_caption = "ช่องทางโปรแกรม";
inline constexpr std::string_view team_channel_note = "รุ่นสำหรับทีม · ยังไม่มีลายเซ็นดิจิทัล Windows";

// The button's width in pixels, for placing it at the row's right edge.
float account_button_width(const draw::HubText& text);

// Draws nothing unless signed in.
void draw_account_button(const app::PageView& hub);

// The menu body, drawn every repaint while the menu is open.
void draw_account_menu(std::string_view account_name, const app::PageView& hub);

// What the toolkit's menu calls: forwards to the body; the menu applies its own closing rules.
void account_menu_popup(std::string_view account_name, const app::PageView& hub);

}  // namespace shell
