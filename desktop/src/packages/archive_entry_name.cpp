/*
 * Splits an archive entry's name into its folder and file parts, or refuses it with one fixed
 * message. Checks on the whole name (length, ASCII, a doubled trailing slash, number of parts)
 * come first, then each part is tested on its own, ending with the device-name test. Nothing is
 * repaired or skipped: one bad part refuses the name.
 */
#include "packages/archive_entry_name.h"

#include <algorithm>
#include <array>

namespace packages {

namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Control bytes, DEL and the characters Windows refuses in a name; looked up
// once per byte of every name, so a table.
constexpr std::array<bool, 256> forbidden_bytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < 0x20; ++byte) table[byte] = true;
    table[0x7F] = true;
    // `/` is missing because names are split on it before this table is used. Refusing `\` and `:`
    // also keeps out other separators, drive letters and stream names.
    for (char c : std::string_view("\"*:<>?\\|")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool is_safe_part(std::string_view part) {
    // An empty part comes from an empty name, a leading `/` or a doubled `/` inside, so this is
    // where absolute names are refused.
    if (part.empty() || part.size() > archive_part_max_bytes) return false;
    // Windows drops trailing dots and spaces, which would make two names meet in one file. The
    // test also refuses `.` and `..`.
    if (part.back() == ' ' || part.back() == '.') return false;
    if (std::any_of(part.begin(), part.end(), [](char c) { return forbidden_bytes[static_cast<unsigned char>(c)]; })) {
        return false;
    }
    return !is_reserved_device_name(part);
}

platform::Failure<platform::Error> unsafe() { return platform::fail(unsafe_package_path_message); }

}  // namespace

bool is_reserved_device_name(std::string_view part) {
    // Cuts at the first dot and trims afterwards, so "aux .x" gives "aux" and "NUL.tar.gz" gives
    // "NUL".
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && is_ascii_space(stem.front())) stem.remove_prefix(1);
    while (!stem.empty() && is_ascii_space(stem.back())) stem.remove_suffix(1);
    // No device name is longer than CONOUT$.
    constexpr std::size_t longest = 7;
    // Must precede the copy below, which would otherwise run past the buffer.
    if (stem.size() > longest) return false;
    std::array<char, longest> buffer{};
    std::transform(stem.begin(), stem.end(), buffer.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    const std::string_view upper(buffer.data(), stem.size());
    static constexpr std::array<std::string_view, 6> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(devices.begin(), devices.end(), upper) != devices.end()) return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

platform::Result<std::vector<std::string>> check_archive_entry_name(std::string_view name) {
    if (name.size() > archive_name_max_bytes) return unsafe();
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return unsafe();
    }
    // The trimming below would hide this empty last part: "a//" would pass as "a".
    if (name.ends_with("//")) return unsafe();

    std::string_view rest = name;
    while (rest.ends_with('/')) rest.remove_suffix(1);
    // "a/b/" has become "a/b" here: one slash, two parts.
    const auto count = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/')) + 1;
    if (count > archive_name_max_parts) return unsafe();
    std::vector<std::string> parts;
    parts.reserve(count);
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!is_safe_part(part)) return unsafe();
        parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace packages
