// The central directory of a ZIP archive, read as the common tools find it:
// through the last end record in the file, searching back from its end. An
// archive that another end record, or a ZIP64 locator that the records
// around it contradict, would make another reader read differently is
// refused, so every reader lists the same entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::zip::detail {

inline constexpr std::string_view not_an_archive_message = "Not a zip archive";
inline constexpr std::string_view inconsistent_message = "Zip archive inconsistent";
inline constexpr std::string_view ambiguous_end_message = "Zip archive has more than one end record";
inline constexpr std::string_view multi_disk_message = "Multi-disk zip archives not supported";

// One central header as stored, with the ZIP64 values in place of the
// 32-bit fields they stand for.
struct StoredEntry {
    std::string name;  // every stored byte, a NUL included
    std::uint8_t host_system = 0;  // upper byte of "version made by"
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;
};

// The unsigned value of `count` little-endian bytes, as every ZIP field is stored.
inline std::uint64_t little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

// Fills `out` with the bytes at `offset`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<unsigned char> out)>;

// The entries in stored order of an archive of `size` bytes.
Result<std::vector<StoredEntry>> read_central_directory(std::uint64_t size, const ReadAt& read_at);

}  // namespace platform::zip::detail
