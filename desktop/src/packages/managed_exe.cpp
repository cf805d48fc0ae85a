#include "packages/managed_exe.h"

#include <array>
#include <cstdint>
#include <span>

#include "platform/files.h"
#include "platform/path_guard.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t dos_header_bytes = 64;
constexpr std::size_t pe_header_bytes = 26;
constexpr std::size_t pe_offset_field = 60;
constexpr std::uint32_t pe_offset_min = 64;
constexpr std::uint32_t pe_offset_max = 131'072;
constexpr std::uint16_t machine_x64 = 0x8664;
constexpr std::uint16_t magic_pe32_plus = 0x20B;

platform::Failure<platform::Error> error(std::string_view text) { return platform::fail(platform::Error{std::string(text)}); }

std::uint32_t little_endian(std::span<const unsigned char> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

// Exactly `out.size()` bytes, unless the file ends first.
platform::Result<bool> read_exactly(platform::File& file, std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto count = file.read(out.subspan(done));
        if (!count) return count.failure();
        if (*count == 0) return false;
        done += *count;
    }
    return true;
}

}  // namespace

platform::Status<> check_managed_exe_headers(const fs::path& path) {
    auto file = platform::File::open(path, platform::OpenOptions{});
    if (!file) return file.failure();
    auto status = file->status();
    if (!status) return status.failure();
    if (!status->is_regular()) return error(managed_exe_missing_message);

    std::array<unsigned char, dos_header_bytes> dos{};
    auto whole = read_exactly(*file, dos);
    if (!whole) return whole.failure();
    const std::uint32_t offset = little_endian(std::span(dos).subspan(pe_offset_field, 4));
    if (!*whole || dos[0] != 'M' || dos[1] != 'Z' || offset < pe_offset_min || offset > pe_offset_max) {
        return error(invalid_managed_exe_message);
    }
    if (auto moved = file->seek(offset); !moved) return moved.failure();
    std::array<unsigned char, pe_header_bytes> pe{};
    whole = read_exactly(*file, pe);
    if (!whole) return whole.failure();
    if (!*whole) return error(invalid_managed_exe_message);
    const bool signature = pe[0] == 'P' && pe[1] == 'E' && pe[2] == 0 && pe[3] == 0;
    if (!signature || little_endian(std::span(pe).subspan(4, 2)) != machine_x64 ||
        little_endian(std::span(pe).subspan(24, 2)) != magic_pe32_plus) {
        return error(managed_exe_not_x64_message);
    }
    return {};
}

platform::Result<InstalledApp> verify_managed_exe(const AppDescriptor& descriptor, const fs::path& folder,
                                                  std::string_view expected_version) {
    const fs::path path = folder / platform::path_from_utf8(std::string(descriptor.exe_stem) + ".exe");
    if (auto guarded = platform::reject_reparse_points(path); !guarded) return guarded.failure();
    if (auto headers = check_managed_exe_headers(path); !headers) return headers.failure();
    auto installed = read_exe_version(descriptor, path);
    if (!installed) return installed.failure();
    if (installed->named_by_label || installed->version != expected_version) return error(managed_exe_differs_message);
    return *installed;
}

}  // namespace packages
