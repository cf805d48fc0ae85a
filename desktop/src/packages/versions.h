// The version rules of the suite: app versions are strict semantic versions
// of three numbers that print back identically; comparisons use the full
// semantic-version order and never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace packages {

inline constexpr std::string_view invalid_app_version_message = "Invalid application version";

// Three numbers, no pre-release, no build metadata, not 0.0.0; returns a copy
// of the text.
platform::Result<std::string> parse_app_version(std::string_view text);

// A four-part Windows file version ending in ".0" (2.4.1.0) without that
// part; none for any other text.
std::optional<std::string> has_three_version_parts(std::string_view text);

// Whether `a` ranks strictly above `b`; false when either does not parse.
bool is_newer_version(std::string_view a, std::string_view b);

// Whether `version` reaches the app's employee-authorization minimum; false
// for an id without one or a version that does not parse.
bool supports_employee_auth(std::string_view id, std::string_view version);

}  // namespace packages
