// A path in the units the running system spells it with: bytes on POSIX,
// UTF-16 code units on Windows (unpaired surrogates kept). Lets a path travel
// between processes of one system without a detour through UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace platform {

enum class PathUnitKind {
    Bytes,  // each unit 0..255
    Utf16,  // each unit 0..65535
};

PathUnitKind native_path_unit_kind();

std::vector<std::uint16_t> native_path_units(const std::filesystem::path& path);

// The inverse of `native_path_units`; every unit must fit the native kind.
std::filesystem::path path_from_native_units(std::span<const std::uint16_t> units);

// Whether the path names one place whatever the current folder and drive:
// here it begins with "/"; on Windows it has a prefix with a root after it,
// a drive and a backslash (C:\), a share (\\server\share) or an
// extended-length or device prefix (\\?\, \\.\), where "C:a" and "\a"
// are not. (The path type of the Windows standard library knows no share.)
bool is_absolute_path(const std::filesystem::path& path);

}  // namespace platform
