// The ZIP reader over libzip. Archive files are read through the project's
// own `File` (close-on-exec, the system's error texts), handed to libzip as a
// source of its own, so libzip never opens a file itself. Names and methods
// come from the central directory as stored (zip_directory.h).
#include "platform/zip.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <vector>

#include "zip_directory.h"

namespace platform::zip {

namespace {

// libzip reads the central directory and each local header in pieces of a
// few dozen bytes; whole blocks read ahead serve them with few system calls.
constexpr std::size_t read_ahead_bytes = 64 * 1024;

// The bytes behind an archive, as libzip's source callback sees them: a file,
// or bytes in memory when no file is open.
struct ArchiveSource {
    File file;
    std::span<const unsigned char> bytes;
    std::uint64_t size = 0;
    std::uint64_t position = 0;       // where libzip reads next
    std::uint64_t file_position = std::numeric_limits<std::uint64_t>::max();  // where the file stands; unknown at first
    std::vector<unsigned char> ahead;  // the file's bytes from `ahead_start`
    std::uint64_t ahead_start = 0;
    // Where the flag bytes of central headers that set the UTF-8 bit lie, in
    // order: libzip is shown them without it, so that a name flagged as UTF-8
    // that is not fails the callers' name rules rather than the whole archive.
    std::vector<std::uint64_t> utf8_flag_bytes;
    zip_error_t error{};
};

zip_int64_t fail_source(ArchiveSource& source, int zip_code, int system_code) {
    zip_error_set(&source.error, zip_code, system_code);
    return -1;
}

// Reads from the file at `source.position` straight into `out`; fails with
// libzip's code for what went wrong.
Result<std::size_t, int> read_at_position(ArchiveSource& source, std::span<unsigned char> out) {
    if (source.file_position != source.position) {
        if (auto moved = source.file.seek_to(source.position); !moved) return fail(int{ZIP_ER_SEEK});
        source.file_position = source.position;
    }
    auto done = source.file.read_full(out);
    if (!done) {
        source.file_position = std::numeric_limits<std::uint64_t>::max();  // unknown after a failed read
        return fail(int{ZIP_ER_READ});
    }
    source.file_position += *done;
    return *done;
}

// The read-ahead bytes at `source.position`, refilled when it holds none.
Result<std::span<const unsigned char>, int> ahead_at_position(ArchiveSource& source) {
    const bool held = source.position >= source.ahead_start && source.position - source.ahead_start < source.ahead.size();
    if (!held) {
        source.ahead.resize(read_ahead_bytes);
        auto done = read_at_position(source, source.ahead);
        if (!done) {
            source.ahead.clear();
            return done.failure();
        }
        source.ahead.resize(*done);
        source.ahead_start = source.position;
    }
    const std::size_t skip = static_cast<std::size_t>(source.position - source.ahead_start);
    return std::span<const unsigned char>(source.ahead).subspan(skip);
}

zip_int64_t read_file(ArchiveSource& source, unsigned char* out, std::size_t wanted) {
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t left = wanted - done;
        const bool held = source.position >= source.ahead_start &&
                          source.position - source.ahead_start < source.ahead.size();
        if (!held && left >= read_ahead_bytes) {
            // Large reads (entry data) go straight to the caller's buffer.
            auto read = read_at_position(source, std::span(out + done, left));
            if (!read) return fail_source(source, read.error(), EIO);
            source.position += *read;
            done += *read;
            break;
        }
        auto ahead = ahead_at_position(source);
        if (!ahead) return fail_source(source, ahead.error(), EIO);
        if (ahead->empty()) break;  // the end of the file
        const std::size_t count = std::min(left, ahead->size());
        std::copy_n(ahead->data(), count, out + done);
        source.position += count;
        done += count;
    }
    return static_cast<zip_int64_t>(done);
}

zip_int64_t read_bytes(ArchiveSource& source, unsigned char* out, std::size_t wanted) {
    if (source.position >= source.bytes.size()) return 0;
    const auto start = static_cast<std::size_t>(source.position);
    const std::size_t count = std::min(wanted, source.bytes.size() - start);
    std::copy_n(source.bytes.data() + start, count, out);
    source.position += count;
    return static_cast<zip_int64_t>(count);
}

void clear_utf8_flags(const ArchiveSource& source, std::uint64_t start, unsigned char* out, std::size_t count) {
    const auto& flags = source.utf8_flag_bytes;
    for (auto at = std::lower_bound(flags.begin(), flags.end(), start); at != flags.end() && *at - start < count; ++at) {
        out[*at - start] &= static_cast<unsigned char>(~(detail::utf8_name_flag >> 8));
    }
}

zip_int64_t read_source(ArchiveSource& source, void* data, zip_uint64_t length) {
    auto* out = static_cast<unsigned char*>(data);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<zip_uint64_t>(length, std::numeric_limits<zip_int64_t>::max()));
    const std::uint64_t start = source.position;
    const zip_int64_t done = source.file.is_open() ? read_file(source, out, wanted) : read_bytes(source, out, wanted);
    if (done > 0) clear_utf8_flags(source, start, out, static_cast<std::size_t>(done));
    return done;
}

// Fills `out` from `offset`, for the directory read that comes before libzip's.
bool read_source_at(ArchiveSource& source, std::uint64_t offset, std::span<unsigned char> out) {
    source.position = offset;
    return read_source(source, out.data(), out.size()) == static_cast<zip_int64_t>(out.size());
}

zip_int64_t archive_source_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& source = *static_cast<ArchiveSource*>(user);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source.position = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return read_source(source, data, length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            stat->size = source.size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t target = zip_source_seek_compute_offset(
                source.position, source.size, data, length, &source.error);
            if (target < 0) return -1;
            source.position = static_cast<std::uint64_t>(target);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(source.position);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source.error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            return fail_source(source, ZIP_ER_OPNOTSUPP, 0);
    }
}

