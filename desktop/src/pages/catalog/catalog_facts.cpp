/*
 * Computes what the catalog pages show, keeping no state of its own between calls. An app's state
 * becomes card facts, and installed_copy_is_current then needs the facts of that same state. The
 * vertices from gradient_rounded_rect feed banner_image_mesh, which recolours them without moving
 * them. Search runs in two steps: the caller lowers the needle with lower_case, then filter_apps
 * returns positions in the caller's own vector.
 */
#include "pages/catalog/catalog_facts.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "draw/rim.h"
#include "packages/versions.h"
#include "settings/settings.h"

namespace catalog {
namespace {

// The colour that card_top_colour blends the accent into.
constexpr packages::Rgb card_base{19, 26, 41};

// Clamps before the cast, since converting an out-of-range double to an integer type is undefined.
// The fraction is cut off, not rounded: 29.62 becomes 29.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Needs both an installed copy and a release. A copy named by its label counts as outdated without
// its version being compared.
bool has_update(const packages::AppState& state) {
    return state.installed && state.release &&
           (state.installed->named_by_label || packages::is_newer_version(state.release->version, state.installed->version));
}

// Rounds to one decimal, so 1.573 reads "1.6". The largest 64-bit byte count in megabytes has 14
// digits before the point, well within the buffer.
std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// The badge cases run in order and the first match wins: an installed copy never reads as ready,
// and an app in development never as checking. An available update alone doesn't alter an
// installed app's badge. The badge texts are constants, so the view stays valid in copies of the
// facts.
AppCardFacts app_card_facts(const packages::AppState& state, std::uint64_t pending_status_results) {
    AppCardFacts facts;
    facts.release_available = state.release.has_value();
    facts.in_development = state.descriptor.id == in_development_app_id && !state.installed && !state.release;
    facts.update_available = has_update(state);
    facts.team_build_installed = state.provenance == packages::ProvenanceStatus::VerifiedEmployeeTest;
    if (state.installed) {
        const bool outdated = state.installed->named_by_label ||
                              !packages::supports_employee_auth(state.descriptor.id, state.installed->version);
        facts.badge_text = outdated ? badge_needs_update : badge_installed;
    } else if (state.release) {
        facts.badge_text = badge_ready;
    } else if (facts.in_development) {
        facts.badge_text = badge_in_development;
    } else if (pending_status_results > 0) {
        facts.badge_text = badge_checking;
    } else {
        facts.badge_text = badge_preparing;
    }
    return facts;
}

bool installed_copy_is_current(const packages::AppState& state, const AppCardFacts& facts) {
    return state.installed && !state.installed->named_by_label &&
           packages::supports_employee_auth(state.descriptor.id, state.installed->version) && !facts.update_available;
}

GalleryGrid gallery_grid(float available_width) {
    const double width = available_width;
    // A column takes 242 points, of which 14 are spacing, so cards are at least 228 wide while the
    // column count is between the limits. The last card has no gap after it, hence the spacing
    // added to the width. At 1000 points, 1014 / 242 gives 4 columns and (1000 - 42) / 4 = 239.5
    // per card. At 100 points the lower limit gives one card of 100.
    const int columns = std::clamp(static_cast<int>(std::floor((width + card_spacing) / 242.0)), 1, 5);
    const double card = (width - card_spacing * static_cast<double>(columns - 1)) / columns;
    return {columns, static_cast<float>(std::max(card, 0.0))};
}

Rgba card_top_colour(packages::Rgb accent, bool hovered) {
    // The accent's share of the mix. An accent red of 255 over the base's 19 gives 29 at rest and
    // 39 while hovered.
    const double t = hovered ? 0.085 : 0.045;
    const auto mix = [t](std::uint8_t a, std::uint8_t b) { return channel(t * a + (1.0 - t) * b); };
    return {mix(accent.red, card_base.red), mix(accent.green, card_base.green), mix(accent.blue, card_base.blue), 255};
}

Rgba card_accent_line_colour(packages::Rgb accent, bool hovered) {
    // Hovering changes only the opacity, from 40 to 110 of 255.
    return {accent.red, accent.green, accent.blue, static_cast<std::uint8_t>(hovered ? 110 : 40)};
}

// Vertex 0 is the centre and the rim points follow in order. The indices are written for exactly
// 36 rim points, so rim_directions() must yield that many.
Mesh gradient_rounded_rect(const Rect& rect, Rgba top, Rgba bottom, float radius) {
    Mesh mesh;
    mesh.vertices.reserve(37);
    // At least 1, so a flat rectangle doesn't divide by zero below.
    const double height = std::max(static_cast<double>(rect.height()), 1.0);
    const auto coloured = [&](double x, double y) {
        // Share of the way down, 0 at the top and 1 at the bottom. Halfway, reds of 19 and 12 mix
        // to 15.5, stored as 15.
        const double u = clamp01((y - rect.top) / height);
        const auto mix = [u](std::uint8_t a, std::uint8_t b) { return channel((1.0 - u) * a + u * b); };
        return MeshVertex{static_cast<float>(x), static_cast<float>(y),
                          Rgba{mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue), 255},
                          0, 0};
    };
    mesh.vertices.push_back(coloured((rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0));
    for (const draw::RimDirection& direction : draw::rim_directions()) {
        const draw::RimPoint at = draw::rim_point(direction, rect.left, rect.top, rect.right, rect.bottom, radius);
        mesh.vertices.push_back(coloured(at.x, at.y));
    }
    mesh.indices.reserve(36 * 3);
    // Joins the centre to each pair of neighbouring rim points, which makes 35 triangles; the line
    // after closes the ring from point 36 back to point 1.
    for (std::uint16_t i = 1; i <= 35; ++i) mesh.indices.insert(mesh.indices.end(), {0, i, static_cast<std::uint16_t>(i + 1)});
    mesh.indices.insert(mesh.indices.end(), {0, 36, 1});
    return mesh;
}

// Starts from a copy, so positions and triangles match the gradient exactly and the picture keeps
// its rounded corners.
Mesh banner_image_mesh(const Mesh& gradient, const Rect& rect) {
    Mesh mesh = gradient;
    // Width of the picture's stretch, with x0 as its left edge. For a banner from 0 to 1000, k is
    // 720 and x0 is 280.
    const double k = std::max(0.72 * rect.width(), 1.0);
    const double x0 = rect.right - k;
    const double h = std::max(static_cast<double>(rect.height()), 1.0);
    // The part of the image's height that is shown. The cap of 0.9 round a middle of 0.48 keeps v
    // between 0.03 and 0.93, inside the image. With k = 720 and a height of 300 it is 0.625.
    const double v_scale = std::min(1.5 * h / k, 0.9);
    for (MeshVertex& vertex : mesh.vertices) {
        // Rises from 0 at x0 to 1 a quarter of the stretch later. In the example that is from 280
        // to 460, so a vertex at 370 gets opacity 114; vertices left of x0 are fully transparent.
        const double fade = clamp01((vertex.x - x0) / (0.25 * k));
        vertex.colour = {255, 255, 255, static_cast<std::uint8_t>(std::lround(228.0 * fade))};
        vertex.u = static_cast<float>(clamp01((vertex.x - x0) / k));
        vertex.v = static_cast<float>(((vertex.y - rect.top) / h - 0.5) * v_scale + 0.48);
    }
    return mesh;
}

std::string progress_row_figures(std::uint64_t bytes, std::uint64_t total) {
    constexpr double mebibyte = 1048576.0;
    return one_decimal(static_cast<double>(bytes) / mebibyte) + " / " + one_decimal(static_cast<double>(total) / mebibyte) +
           " MB";
}

std::string download_bar_figures(std::uint64_t bytes, std::uint64_t total) {
    constexpr double megabyte = 1000000.0;
    return progress_percent_text(bytes, total) + " · " + one_decimal(static_cast<double>(bytes) / megabyte) + " / " +
           one_decimal(static_cast<double>(total) / megabyte) + " MB";
}

float progress_fraction(std::uint64_t bytes, std::uint64_t total) {
    if (total == 0) return 0.0f;
    // The cap covers a byte count that runs past the announced total.
    return static_cast<float>(std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total)));
}

