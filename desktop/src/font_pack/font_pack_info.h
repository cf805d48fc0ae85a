// The description of an installed Thai font pack.
#pragma once

#include <cstdint>
#include <filesystem>

namespace font_pack {

struct FontPackInfo {
    std::filesystem::path path;         // the pack folder
    std::uint32_t family_count = 0;     // always 34
    std::uint32_t font_file_count = 0;  // always 259
    bool already_installed = false;     // an intact pack was found and nothing written

    bool operator==(const FontPackInfo&) const = default;
};

}  // namespace font_pack