Error zip_error_text(zip_error_t& error) {
    Error text{zip_error_strerror(&error)};
    zip_error_fini(&error);
    return text;
}

Error archive_error(zip_t* archive) { return Error{zip_error_strerror(zip_get_error(archive))}; }

Error libzip_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return zip_error_text(error);
}

}  // namespace

struct Archive::State {
    std::unique_ptr<ArchiveSource> source;  // libzip reads it through the callback
    std::vector<detail::StoredEntry> entries;
    zip_t* archive = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (archive != nullptr) zip_discard(archive);
        if (source) zip_error_fini(&source->error);
    }
};

namespace {

// Whether libzip found the directory read here: both readers must describe the same entries.
bool same_entries(zip_t* archive, const std::vector<detail::StoredEntry>& entries) {
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(entries.size())) return false;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_CRC) == 0 ||
            stat.crc != entries[index].crc) {
            return false;
        }
    }
    return true;
}

// Reads the directory, then hands the source to libzip.
Status<> open_source(Archive::State& state) {
    ArchiveSource& source = *state.source;
    zip_error_init(&source.error);
    auto entries = detail::read_central_directory(
        source.size, [&](std::uint64_t offset, std::span<unsigned char> out) { return read_source_at(source, offset, out); });
    if (!entries) return fail(libzip_text(entries.error()));
    state.entries = std::move(*entries);
    for (const detail::StoredEntry& entry : state.entries) {
        if ((entry.flags & detail::utf8_name_flag) != 0) {
            // The flags are little-endian: the UTF-8 bit is in their second byte.
            source.utf8_flag_bytes.push_back(entry.header_offset + detail::central_flags_offset + 1);
        }
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* libzip_source = zip_source_function_create(archive_source_callback, &source, &error);
    if (libzip_source == nullptr) return fail(zip_error_text(error));
    state.archive = zip_open_from_source(libzip_source, ZIP_RDONLY, &error);
    if (state.archive == nullptr) {
        zip_source_free(libzip_source);
        return fail(zip_error_text(error));
    }
    zip_error_fini(&error);
    if (!same_entries(state.archive, state.entries)) return fail(libzip_text(ZIP_ER_INCONS));
    return {};
}

}  // namespace

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open(File file) {
    auto status = file.status();
    if (!status) return status.failure();
    auto state = std::make_unique<State>();
    state->source = std::make_unique<ArchiveSource>();
    state->source->file = std::move(file);
    state->source->size = status->size;
    if (auto opened = open_source(*state); !opened) return opened.failure();
    return Archive(std::move(state));
}

Result<Archive> Archive::open_bytes(std::span<const unsigned char> bytes) {
    auto state = std::make_unique<State>();
    state->source = std::make_unique<ArchiveSource>();
    state->source->bytes = bytes;
    state->source->size = bytes.size();
    if (auto opened = open_source(*state); !opened) return opened.failure();
    return Archive(std::move(state));
}

std::uint64_t Archive::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

Result<FileStatus, FileError> Archive::file_status() const {
    if (!state_->source->file.is_open()) {
        return fail(FileError{FileErrorKind::Other, "ZIP archive is read from memory"});
    }
    return state_->source->file.status();
}

Result<EntryHeader> Archive::header(std::uint64_t index) const {
    if (index >= state_->entries.size()) return fail(libzip_text(ZIP_ER_INVAL));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(state_->archive, index, ZIP_FL_ENC_RAW, &stat) != 0) return fail(archive_error(state_->archive));
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    if ((stat.valid & needed) != needed) return fail("ZIP entry header is incomplete");

    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(state_->archive, index, 0, &host, &attributes) != 0) {
        return fail(archive_error(state_->archive));
    }
    EntryHeader header;
    header.raw_name = state_->entries[index].name;
    header.name = decode_entry_name(header.raw_name);
    header.size = stat.size;
    header.compressed_size = stat.comp_size;
    header.crc = stat.crc;
    header.host_system = host;
    header.external_attributes = attributes;
    header.type = entry_type(host, attributes);
    header.unix_mode = unix_mode(host, attributes);
    return header;
}

Result<EntryStream> Archive::open_entry(std::uint64_t index) {
    if (index >= state_->entries.size()) return fail(libzip_text(ZIP_ER_INVAL));
    // Only these two, whatever else libzip could expand.
    const std::uint16_t method = state_->entries[index].method;
    if (method != ZIP_CM_STORE && method != ZIP_CM_DEFLATE) return fail(unsupported_method_message);
    zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
    if (file == nullptr) return fail(archive_error(state_->archive));
    return EntryStream(file);
}

EntryStream::EntryStream(EntryStream&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }

EntryStream& EntryStream::operator=(EntryStream&& other) noexcept {
    if (this != &other) {
        if (file_ != nullptr) zip_fclose(static_cast<zip_file_t*>(file_));
        file_ = other.file_;
        other.file_ = nullptr;
    }
    return *this;
}

EntryStream::~EntryStream() {
    if (file_ != nullptr) zip_fclose(static_cast<zip_file_t*>(file_));
}

Result<std::size_t> EntryStream::read(std::span<unsigned char> buffer) {
    auto* file = static_cast<zip_file_t*>(file_);
    const zip_int64_t count = zip_fread(file, buffer.data(), buffer.size());
    if (count < 0) return fail(zip_error_strerror(zip_file_get_error(file)));
    return static_cast<std::size_t>(count);
}

}  // namespace platform::zip
