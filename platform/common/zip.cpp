// The ZIP reader: one reading of the central directory gives every entry's
// name, method, sizes and CRC-32, and the data is read where that directory
// says, stored or as raw DEFLATE through zlib, with its CRC-32 checked.
// Archive files are read through the project's own `File`.
#include "platform/zip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "zip_directory.h"
#include "zip_source.h"

namespace platform::zip {

namespace {

using detail::little_endian;

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t encrypted_flag = 0x0001;
constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::size_t local_header_bytes = 30;
// Stored bytes of a DEFLATE entry are read in pieces of this size.
constexpr std::size_t input_piece_bytes = 64 * 1024;
// zlib counts a call's bytes in `uInt`.
constexpr std::size_t max_call_bytes = std::numeric_limits<uInt>::max();

constexpr std::string_view no_entry_message = "Invalid argument";
constexpr std::string_view encrypted_message = "Encryption method not supported";
constexpr std::string_view crc_message = "CRC error";
constexpr std::string_view inflate_damaged_message = "Compressed data is damaged";
constexpr std::string_view inflate_short_message = "Compressed data ends too soon";
constexpr std::string_view inflate_memory_message = "Not enough memory to inflate";

std::uint32_t crc_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    return static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

struct Archive::State {
    detail::ArchiveSource source;
    std::vector<detail::StoredEntry> entries;
};

// One entry's data being read: the stored bytes from `next` on, and the
// inflater over them for a DEFLATE entry.
struct EntryStream::Reader {
    detail::ArchiveSource* source = nullptr;
    std::uint64_t next = 0;
    std::uint64_t left = 0;  // stored bytes not yet read
    bool deflated = false;
    bool inflating = false;  // `stream` is set up
    z_stream stream{};
    std::vector<unsigned char> input;  // a file's stored bytes for the inflater
    std::uint32_t crc = 0;
    std::uint32_t declared_crc = 0;
    bool ended = false;  // the last expanded byte is out

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (inflating) (void)inflateEnd(&stream);
    }

    Result<std::size_t> copy_stored(std::span<unsigned char> out) {
        if (left == 0) {
            ended = true;
            return std::size_t{0};
        }
        out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left)));
        if (auto read = source->read_at(next, out); !read) return read.failure();
        next += out.size();
        left -= out.size();
        return out.size();
    }

    Result<std::size_t> inflate_some(std::span<unsigned char> out) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        while (stream.avail_out == out.size()) {
            if (stream.avail_in == 0 && left > 0) {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, input_piece_bytes));
                auto piece = source->view(next, count, input);
                if (!piece) return piece.failure();
                next += count;
                left -= count;
                // zlib's input pointer is not const, but it never writes through it.
                stream.next_in = const_cast<Bytef*>(piece->data());
                stream.avail_in = static_cast<uInt>(piece->size());
            }
            const int code = inflate(&stream, Z_NO_FLUSH);
            if (code == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (code == Z_MEM_ERROR) return fail(inflate_memory_message);
            // No progress with every stored byte in: the stream stops short of its end.
            if (code == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) return fail(inflate_short_message);
            // With room for output and input in hand, anything but progress is a damaged stream.
            if (code != Z_OK) return fail(inflate_damaged_message);
        }
        return out.size() - stream.avail_out;
    }
};

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

namespace {

Status<> read_directory(Archive::State& state) {
    detail::ArchiveSource& source = state.source;
    auto entries = detail::read_central_directory(
        source.size(), [&](std::uint64_t offset, std::span<unsigned char> out) { return source.read_at(offset, out).ok(); });
    if (!entries) return entries.failure();
    state.entries = std::move(*entries);
    return {};
}

}  // namespace

Result<Archive> Archive::open(File file) {
    auto status = file.status();
    if (!status) return status.failure();
    auto state = std::make_unique<State>(State{detail::ArchiveSource(std::move(file), status->size), {}});
    if (auto read = read_directory(*state); !read) return read.failure();
    return Archive(std::move(state));
}

Result<Archive> Archive::open_bytes(std::span<const unsigned char> bytes) {
    auto state = std::make_unique<State>(State{detail::ArchiveSource(bytes), {}});
    if (auto read = read_directory(*state); !read) return read.failure();
    return Archive(std::move(state));
}

std::uint64_t Archive::entry_count() const { return state_->entries.size(); }

Result<FileStatus, FileError> Archive::file_status() const {
    if (!state_->source.file().is_open()) {
        return fail(FileError{FileErrorKind::Other, "ZIP archive is read from memory"});
    }
    return state_->source.file().status();
}

Result<EntryHeader> Archive::header(std::uint64_t index) const {
    if (index >= state_->entries.size()) return fail(no_entry_message);
    const detail::StoredEntry& stored = state_->entries[index];
    EntryHeader header;
    header.raw_name = stored.name;
    header.name = decode_entry_name(header.raw_name);
    header.size = stored.size;
    header.compressed_size = stored.compressed_size;
    header.crc = stored.crc;
    header.host_system = stored.host_system;
    header.external_attributes = stored.external_attributes;
    header.type = entry_type(stored.host_system, stored.external_attributes);
    header.unix_mode = unix_mode(stored.host_system, stored.external_attributes);
    return header;
}

Result<EntryStream> Archive::open_entry(std::uint64_t index) {
    if (index >= state_->entries.size()) return fail(no_entry_message);
    const detail::StoredEntry& stored = state_->entries[index];
    if (stored.method != method_stored && stored.method != method_deflate) return fail(unsupported_method_message);
    if ((stored.flags & encrypted_flag) != 0) return fail(encrypted_message);
    // The local header's own name and extra lengths say where the data starts.
    std::array<unsigned char, local_header_bytes> local{};
    if (auto read = state_->source.read_at(stored.local_header_offset, local); !read) return read.failure();
    if (little_endian(local.data(), 4) != local_signature) return fail(detail::inconsistent_message);
    const std::uint64_t data_at =
        stored.local_header_offset + local.size() + little_endian(&local[26], 2) + little_endian(&local[28], 2);
    const std::uint64_t size = state_->source.size();
    if (data_at > size || stored.compressed_size > size - data_at) return fail(detail::inconsistent_message);

    auto reader = std::make_unique<EntryStream::Reader>();
    reader->source = &state_->source;
    reader->next = data_at;
    reader->left = stored.compressed_size;
    reader->declared_crc = stored.crc;
    reader->deflated = stored.method == method_deflate;
    if (reader->deflated) {
        // Raw DEFLATE: ZIP keeps no zlib header or trailer around it.
        if (inflateInit2(&reader->stream, -MAX_WBITS) != Z_OK) return fail(inflate_memory_message);
        reader->inflating = true;
    }
    return EntryStream(std::move(reader));
}

EntryStream::EntryStream(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

Result<std::size_t> EntryStream::read(std::span<unsigned char> buffer) {
    Reader& reader = *reader_;
    buffer = buffer.first(std::min(buffer.size(), max_call_bytes));
    if (buffer.empty()) return std::size_t{0};
    if (!reader.ended) {
        auto count = reader.deflated ? reader.inflate_some(buffer) : reader.copy_stored(buffer);
        if (!count) return count.failure();
        reader.crc = crc_of(reader.crc, buffer.first(*count));
        if (*count > 0) return count;
    }
    // The end: the data read must be the data stored.
    if (reader.crc != reader.declared_crc) return fail(crc_message);
    return std::size_t{0};
}

}  // namespace platform::zip
