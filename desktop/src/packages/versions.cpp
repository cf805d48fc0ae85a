/*
 * Judges version text by parsing it with the platform's semantic-version parser and working on the
 * parsed numbers, so 1.10.0 ranks above 1.9.0, which plain text comparison would reverse.
 */
#include "packages/versions.h"

#include <algorithm>

#include "packages/app_table.h"
#include "platform/semver.h"

namespace packages {

platform::Result<std::string> parse_app_version(std::string_view text) {
    const auto invalid = [] { return platform::fail(invalid_app_version_message); };
    auto parsed = platform::parse_semantic_version(text);
    if (!parsed) return invalid();
    // The parser is strict, but the canonical print is the rule itself.
    if (platform::to_string(*parsed) != text) return invalid();
    // Both 1.2.3-beta and 1.2.3+5 parse and print back unchanged, so they have to be turned away
    // here.
    if (!parsed->pre_release.empty() || !parsed->build.empty()) return invalid();
    if (parsed->major == 0 && parsed->minor == 0 && parsed->patch == 0) return invalid();
    return std::string(text);
}

std::optional<std::string> has_three_version_parts(std::string_view text) {
    if (text.size() < 2 || !text.ends_with(".0")) return std::nullopt;
    if (std::count(text.begin(), text.end(), '.') != 3) return std::nullopt;
    return std::string(text.substr(0, text.size() - 2));
}

bool is_newer_version(std::string_view a, std::string_view b) {
    auto left = platform::parse_semantic_version(a);
    auto right = platform::parse_semantic_version(b);
    return left && right && platform::compare(*left, *right) > 0;
}

bool supports_employee_auth(std::string_view id, std::string_view version) {
    const auto minimum = employee_auth_minimum(id);
    if (!minimum) return false;
    auto have = platform::parse_semantic_version(version);
    auto need = platform::parse_semantic_version(*minimum);
    // The minimum itself counts as supported.
    return have && need && platform::compare(*have, *need) >= 0;
}

}  // namespace packages
