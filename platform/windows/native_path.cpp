// On Windows a path is a string of UTF-16 code units, not necessarily valid
// Unicode.
#include "platform/native_path.h"

#include <string>
#include <string_view>

namespace platform {

PathUnitKind native_path_unit_kind() { return PathUnitKind::Utf16; }

std::vector<std::uint16_t> native_path_units(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    return std::vector<std::uint16_t>(text.begin(), text.end());
}

std::filesystem::path path_from_native_units(std::span<const std::uint16_t> units) {
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
}

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "server\share" at the start of `rest`: two non-empty names and a separator between.
bool starts_with_share(std::wstring_view rest) {
    std::size_t server = 0;
    while (server < rest.size() && !is_separator(rest[server])) ++server;
    return server > 0 && server + 1 < rest.size() && !is_separator(rest[server + 1]);
}

}  // namespace

bool is_absolute_path(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    if (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == L':') return is_separator(text[2]);
    if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1])) return false;
    // A share, an extended-length or a device prefix is a root of its own.
    if (text.size() >= 4 && (text[2] == L'?' || text[2] == L'.') && is_separator(text[3])) return true;
    return starts_with_share(text.substr(2));
}

}  // namespace platform
