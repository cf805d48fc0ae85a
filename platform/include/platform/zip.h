// A ZIP archive reader over an open file or over bytes in memory: the central
// directory's entries with their stored names, declared sizes and kinds, and
// each entry's expanded data (stored or DEFLATE, no other method) as a stream
// whose CRC-32 is checked when its end is read. Names come back as stored,
// every byte of them: nothing here sanitises them, so callers check every
// name against their own rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/zip_names.h"

namespace platform::zip {

// Why an entry compressed other than stored or DEFLATE is not opened.
inline constexpr std::string_view unsupported_method_message = "Compression method not supported";

// What the central directory says of one entry; no data is read for it.
struct EntryHeader {
    std::string raw_name;  // the stored name bytes, all of them (a NUL byte too), whatever the UTF-8 flag says
    std::string name;      // `raw_name` by `decode_entry_name`
    std::uint64_t size = 0;             // declared expanded size
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    std::uint8_t host_system = 0;       // upper byte of "version made by"
    std::uint32_t external_attributes = 0;
    EntryType type = EntryType::None;
    std::optional<std::uint16_t> unix_mode;
};

class EntryStream;

class Archive {
public:
    // Takes over an open file; fails with the reader's text when it holds no
    // readable ZIP archive, or one whose end is ambiguous (another end record
    // whose directory reads too, a ZIP64 locator that points elsewhere), which
    // other readers would list differently.
    [[nodiscard]] static Result<Archive> open(File file);
    // Reads `bytes` in place: they must outlive the archive.
    [[nodiscard]] static Result<Archive> open_bytes(std::span<const unsigned char> bytes);

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    std::uint64_t entry_count() const;
    // The status of the file the archive reads, which tells whether it changed
    // since it was opened; an archive over bytes has no file and fails.
    Result<FileStatus, FileError> file_status() const;
    Result<EntryHeader> header(std::uint64_t index) const;
    // Fails with the reader's text for an entry it cannot expand (encrypted,
    // a damaged local header, data past the archive's end), and with
    // `unsupported_method_message` for a method other than stored and DEFLATE
    // before anything of it is read. The stream must not outlive the archive.
    Result<EntryStream> open_entry(std::uint64_t index);

    struct State;

private:
    explicit Archive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The expanded data of one entry.
class EntryStream {
public:
    EntryStream(EntryStream&&) noexcept;
    EntryStream& operator=(EntryStream&&) noexcept;
    ~EntryStream();

    // Up to `buffer.size()` bytes; 0 at the end. A damaged stream or a CRC-32
    // that differs from the declared one fails with the reader's text.
    Result<std::size_t> read(std::span<unsigned char> buffer);

    struct Reader;

private:
    friend class Archive;
    explicit EntryStream(std::unique_ptr<Reader> reader);
    std::unique_ptr<Reader> reader_;
};

}  // namespace platform::zip
