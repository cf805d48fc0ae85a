#include "zip_directory.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform::zip::detail {

namespace {

constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t zip64_end_signature = 0x06064B50;
constexpr std::uint32_t zip64_locator_signature = 0x07064B50;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::size_t central_header_bytes = 46;
constexpr std::size_t end_record_bytes = 22;
constexpr std::size_t zip64_locator_bytes = 20;
constexpr std::size_t zip64_end_bytes = 56;
// What a ZIP64 end record says of its own size: the bytes after that field.
// Readers that take the record right before the locator assume this size.
constexpr std::uint64_t zip64_end_stated_size = zip64_end_bytes - 12;
// The end record lies within its largest comment of the archive's end.
constexpr std::uint64_t tail_bytes = end_record_bytes + 0xFFFF;
constexpr std::uint64_t all_ones_16 = 0xFFFF;
constexpr std::uint64_t all_ones_32 = 0xFFFFFFFF;

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

// The directory that the ZIP64 end record names, where the locator before
// the end record at `end_at` points; the 32-bit fields of the end record
// that are not all ones must agree with it.
Result<Directory> zip64_directory(std::uint64_t end_at, const Directory& stated, const ReadAt& read_at) {
    const std::uint64_t locator_at = end_at - zip64_locator_bytes;
    std::array<unsigned char, zip64_locator_bytes> locator{};
    if (!read_at(locator_at, locator)) return fail(inconsistent_message);
    // Some readers follow the pointer, others take the record right before
    // the locator: the two must be one.
    const std::uint64_t record_at = little_endian(&locator[8], 8);
    if (little_endian(&locator[4], 4) != 0 || locator_at < zip64_end_bytes ||
        record_at != locator_at - zip64_end_bytes) {
        return fail(inconsistent_message);
    }
    std::array<unsigned char, zip64_end_bytes> record{};
    if (!read_at(record_at, record) || little_endian(record.data(), 4) != zip64_end_signature ||
        little_endian(&record[4], 8) != zip64_end_stated_size) {
        return fail(inconsistent_message);
    }
    if (little_endian(&record[16], 4) != 0 || little_endian(&record[20], 4) != 0 ||
        little_endian(&record[24], 8) != little_endian(&record[32], 8)) {
        return fail(multi_disk_message);
    }
    const Directory directory{little_endian(&record[48], 8), little_endian(&record[40], 8), little_endian(&record[32], 8)};
    if ((stated.count != all_ones_16 && stated.count != directory.count) ||
        (stated.size != all_ones_32 && stated.size != directory.size) ||
        (stated.offset != all_ones_32 && stated.offset != directory.offset)) {
        return fail(inconsistent_message);
    }
    return directory;
}

// The ZIP64 values of the fields that hold all ones, in their stored order;
// a field the extra data does not give is inconsistent.
Status<> apply_zip64_extra(std::span<const unsigned char> extra, StoredEntry& entry) {
    std::array<std::uint64_t*, 3> wanted{};
    std::size_t count = 0;
    for (std::uint64_t* field : {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
        if (*field == all_ones_32) wanted[count++] = field;
    }
    // Fields of four bytes or more each; fewer left over are padding.
    while (extra.size() >= 4) {
        const std::uint64_t id = little_endian(extra.data(), 2);
        const auto length = static_cast<std::size_t>(little_endian(&extra[2], 2));
        if (length > extra.size() - 4) return fail(inconsistent_message);
        if (id == zip64_extra_id && count > 0) {
            if (length < count * 8) return fail(inconsistent_message);
            for (std::size_t i = 0; i < count; ++i) *wanted[i] = little_endian(&extra[4 + i * 8], 8);
            count = 0;
        }
        extra = extra.subspan(4 + length);
    }
    if (count > 0) return fail(inconsistent_message);
    return {};
}

// The entries of a directory whose headers fill it exactly, so that a
// reader that counts headers and one that reads to the directory's size
// list the same ones.
Result<std::vector<StoredEntry>> entries_of(const Directory& directory, const ReadAt& read_at) {
    if (directory.count > directory.size / central_header_bytes) return fail(inconsistent_message);
    std::vector<StoredEntry> entries;
    entries.reserve(static_cast<std::size_t>(directory.count));
    std::uint64_t offset = directory.offset;
    const std::uint64_t end = directory.offset + directory.size;
    std::array<unsigned char, central_header_bytes> header{};
    std::vector<unsigned char> variable;
    for (std::uint64_t index = 0; index < directory.count; ++index) {
        if (end - offset < header.size() || !read_at(offset, header) ||
            little_endian(header.data(), 4) != central_signature) {
            return fail(inconsistent_message);
        }
        const auto name_bytes = static_cast<std::size_t>(little_endian(&header[28], 2));
        const auto extra_bytes = static_cast<std::size_t>(little_endian(&header[30], 2));
        const std::uint64_t whole = header.size() + name_bytes + extra_bytes + little_endian(&header[32], 2);
        if (end - offset < whole) return fail(inconsistent_message);
        variable.resize(name_bytes + extra_bytes);
        if (!read_at(offset + header.size(), variable)) return fail(inconsistent_message);
        StoredEntry entry;
        entry.name.assign(variable.begin(), variable.begin() + static_cast<std::ptrdiff_t>(name_bytes));
        entry.host_system = header[5];
        entry.flags = static_cast<std::uint16_t>(little_endian(&header[8], 2));
        entry.method = static_cast<std::uint16_t>(little_endian(&header[10], 2));
        entry.crc = static_cast<std::uint32_t>(little_endian(&header[16], 4));
        entry.compressed_size = little_endian(&header[20], 4);
        entry.size = little_endian(&header[24], 4);
        entry.external_attributes = static_cast<std::uint32_t>(little_endian(&header[38], 4));
        entry.local_header_offset = little_endian(&header[42], 4);
        if (auto applied = apply_zip64_extra(std::span(variable).subspan(name_bytes), entry); !applied) {
            return applied.failure();
        }
        entries.push_back(std::move(entry));
        offset += whole;
    }
    if (offset != end) return fail(inconsistent_message);
    return entries;
}

// The entries that the end record at `end_at` names: its directory ends
// where the end record, or the ZIP64 end record before it, starts, as the
// readers that take an archive's start from its end assume.
Result<std::vector<StoredEntry>> entries_named(std::span<const unsigned char> end, std::uint64_t end_at,
                                               const ReadAt& read_at) {
    if (little_endian(&end[4], 2) != 0 || little_endian(&end[6], 2) != 0 ||
        little_endian(&end[8], 2) != little_endian(&end[10], 2)) {
        return fail(multi_disk_message);
    }
    Directory directory{little_endian(&end[16], 4), little_endian(&end[12], 4), little_endian(&end[10], 2)};
    std::uint64_t directory_end = end_at;
    std::array<unsigned char, 4> before{};
    if (end_at >= zip64_locator_bytes && read_at(end_at - zip64_locator_bytes, before) &&
        little_endian(before.data(), 4) == zip64_locator_signature) {
        auto zip64 = zip64_directory(end_at, directory, read_at);
        if (!zip64) return zip64.failure();
        directory = *zip64;
        directory_end = end_at - zip64_locator_bytes - zip64_end_bytes;
    }
    if (directory.offset > directory_end || directory.size != directory_end - directory.offset) {
        return fail(inconsistent_message);
    }
    return entries_of(directory, read_at);
}

}  // namespace

Result<std::vector<StoredEntry>> read_central_directory(std::uint64_t size, const ReadAt& read_at) {
    const std::uint64_t tail_size = std::min(size, tail_bytes);
    const std::uint64_t tail_start = size - tail_size;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_size));
    if (!read_at(tail_start, tail)) return fail(not_an_archive_message);
    std::optional<Result<std::vector<StoredEntry>>> last;
    for (std::size_t at = tail.size() < end_record_bytes ? 0 : tail.size() - end_record_bytes + 1; at-- > 0;) {
        if (little_endian(&tail[at], 4) != end_signature) continue;
        auto entries = entries_named(std::span(tail).subspan(at, end_record_bytes), tail_start + at, read_at);
        if (!last) {
            // The last end record is the archive's: it must read.
            if (!entries) return entries.failure();
            last = std::move(entries);
        } else if (entries) {
            return fail(ambiguous_end_message);
        }
    }
    if (!last) return fail(not_an_archive_message);
    return std::move(*last);
}

}  // namespace platform::zip::detail
