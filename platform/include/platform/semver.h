// Semantic versions (SemVer 2.0.0): a strict parser, the canonical text, and
// a total order.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
    std::vector<std::string> build;        // dot-separated identifiers after "+"
};

inline constexpr std::string_view invalid_semantic_version_message = "Invalid semantic version";

// MAJOR.MINOR.PATCH without leading zeros, each within 64 bits, optionally
// "-" pre-release and "+" build identifiers ([0-9A-Za-z-]+, numeric
// pre-release identifiers without leading zeros). Nothing else: no spaces,
// no "v".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

std::string to_string(const SemanticVersion& version);

// SemVer precedence (numbers, then pre-release, a release above its
// pre-releases), and among versions of equal precedence the build metadata:
// none lowest, then identifier by identifier, numeric ones below the others
// and by value, a tie in value to the one with fewer leading zeros; others
// in ASCII order; a shorter list below a longer one it begins.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace platform
