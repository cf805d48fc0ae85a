/*
 * Turns two raw parts of a ZIP entry, its name bytes and its external attributes, into UTF-8 text
 * and a file type. Names that are not valid UTF-8 go through the code page 437 table; attributes
 * are read by the rules of the host system stored with them.
 */
#include "platform/zip_names.h"

#include <array>

#include "platform/utf8.h"

namespace platform::zip {

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::uint32_t dos_directory_bit = 0x10;
constexpr std::uint16_t unix_type_mask = 0xF000;
constexpr std::uint16_t unix_directory = 0x4000;
constexpr std::uint16_t unix_regular = 0x8000;

}  // namespace

char32_t cp437_code_point(unsigned char byte) {
    if (byte < 0x80) return byte;
    // The table starts at 0x80, so 0x82 reads index 2, U+00E9.
    return cp437_high[byte - 0x80u];
}

std::string decode_entry_name(std::string_view raw) {
    // The whole name is decoded one way: a single invalid sequence sends every byte through code
    // page 437.
    if (utf8::is_valid(raw)) return std::string(raw);
    std::string text;
    // Only a first guess: box-drawing characters take three bytes each in UTF-8.
    text.reserve(raw.size() * 2);
    for (const char c : raw) utf8::append_code_point(text, cp437_code_point(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::uint16_t> unix_mode(std::uint8_t host_system, std::uint32_t external_attributes) {
    if (host_system == host_ms_dos) return std::nullopt;
    // The mode is the upper half: 0x81A40000 gives 0x81A4.
    return static_cast<std::uint16_t>(external_attributes >> 16);
}

EntryType entry_type(std::uint8_t host_system, std::uint32_t external_attributes) {
    if (external_attributes == 0) return EntryType::None;
    if (host_system == host_ms_dos) {
        return (external_attributes & dos_directory_bit) != 0 ? EntryType::Directory : EntryType::Regular;
    }
    // The mode is present here, since the MS-DOS host has returned above. 0x41ED0000 gives 0x41ED,
    // masked to 0x4000, a directory.
    switch (*unix_mode(host_system, external_attributes) & unix_type_mask) {
        // Reached when only other bits are set; the DOS directory bit is not consulted for these
        // hosts.
        case 0: return EntryType::None;
        case unix_directory: return EntryType::Directory;
        case unix_regular: return EntryType::Regular;
        default: return EntryType::Special;
    }
}

}  // namespace platform::zip
