// One app of the gallery: the card's box with its tinted gradient and accent
// line (app_card.cpp), and the body inside it: icon, status chip, name,
// description, the job row or the buttons, notes and the two collapsible
// sections (app_details.cpp). Nothing is kept between repaints.
#pragma once

#include <cstddef>
#include <optional>

#include "packages/app_state.h"
#include "pages/catalog/catalog_facts.h"

namespace app { struct PageView; }

namespace catalog {

inline constexpr std::string_view install_label = "ติดตั้ง";
inline constexpr std::string_view open_label = "เปิดแอป";
inline constexpr std::string_view update_label = "อัปเดต";
inline constexpr std::string_view not_downloadable_note = "ยังไม่เปิดดาวน์โหลด";
inline constexpr std::string_view release_team_note = "รุ่นสำหรับทีม · ยังไม่มีลายเซ็นดิจิทัล Windows";
inline constexpr std::string_view installed_team_note = "รุ่นสำหรับทีม · ยังไม่มีลายเซ็น Windows";
inline constexpr std::string_view whats_new_title = "มีอะไรใหม่";
inline constexpr std::string_view status_details_title = "รายละเอียดสถานะ";

// `card_width` in points.
void draw_app_card(const app::PageView& hub, std::size_t state_index, float card_width);

void draw_app_details(const app::PageView& hub, const packages::AppDescriptor& descriptor,
                      const std::optional<packages::InstalledApp>& installed,
                      const std::optional<packages::VerifiedRelease>& release, std::size_t state_index,
                      const AppCardFacts& facts, float card_width);

void draw_app_actions(const app::PageView& hub, const packages::AppDescriptor& descriptor,
                      const std::optional<packages::InstalledApp>& installed, const AppCardFacts& facts);

void draw_version_chip(const app::PageView& hub, const packages::AppDescriptor& descriptor,
                       const std::optional<packages::InstalledApp>& installed, const AppCardFacts& facts);

// Opens the app's web page in the default browser; the error is a text for the notice.
platform::Status<> open_app_page(std::string_view address);

}  // namespace catalog
