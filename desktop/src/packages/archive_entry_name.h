// The rule every name inside a managed package must pass before anything is
// created from it: ASCII, bounded, relative, and nothing Windows would alter
// or route to a device. The ZIP reader hands names over verbatim, so this is
// the only thing between an archive and the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace packages {

inline constexpr std::string_view unsafe_package_path_message = "Unsafe Windows package path";

inline constexpr std::size_t archive_name_max_bytes = 512;
inline constexpr std::size_t archive_name_max_parts = 24;
inline constexpr std::size_t archive_part_max_bytes = 255;

// The name's parts in order (a trailing "/" marks a folder entry and is not
// a part), or "Unsafe Windows package path".
platform::Result<std::vector<std::string>> check_archive_entry_name(std::string_view name);

// Whether the part names a Windows device (CON, NUL.txt, com1, " aux .x", ...).
bool is_reserved_device_name(std::string_view part);

}  // namespace packages
