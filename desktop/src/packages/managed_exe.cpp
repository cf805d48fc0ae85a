/*
 * Decides whether the executable in a version or staging folder may count as the expected release.
 * The path is first refused if it goes through a reparse point, then the file is opened and its
 * headers are read to prove a 64-bit x64 image. Only after that does the version reader look at
 * the same path, and its answer must equal the expected version. The first failure ends the check
 * and is returned.
 */
#include "packages/managed_exe.h"

#include <array>
#include <cstdint>
#include <string>

#include "packages/installed_copies.h"
#include "platform/files.h"
#include "platform/path_guard.h"
#include "platform/result.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t dos_header_bytes = 64;
constexpr std::size_t header_offset_field = 60;
constexpr std::uint32_t min_header_offset = 64;
constexpr std::uint32_t max_header_offset = 131'072;
constexpr std::size_t pe_header_bytes = 26;
constexpr std::uint16_t machine_x64 = 0x8664;
constexpr std::uint16_t magic_pe32_plus = 0x20B;

// Builds the value from the last byte down, so the bytes 64 86 give 0x86 first and then 0x8664. A
// count above 4 would shift the high bytes out of the result.
std::uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

// Reads the DOS header and the start of the PE header, each capped.
platform::Status<> check_x64_image(platform::File& file) {
    std::array<unsigned char, dos_header_bytes> dos{};
    auto got = file.read_full(dos);
    if (!got) return got.failure();
    // The length test comes first, because a short read leaves the rest of the array zero.
    if (*got < dos.size() || dos[0] != 'M' || dos[1] != 'Z') return platform::fail(invalid_managed_exe_message);
    const std::uint32_t offset = little_endian(&dos[header_offset_field], 4);
    // The lower bound keeps the PE header from overlapping the 64 bytes already read, and the
    // upper bound limits how far a header value can move the seek.
    if (offset < min_header_offset || offset > max_header_offset) return platform::fail(invalid_managed_exe_message);

    if (auto moved = file.seek_to(offset); !moved) return moved.failure();
    std::array<unsigned char, pe_header_bytes> pe{};
    got = file.read_full(pe);
    if (!got) return got.failure();
    if (*got < pe.size()) return platform::fail(invalid_managed_exe_message);
    const bool signature = pe[0] == 'P' && pe[1] == 'E' && pe[2] == 0 && pe[3] == 0;
    // Offsets count from the signature: 4 bytes of it, then the machine field, and the magic at 4
    // + 20 = 24. Reading 26 bytes therefore just covers the magic.
    if (!signature || little_endian(&pe[4], 2) != machine_x64 || little_endian(&pe[24], 2) != magic_pe32_plus) {
        return platform::fail(managed_exe_not_x64_message);
    }
    return {};
}

}  // namespace

platform::Result<InstalledApp> verify_managed_exe(const AppDescriptor& descriptor, const fs::path& folder,
                                                  std::string_view expected_version) {
    const fs::path path = folder / platform::path_from_utf8(std::string(descriptor.exe_stem) + ".exe");
    if (auto guarded = platform::reject_reparse_points(path); !guarded) return guarded.failure();
    {
        auto opened = platform::File::open(path, {platform::OpenMode::ReadOnly, platform::FinalLink::Refuse});
        if (!opened) return opened.failure();
        auto status = opened->status();
        if (!status) return status.failure();
        // Whatever is not a plain file (a folder, a FIFO, a device) is no executable.
        if (!status->is_regular()) return platform::fail(managed_exe_missing_message);
        if (auto image = check_x64_image(*opened); !image) return image.failure();
    }
    auto copy = read_exe_version(descriptor, path);
    if (!copy) return copy.failure();
    // Versions are compared as text, so "1.2" does not match "1.2.0".
    if (copy->named_by_label || copy->version != expected_version) return platform::fail(managed_exe_differs_message);
    return std::move(*copy);
}

}  // namespace packages
