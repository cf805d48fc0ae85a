// The built-in manifest of the Thai font pack and its strict loader. The pack
// is trusted only where it matches this manifest byte for byte, so the
// loader refuses any entry whose path, size, digest or kind could not be a
// plain file of the pack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace font_pack {

inline constexpr std::uint64_t pack_family_count = 34;
inline constexpr std::uint64_t pack_font_file_count = 259;
inline constexpr std::size_t pack_entry_count = 327;
inline constexpr std::uint64_t max_font_file_bytes = 8'388'608;
inline constexpr std::uint64_t max_pack_bytes = 54'525'952;
inline constexpr std::uint64_t pack_archive_bytes = 21'381'901;
inline constexpr std::string_view manifest_file_name = "manifest.json";

inline constexpr std::string_view invalid_manifest_message = "Invalid built-in font pack manifest";
inline constexpr std::string_view invalid_entry_message = "Invalid built-in font entry";
inline constexpr std::string_view invalid_kind_message = "Invalid font file type";
inline constexpr std::string_view pack_too_large_message = "Font pack exceeds size limit";

// One file of the pack.
struct Entry {
    std::string path;
    std::uint64_t bytes = 0;
    std::string sha256;  // 64 hexadecimal digits
    std::string kind;    // "font", "metadata" or "license"
};

struct FontPackManifest {
    std::uint64_t family_count = 0;
    std::uint64_t font_file_count = 0;
    std::vector<Entry> files;
};

// The compiled-in manifest text and the archive's digest, as the pack
// generator wrote them.
std::string_view built_in_manifest_text();
std::string_view built_in_archive_digest();

// Parses the built-in text anew on every call.
platform::Result<FontPackManifest> load_font_manifest();
// The same rules over any text, for tests of the rules themselves.
platform::Result<FontPackManifest> load_font_manifest_text(std::string_view text);

// The first entry whose path equals `name` byte for byte.
const Entry* find_font_entry(std::span<const Entry> entries, std::string_view name);

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::span<const unsigned char> bytes);

}  // namespace font_pack
