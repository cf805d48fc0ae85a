// The bytes behind a ZIP archive: an open file, read in whole blocks ahead so
// that the many small header reads take few system calls, or bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace platform::zip::detail {

class ArchiveSource {
public:
    explicit ArchiveSource(File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    explicit ArchiveSource(std::span<const unsigned char> bytes) : bytes_(bytes), size_(bytes.size()) {}

    std::uint64_t size() const { return size_; }
    // The file read; not open for bytes in memory.
    const File& file() const { return file_; }

    // Fills `out` with the bytes at `offset`; fails when they are not all there.
    Status<> read_at(std::uint64_t offset, std::span<unsigned char> out);
    // The `count` bytes at `offset`: in place for bytes in memory, otherwise
    // read into `scratch`.
    Result<std::span<const unsigned char>> view(std::uint64_t offset, std::size_t count,
                                                std::vector<unsigned char>& scratch);

private:
    Status<> read_file_at(std::uint64_t offset, std::span<unsigned char> out);

    File file_;
    std::span<const unsigned char> bytes_;
    std::uint64_t size_ = 0;
    std::uint64_t file_position_ = std::numeric_limits<std::uint64_t>::max();  // unknown at first
    std::vector<unsigned char> ahead_;  // the file's bytes from `ahead_start_`
    std::uint64_t ahead_start_ = 0;
};

}  // namespace platform::zip::detail
