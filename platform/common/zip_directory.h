// The central directory of a ZIP archive as it is stored, read without
// libzip: libzip turns a NUL byte in a name into a space, may put a name
// from an extra field in place of the stored one, and refuses a whole
// archive over one name flagged as UTF-8 that is not. The reader takes each
// entry's name and method from here and everything else from libzip.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform::zip::detail {

inline constexpr std::uint16_t utf8_name_flag = 0x0800;
// Where in a central header the general-purpose flags start.
inline constexpr std::uint64_t central_flags_offset = 8;

struct StoredEntry {
    std::string name;  // every stored byte, a NUL included
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t header_offset = 0;  // where its central header starts
};

// Fills `out` with the bytes at `offset`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<unsigned char> out)>;

// The entries in stored order, found through the end record as libzip finds
// it; fails with libzip's code for what is wrong (ZIP_ER_NOZIP, ZIP_ER_INCONS).
Result<std::vector<StoredEntry>, int> read_central_directory(std::uint64_t size, const ReadAt& read_at);

}  // namespace platform::zip::detail