std::string progress_percent_text(std::uint64_t bytes, std::uint64_t total) {
    const double fraction = total == 0 ? 0.0 : std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total));
    // Rounding down means 100% appears only once the bytes reach the total: 999 of 1000 reads
    // "99%".
    return std::to_string(static_cast<int>(std::floor(fraction * 100.0))) + "%";
}

// Returns a view into the argument, so that text must outlive the result.
std::string_view card_name(std::string_view display_name) {
    constexpr std::string_view brand = "Savoli ";
    return display_name.starts_with(brand) ? display_name.substr(brand.size()) : display_name;
}

std::string_view gallery_title(app::Page page) {
    switch (page) {
        case app::Page::Home: return "สตูดิโอของคุณ";
        case app::Page::AllApps: return "ทุกโปรแกรม";
        case app::Page::Installed: return "ติดตั้งแล้ว";
        case app::Page::Updates: return "อัปเดตแอป";
        case app::Page::MyCloud:
        case app::Page::Assistant: break;
    }
    return "";
}

std::string_view empty_list_text(app::Page page, std::uint64_t pending_status_results) {
    // Pending results come first on every page: an empty list isn't final until they are in.
    if (pending_status_results > 0) return "กำลังตรวจสอบรายการแอป…";
    return page == app::Page::Updates ? "ไม่มีอัปเดตที่ยืนยันได้ในขณะนี้" : "ยังไม่มีแอปในรายการนี้";
}

