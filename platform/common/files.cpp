// The parts of files.h that need nothing but the calls of files.h itself.
#include "platform/files.h"

#include <algorithm>
#include <array>

#include "platform/temp.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t read_piece_bytes = 65'536;

FileError too_large() { return FileError{FileErrorKind::TooLarge, std::string(file_too_large_message)}; }

}  // namespace

Status<FileError> File::write_all(std::string_view bytes) {
    return write_all(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Result<std::size_t, FileError> File::read_full(std::span<unsigned char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto got = read(buffer.subspan(filled));
        if (!got) return got.failure();
        if (*got == 0) break;
        filled += *got;
    }
    return filled;
}

Result<std::string, FileError> read_all_capped(File& file, std::size_t cap) {
    auto status = file.status();
    if (!status) return status.failure();
    if (status->size > cap) return fail(too_large());

    // The size is only a hint (the file may grow, or be a device that reports
    // none); the cap holds whatever arrives: at most cap + 1 bytes are read.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status->size));
    std::array<unsigned char, read_piece_bytes> piece{};
    for (;;) {
        const std::size_t wanted = std::min(piece.size(), cap - bytes.size() + 1);
        auto count = file.read(std::span(piece.data(), wanted));
        if (!count) return count.failure();
        if (*count == 0) return bytes;
        bytes.append(reinterpret_cast<const char*>(piece.data()), *count);
        if (bytes.size() > cap) return fail(too_large());
    }
}

Result<std::string, FileError> read_all_capped(const fs::path& path, std::size_t cap) {
    auto file = File::open(path, OpenOptions{});
    if (!file) return file.failure();
    return read_all_capped(*file, cap);
}

Status<FileError> write_file_replacing(const fs::path& path, std::string_view bytes) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const TempName form{".tmp", "", 6};
    // What writes killed before their rename left goes first.
    remove_abandoned_temp_files(folder, form);
    auto temp = TempFile::create_in(folder, form);
    if (!temp) return temp.failure();
    if (auto written = temp->file().write_all(bytes); !written) return written;
    if (auto flushed = temp->file().flush_to_disk(); !flushed) return flushed;
    if (auto moved = temp->persist_to(path); !moved) return moved;
    // The new contents are in place; a folder flush that fails now must not
    // report them as not saved.
    (void)flush_directory(folder);
    return {};
}

}  // namespace platform
