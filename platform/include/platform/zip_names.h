// How a ZIP entry's stored name and kind are read: names as UTF-8 when their
// bytes are valid UTF-8, otherwise decoded from code page 437; kinds from the
// external attributes as the host system that made the entry writes them.
// Pure functions, shared by every reader of archives (on disk or in memory).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::zip {

// The name bytes as text: unchanged when valid UTF-8, else each byte mapped
// through code page 437 (bytes below 0x80 are ASCII in both).
std::string decode_entry_name(std::string_view raw);

// The Unicode code point of one code page 437 byte.
char32_t cp437_code_point(unsigned char byte);

// The host system in the upper byte of "version made by".
inline constexpr std::uint8_t host_ms_dos = 0;

enum class EntryType {
    None,       // no type recorded
    Directory,
    Regular,
    Special,    // link, device, FIFO, socket or any other file-type value
};

// MS-DOS: the directory bit 0x10; any other host: the file-type bits of the
// Unix mode in the upper 16 bits; attributes 0 record no type.
EntryType entry_type(std::uint8_t host_system, std::uint32_t external_attributes);

// The Unix mode of an entry made on a host other than MS-DOS.
std::optional<std::uint16_t> unix_mode(std::uint8_t host_system, std::uint32_t external_attributes);

}  // namespace platform::zip
