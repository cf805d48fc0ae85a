// The sixteen suite apps the hub knows, compiled in, with the side tables
// keyed by app id. The table is the only source of app identity: whatever
// acts on an app first proves with `check_app_identity` that it holds a row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace packages {

enum class AppCategory : std::uint8_t {
    Pictures = 0,
    VideoAndMotion = 1,
    Sound = 2,
    Design = 3,
    Documents = 4,
    ThreeDAndCad = 5,
    All = 255,  // a filter value only, never held by a row
};

// The gallery chip text of a category.
std::string_view category_chip_text(AppCategory category);

struct AppDescriptor {
    std::string_view id;            // lower-case ASCII; feed paths, file names, --launch
    std::string_view display_name;  // "Savoli " + short name; the product name of the exe and MSI
    std::string_view description;   // one Thai line for the card
    std::string_view exe_stem;      // "<exe_stem>.exe", also the process name
    std::string_view label;         // "Qx " + short name; the install folder, an accepted product name
    AppCategory category = AppCategory::Pictures;
};

inline constexpr std::size_t suite_app_count = 16;

// The video-editing app: the one that opens ".rkproj" projects and reads the
// editor bridge's project context.
inline constexpr std::string_view video_editor_id = "ravik";

// The rows in catalog order.
const std::array<AppDescriptor, suite_app_count>& suite_apps();

// The row with exactly this id, or none.
const AppDescriptor* find_suite_app(std::string_view id);

inline constexpr std::string_view unknown_app_identity_message = "Unknown application identity";

// Succeeds when one row has the same id, display name, exe stem and label,
// byte for byte; the description and category are not compared.
platform::Status<> check_app_identity(const AppDescriptor& descriptor);

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The app's accent colour; #B89BFF for an id outside the table.
Rgb app_accent_color(std::string_view id);

// The first app version that supports employee authorization, if the app has one.
std::optional<std::string_view> employee_auth_minimum(std::string_view id);

// The Windows Installer upgrade code (upper-case GUID without braces) that
// the suite's MSI packages of the app carry.
std::optional<std::string_view> app_upgrade_code(std::string_view id);

}  // namespace packages
