#include "packages/archive_entry_name.h"

#include <algorithm>
#include <array>

namespace packages {

namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_forbidden_byte(unsigned char byte) {
    static constexpr std::string_view forbidden = "\"*:<>?\\|";
    return byte < 0x20 || byte == 0x7F || forbidden.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool is_safe_part(std::string_view part) {
    if (part.empty() || part.size() > archive_part_max_bytes) return false;
    if (part.back() == ' ' || part.back() == '.') return false;
    if (std::any_of(part.begin(), part.end(), [](char c) { return is_forbidden_byte(static_cast<unsigned char>(c)); })) {
        return false;
    }
    return !is_reserved_device_name(part);
}

platform::Failure<platform::Error> unsafe() { return platform::fail(platform::Error{std::string(unsafe_package_path_message)}); }

}  // namespace

bool is_reserved_device_name(std::string_view part) {
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && is_ascii_space(stem.front())) stem.remove_prefix(1);
    while (!stem.empty() && is_ascii_space(stem.back())) stem.remove_suffix(1);
    std::string upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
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
    if (name.ends_with("//")) return unsafe();

    std::string_view rest = name;
    while (rest.ends_with('/')) rest.remove_suffix(1);
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t slash = rest.find('/');
        if (parts.size() == archive_name_max_parts) return unsafe();
        const std::string_view part = rest.substr(0, slash);
        if (!is_safe_part(part)) return unsafe();
        parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace packages