bool empty_list_offers_all_apps(app::Page page) {
    return page == app::Page::Installed || page == app::Page::Updates;
}

std::string lower_case(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    // Lowering can lengthen UTF-8: "İ" grows from 2 bytes to 3. Eight spare bytes usually suffice,
    // but ten such letters need 30 bytes against 28 and take the second attempt.
    std::string lowered(text.size() + 8, '\0');
    for (int attempt = 0; attempt < 2 && U_SUCCESS(status); ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the length it needs, so the second attempt fits exactly. The
            // missing terminator is then only a warning, which U_SUCCESS accepts.
            lowered.resize(static_cast<std::size_t>(length));
            status = U_ZERO_ERROR;
            continue;
        }
        if (U_SUCCESS(status)) lowered.resize(static_cast<std::size_t>(length));
        break;
    }
    ucasemap_close(map);
    // Text ICU cannot read is matched as it stands.
    return U_SUCCESS(status) ? lowered : std::string(text);
}

std::vector<std::size_t> filter_apps(const std::vector<packages::AppState>& states, std::string_view needle,
                                     app::Page page, std::optional<packages::AppCategory> category) {
    // On the other pages a chosen category is ignored, not applied out of sight.
    const bool chips_apply = page == app::Page::Home || page == app::Page::AllApps;
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const packages::AppState& state = states[i];
        // A match in either the name or the description is enough. An empty needle skips the test,
        // and with it the lowering of both texts for each app.
        if (!needle.empty() && !contains(lower_case(state.descriptor.display_name), needle) &&
            !contains(lower_case(state.descriptor.description), needle)) {
            continue;
        }
        if (chips_apply && category && *category != packages::AppCategory::All && *category != state.descriptor.category)
            continue;
        if (page == app::Page::Installed && !state.installed) continue;
        if (page == app::Page::Updates &&
            !(state.installed && state.release &&
              packages::is_newer_version(state.release->version, state.installed->version))) {
            continue;
        }
        // Positions hold only as long as the caller's vector keeps its order and size.
        listed.push_back(i);
    }
    return listed;
}

PageLink app_page_link(const packages::AppDescriptor& descriptor) {
    return {settings::service_base() + "/programs/" + std::string(descriptor.id) + "/", "ดูรายละเอียด"};
}

}  // namespace catalog
