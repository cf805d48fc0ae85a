// The arithmetic and the texts of the catalog pages, apart from drawing: the
// gallery's grid, the card facts and badges, the card and banner colours,
// the rounded gradient mesh, the figures of the download rows and the list
// that the search text, the page and the category chip leave. The drawing
// calls these; the tests read them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page.h"
#include "packages/app_state.h"

namespace catalog {

inline constexpr std::string_view in_development_app_id = "ezumi";

inline constexpr std::string_view badge_needs_update = "ต้องอัปเดต";
inline constexpr std::string_view badge_installed = "ติดตั้งแล้ว";
inline constexpr std::string_view badge_ready = "พร้อมติดตั้ง";
inline constexpr std::string_view badge_in_development = "กำลังพัฒนา";
inline constexpr std::string_view badge_checking = "กำลังตรวจสอบ";
inline constexpr std::string_view badge_preparing = "เตรียมรุ่น";

// What a card shows of its app, worked out anew on every repaint.
struct AppCardFacts {
    std::string_view badge_text;
    bool in_development = false;
    bool update_available = false;
    bool team_build_installed = false;
    bool release_available = false;

    bool operator==(const AppCardFacts&) const = default;
};

AppCardFacts app_card_facts(const packages::AppState& state, std::uint64_t pending_status_results);

// Whether the version chip of an installed copy takes the good style.
bool installed_copy_is_current(const packages::AppState& state, const AppCardFacts& facts);

// The gallery's grid for an available width in points.
struct GalleryGrid {
    int columns = 1;
    float card_width = 0;  // points
};
inline constexpr float card_spacing = 14;
GalleryGrid gallery_grid(float available_width);

// Colours as the painter takes them: red, green, blue, opacity.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    bool operator==(const Rgba&) const = default;
};

// The card's gradient: the top tinted with the accent, more while hovered.
Rgba card_top_colour(packages::Rgb accent, bool hovered);
inline constexpr Rgba card_bottom_colour{16, 22, 36, 255};
// The accent line along the card's top edge.
Rgba card_accent_line_colour(packages::Rgb accent, bool hovered);

struct Rect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

struct MeshVertex {
    float x = 0;
    float y = 0;
    Rgba colour;
    float u = 0;  // image coordinates; unused by a mesh without an image
    float v = 0;
};

struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;  // three per triangle
};

// The rounded gradient: a fan of 37 vertices and 36 triangles round the
// centre, with corners of `radius` (the same whatever the rectangle's size),
// coloured from `top` to `bottom` by height, always opaque.
Mesh gradient_rounded_rect(const Rect& rect, Rgba top, Rgba bottom, float radius);

// The Home banner's picture over the same vertices: white, fading in from
// the left of the right 72 %, with image coordinates for that stretch.
Mesh banner_image_mesh(const Mesh& gradient, const Rect& rect);

inline constexpr Rgba banner_top_colour{19, 27, 44, 255};
inline constexpr Rgba banner_bottom_colour{12, 19, 33, 255};

// "1.5 / 3.0 MB": the job row's figures, megabytes of 1,048,576 bytes.
std::string progress_row_figures(std::uint64_t bytes, std::uint64_t total);
// "50% · 1.6 / 3.1 MB": the download window's line, megabytes of 1,000,000 bytes.
std::string download_bar_figures(std::uint64_t bytes, std::uint64_t total);
// How full a bar is, at most 1; 0 while the total is unknown.
float progress_fraction(std::uint64_t bytes, std::uint64_t total);
// The whole percent shown inside the card's progress bar, rounded down.
std::string progress_percent_text(std::uint64_t bytes, std::uint64_t total);

// The name a card shows: the display name without its leading "Savoli ".
std::string_view card_name(std::string_view display_name);

// The page title of a catalog page.
std::string_view gallery_title(app::Page page);

// The label of an empty list.
std::string_view empty_list_text(app::Page page, std::uint64_t pending_status_results);
// The empty list offers the way to all programs.
bool empty_list_offers_all_apps(app::Page page);

// The assistant promo stacks its button under the text when narrower than this.
inline constexpr float promo_row_min_width = 560;

// The Unicode lower-case form of a text.
std::string lower_case(std::string_view text);

// The apps that the needle (already lower case), the page and the category
// leave, as positions in `states`, in catalog order.
std::vector<std::size_t> filter_apps(const std::vector<packages::AppState>& states, std::string_view needle,
                                     app::Page page, std::optional<packages::AppCategory> category);

// The link to the app's web page.
struct PageLink {
    std::string address;
    std::string_view label;
};
PageLink app_page_link(const packages::AppDescriptor& descriptor);

}  // namespace catalog
