/*
 * Parses, prints and orders semantic versions. Parsing cuts the text at its separators, then
 * checks the three numbers and the identifier lists; numbers are kept as integers, identifiers as
 * text. Comparison goes from the numbers to the pre-release list and then the build list, each
 * list with its own rule for two identifiers.
 */
#include "platform/semver.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for an empty string too, so callers that must refuse one check for it themselves.
bool is_numeric(std::string_view id) { return std::all_of(id.begin(), id.end(), is_digit); }

bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || !is_numeric(text)) return false;
    if (text.size() > 1 && text[0] == '0') return false;
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: after 1844674407370955161 a digit 5 still fits
        // and gives UINT64_MAX, while for a 6 the bound drops to 1844674407370955160 and the text
        // is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Identifiers are appended as they pass, so out may be partly filled on failure; the parser then
// discards the whole version. With the flag set "01" is refused, but "0" and "01a" are allowed.
bool parse_identifiers(std::string_view text, bool numeric_without_leading_zero, std::vector<std::string>& out) {
    for (std::string_view id : split(text, '.')) {
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
        if (numeric_without_leading_zero && is_numeric(id) && id.size() > 1 && id[0] == '0') return false;
        out.emplace_back(id);
    }
    return true;
}

// Digit strings of any length, by value: without leading zeros, the longer is larger.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
    // "9" is below "10" by length alone; digit strings of equal length order the same as text and
    // as numbers.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// "007" becomes "7", and "000" becomes empty, which compare_digits puts below every other value.
std::string_view strip_leading_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Numeric identifiers rank below those with a letter or hyphen: "2", then "10", then "alpha". Two
// that are not numeric compare as text, so capitals come before small letters.
std::strong_ordering compare_pre_release_id(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) return compare_digits(a, b);
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Unlike pre-release identifiers, these may have leading zeros, so value decides first and length
// second: "1", then "01", then "2". Only identical identifiers compare equal.
std::strong_ordering compare_build_id(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        if (auto by_value = compare_digits(strip_leading_zeros(a), strip_leading_zeros(b)); by_value != 0) {
            return by_value;
        }
        return a.size() <=> b.size();  // equal value: fewer leading zeros first
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// The first differing pair decides. If there is none, the shorter list is less: "alpha" comes
// before "alpha.1".
template <class CompareId>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   CompareId compare_id) {
    const std::size_t shared = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (auto order = compare_id(a[i], b[i]); order != 0) return order;
    }
    return a.size() <=> b.size();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    const auto invalid = [] { return fail(invalid_semantic_version_message); };
    SemanticVersion version;

    std::string_view core = text;
    std::string_view build;
    bool has_build = false;
    // The build part is cut off first because it may contain hyphens: in "1.0.0+a-b" the hyphen
    // must not start a pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    std::string_view pre;
    // Tells "1.0.0-" from "1.0.0", as pre is empty in both; only the first goes through
    // parse_identifiers.
    bool has_pre = false;
    // Only the first hyphen separates, so "1.0.0-a-b" has the pre-release "a-b".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }

    const auto numbers = split(core, '.');
    if (numbers.size() != 3) return invalid();
    if (!parse_number(numbers[0], version.major) || !parse_number(numbers[1], version.minor) ||
        !parse_number(numbers[2], version.patch)) {
        return invalid();
    }
    if (has_pre && !parse_identifiers(pre, true, version.pre_release)) return invalid();
    if (has_build && !parse_identifiers(build, false, version.build)) return invalid();
    return version;
}

std::string to_string(const SemanticVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    // The lead goes before the first identifier only, so an empty list adds nothing.
    const auto append_list = [&](char lead, const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            text.push_back(i == 0 ? lead : '.');
            text += ids[i];
        }
    };
    append_list('-', version.pre_release);
    append_list('+', version.build);
    return text;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // A release ranks above every pre-release of it.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto order = compare_lists(a.pre_release, b.pre_release, compare_pre_release_id); order != 0) return order;
    // The build list breaks the last tie, so 1.0.0 comes before 1.0.0+1 and only versions with
    // identical parts are equal.
    return compare_lists(a.build, b.build, compare_build_id);
}

}  // namespace platform
