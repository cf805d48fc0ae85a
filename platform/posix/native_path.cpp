// On POSIX a path is a string of bytes.
#include "platform/native_path.h"

#include <cassert>
#include <string>

namespace platform {

PathUnitKind native_path_unit_kind() { return PathUnitKind::Bytes; }

// Widens each byte to one unit. The step through unsigned char matters where char is signed: byte
// 0xE9 becomes 0x00E9, not 0xFFE9.
std::vector<std::uint16_t> native_path_units(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size());
    for (char c : bytes) units.push_back(static_cast<unsigned char>(c));
    return units;
}

// Reverses native_path_units and so expects units of 0 to 0xFF. The bytes go into the path
// unchanged, with no check of their encoding.
std::filesystem::path path_from_native_units(std::span<const std::uint16_t> units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (std::uint16_t unit : units) {
        assert(unit <= 0xFF);
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(unit)));
    }
    return std::filesystem::path(std::move(bytes));
}

bool is_absolute_path(const std::filesystem::path& path) { return path.is_absolute(); }

}  // namespace platform
