#include "zip_directory.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <optional>

namespace platform::zip::detail {

namespace {

constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t zip64_end_signature = 0x06064B50;
constexpr std::uint32_t zip64_locator_signature = 0x07064B50;
constexpr std::size_t central_header_bytes = 46;
constexpr std::size_t end_record_bytes = 22;
constexpr std::size_t zip64_locator_bytes = 20;
constexpr std::size_t zip64_end_bytes = 56;
// The end record sits within its largest comment of the archive's end, the
// ZIP64 locator right before it: libzip looks no further either.
constexpr std::uint64_t tail_bytes = end_record_bytes + 0xFFFF + zip64_locator_bytes;

std::uint64_t little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

// The directory that the end record at `tail[at]` names, or ZIP_ER_INCONS;
// `at` is `tail_start` + its place in the file.
Result<Directory, int> directory_named(std::span<const unsigned char> tail, std::size_t at, std::uint64_t tail_start,
                                       const ReadAt& read_at) {
    const unsigned char* end = &tail[at];
    Directory directory{little_endian(end + 16, 4), little_endian(end + 12, 4), little_endian(end + 10, 2)};
    std::uint64_t limit = tail_start + at;  // the directory ends before its end record
    if (at >= zip64_locator_bytes && little_endian(end - zip64_locator_bytes, 4) == zip64_locator_signature) {
        const std::uint64_t zip64_end = little_endian(end - zip64_locator_bytes + 8, 8);
        std::array<unsigned char, zip64_end_bytes> record{};
        if (zip64_end > limit - zip64_locator_bytes || !read_at(zip64_end, record) ||
            little_endian(record.data(), 4) != zip64_end_signature) {
            return fail(int{ZIP_ER_INCONS});
        }
        directory = {little_endian(&record[48], 8), little_endian(&record[40], 8), little_endian(&record[32], 8)};
        limit = zip64_end;
    }
    if (directory.offset > limit || directory.size > limit - directory.offset ||
        directory.count > directory.size / central_header_bytes) {
        return fail(int{ZIP_ER_INCONS});
    }
    return directory;
}

Result<std::vector<StoredEntry>, int> entries_of(const Directory& directory, const ReadAt& read_at) {
    std::vector<StoredEntry> entries;
    entries.reserve(static_cast<std::size_t>(directory.count));
    std::uint64_t offset = directory.offset;
    const std::uint64_t end = directory.offset + directory.size;
    std::array<unsigned char, central_header_bytes> header{};
    for (std::uint64_t index = 0; index < directory.count; ++index) {
        if (end - offset < header.size() || !read_at(offset, header) ||
            little_endian(header.data(), 4) != central_signature) {
            return fail(int{ZIP_ER_INCONS});
        }
        const std::uint64_t name_bytes = little_endian(&header[28], 2);
        const std::uint64_t whole = header.size() + name_bytes + little_endian(&header[30], 2) +
                                    little_endian(&header[32], 2);
        if (end - offset < whole) return fail(int{ZIP_ER_INCONS});
        StoredEntry entry;
        entry.name.resize(static_cast<std::size_t>(name_bytes));
        auto* name = reinterpret_cast<unsigned char*>(entry.name.data());
        if (!read_at(offset + header.size(), std::span(name, entry.name.size()))) return fail(int{ZIP_ER_INCONS});
        entry.flags = static_cast<std::uint16_t>(little_endian(&header[central_flags_offset], 2));
        entry.method = static_cast<std::uint16_t>(little_endian(&header[10], 2));
        entry.crc = static_cast<std::uint32_t>(little_endian(&header[16], 4));
        entry.header_offset = offset;
        entries.push_back(std::move(entry));
        offset += whole;
    }
    return entries;
}

}  // namespace

Result<std::vector<StoredEntry>, int> read_central_directory(std::uint64_t size, const ReadAt& read_at) {
    const std::uint64_t tail_size = std::min(size, tail_bytes);
    const std::uint64_t tail_start = size - tail_size;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_size));
    if (!read_at(tail_start, tail)) return fail(int{ZIP_ER_READ});
    // As libzip does, the first end record from the front of the tail whose directory reads.
    int error = ZIP_ER_NOZIP;
    for (std::size_t at = 0; at + end_record_bytes <= tail.size(); ++at) {
        if (little_endian(&tail[at], 4) != end_signature) continue;
        auto directory = directory_named(tail, at, tail_start, read_at);
        if (!directory) {
            error = directory.error();
            continue;
        }
        auto entries = entries_of(*directory, read_at);
        if (entries) return entries;
        error = entries.error();
    }
    return fail(error);
}

}  // namespace platform::zip::detail
