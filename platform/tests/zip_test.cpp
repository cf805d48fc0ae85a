/*
 * Checks the ZIP reader against fixture archives whose contents are known beforehand, and its
 * decoding of names and entry types against tables. An archive is opened from a file or from bytes
 * in memory; headers are then fetched by index, and an entry's data is read through a stream until
 * a read gives zero bytes. Small helpers open fixtures, drain a stream and split name listings.
 * The tests share nothing but the fixture files, so their order does not matter. ASSERT stands
 * where later lines need the value; EXPECT lets the remaining cases run.
 */
#include "platform/zip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"
#include "result_checks.h"

namespace {

namespace fs = std::filesystem;
using platform::zip::Archive;
using platform::zip::EntryType;

fs::path fixture(const std::string& name) { return fs::path(SAVOLI_ZIP_FIXTURES) / name; }

std::string file_text(const fs::path& path) {
    // Binary mode keeps Windows from turning CR LF into LF, which would change archive bytes and
    // shift the offsets inside them.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Archive open_fixture(const std::string& name) {
    auto file = platform::File::open(fixture(name), platform::OpenOptions{});
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only stand in a function
    // that returns void.
    EXPECT_TRUE(succeeded(file)) << name;
    auto archive = Archive::open(std::move(*file));
    EXPECT_TRUE(succeeded(archive)) << name;
    return std::move(*archive);
}

// Gives the entry's whole data, or the failure of whichever step failed, opening or reading; what
// was gathered before a failed read is dropped. Callers therefore cannot tell from the result
// alone at which step it failed.
platform::Result<std::string> expand(Archive& archive, std::uint64_t index) {
    auto stream = archive.open_entry(index);
    if (!stream) return stream.failure();
    std::string out;
    std::vector<unsigned char> piece(7);  // small pieces: the stream must carry on where it stopped
    for (;;) {
        auto count = stream->read(piece);
        if (!count) return count.failure();
        if (*count == 0) return out;
        out.append(reinterpret_cast<const char*>(piece.data()), *count);
    }
}

struct Listed {
    std::string name;
    EntryType type;
    std::uint64_t size;
};

// Info-ZIP stores a folder's entries in the order the system lists them.
void expect_kelto_tree(Archive& archive) {
    const std::map<std::string, std::pair<EntryType, std::uint64_t>> expected = {
        {"keltovorn.exe", {EntryType::Regular, 218}},
        {"keltovorn.exe.versioninfo", {EntryType::Regular, 35}},
        {"resources/", {EntryType::Directory, 0}},
        {"resources/strings.txt", {EntryType::Regular, 300}},
        {"resources/empty/", {EntryType::Directory, 0}},
        {"harmless.txt", {EntryType::Special, 11}},
    };
    // Comes before the loop, which runs to the expected count and would otherwise ask for headers
    // past the last entry.
    ASSERT_EQ(archive.entry_count(), expected.size());
    std::map<std::string, std::uint64_t> index_of;
    for (std::uint64_t i = 0; i < expected.size(); ++i) {
        auto header = archive.header(i);
        ASSERT_TRUE(succeeded(header));
        // Guards the lookups below: at() throws for a name that is not in the map.
        ASSERT_EQ(expected.count(header->name), 1u) << header->name;
        EXPECT_EQ(header->type, expected.at(header->name).first) << header->name;
        EXPECT_EQ(header->size, expected.at(header->name).second) << header->name;
        EXPECT_EQ(header->host_system, 3) << "Info-ZIP on Linux writes Unix hosts";
        ASSERT_TRUE(header->unix_mode);
        index_of[header->name] = i;
    }
    // The top four bits of a Unix mode are the file type, and 0xA000 is a symbolic link: a mode of
    // 0xA1FF masked with 0xF000 leaves 0xA000. The mode may be dereferenced because the loop
    // asserted that each entry has one.
    EXPECT_EQ(*archive.header(index_of.at("harmless.txt"))->unix_mode & 0xF000, 0xA000);
    auto strings = expand(archive, index_of.at("resources/strings.txt"));
    ASSERT_TRUE(succeeded(strings));
    std::string hello;
    // 50 lines of 6 bytes make the 300 bytes listed above. As 300 is not a multiple of the 7-byte
    // piece, the last piece cannot be a full one, and lines straddle the pieces.
    for (int i = 0; i < 50; ++i) hello += "hello\n";
    EXPECT_EQ(*strings, hello);
    auto link = expand(archive, index_of.at("harmless.txt"));
    ASSERT_TRUE(succeeded(link));
    EXPECT_EQ(*link, "/etc/passwd") << "a link's data is its target";
}

TEST(ZipReader, ReadsAnInfoZipArchiveFromAFile) {
    for (const char* name : {"symlink-infozip.zip", "symlink-infozip-zip64.zip"}) {
        SCOPED_TRACE(name);
        Archive archive = open_fixture(name);
        expect_kelto_tree(archive);
    }
}

TEST(ZipReader, ReadsTheSameArchiveFromMemory) {
    const std::string bytes = file_text(fixture("symlink-infozip.zip"));
    // The bytes stay in a named string that outlives the archive, so the span remains valid for as
    // long as entries are read.
    auto archive = Archive::open_bytes(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(succeeded(archive));
    expect_kelto_tree(*archive);
}

TEST(ZipReader, AnArchiveFromAFileGivesItsFilesStatusAndOneFromMemoryHasNone) {
    Archive archive = open_fixture("symlink-infozip.zip");
    auto status = archive.file_status();
    ASSERT_TRUE(succeeded(status));
    EXPECT_TRUE(status->is_regular());
    EXPECT_EQ(status->size, fs::file_size(fixture("symlink-infozip.zip")));
    const std::string bytes = file_text(fixture("symlink-infozip.zip"));
    auto in_memory = Archive::open_bytes(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(succeeded(in_memory));
    EXPECT_FALSE(in_memory->file_status());
}

std::vector<std::string> listed_names(const fs::path& listing) {
    std::vector<std::string> names;
    std::string text = file_text(listing);
    // Only text ended by a newline counts as a name: "a\nb\n" gives "a" and "b", while a last line
    // without its newline would be left out. An empty line gives an empty name.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        names.push_back(text.substr(start, end - start));
    }
    return names;
}

// The listings are Python's zipfile's and unzip's, written with the fixtures.
TEST(ZipReader, ListsTheEntriesTheCommonToolsList) {
    for (const char* name : {"app-kelto.zip", "app-kelto-infozip.zip", "symlink-infozip.zip", "symlink-infozip-zip64.zip",
                             "kind-dos-folder.zip", "app-kelto-1.5.0.zip", "count-16000.zip"}) {
        SCOPED_TRACE(name);
        Archive archive = open_fixture(name);
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
            auto header = archive.header(i);
            ASSERT_TRUE(succeeded(header));
            names.push_back(header->name);
        }
        // Whole vectors are compared, so the order of the entries and repeated names count here,
        // unlike in expect_kelto_tree, which looks names up in a map.
        EXPECT_EQ(names, listed_names(fixture(std::string(name) + ".zipfile-names")));
        EXPECT_EQ(names, listed_names(fixture(std::string(name) + ".unzip-names")));
    }
}

// The common tools take the last end record and would list another directory.
TEST(ZipReader, RefusesAnArchiveWhoseEndIsAmbiguous) {
    for (const char* name : {"forged-two-directories.zip", "forged-end-in-comment.zip", "forged-zip64-locator.zip"}) {
        auto file = platform::File::open(fixture(name), platform::OpenOptions{});
        // Asserted apart from the archive, so that a missing fixture is not mistaken for a
        // refusal.
        ASSERT_TRUE(succeeded(file));
        EXPECT_FALSE(Archive::open(std::move(*file))) << name;
        const std::string bytes = file_text(fixture(name));
        EXPECT_FALSE(Archive::open_bytes(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())))
            << name;
    }
}

TEST(ZipReader, RefusesWhatIsNoArchive) {
    auto file = platform::File::open(fixture("not-a-zip.zip"), platform::OpenOptions{});
    ASSERT_TRUE(succeeded(file));
    EXPECT_FALSE(Archive::open(std::move(*file)));
    // These 10 bytes are shorter than the 22 bytes of the smallest ZIP end record, so this also
    // covers input too short to hold one.
    const std::string text = "plain text";
    EXPECT_FALSE(Archive::open_bytes(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
}

TEST(ZipReader, ACrcMismatchFailsAtTheEndOfTheData) {
    Archive archive = open_fixture("data-crc.zip");
    EXPECT_TRUE(succeeded(expand(archive, 0))) << "the entry before it is intact";
    auto damaged = expand(archive, 1);
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().message.find("CRC"), std::string::npos) << damaged.error().message;
}

// In the method archives a stored entry comes first, and it opens.
TEST(ZipReader, AnEntryItCannotExpandIsRefusedWhenOpened) {
    struct Case {
        const char* archive;
        std::uint64_t index;
        std::string_view error;  // empty: the reader's own text
    };
    const std::vector<Case> cases = {
        {"data-encrypted.zip", 0, {}},
        {"method-bzip2.zip", 1, platform::zip::unsupported_method_message},  // other readers expand this one
        {"method-lzma.zip", 1, platform::zip::unsupported_method_message},
        {"method-zstd.zip", 1, platform::zip::unsupported_method_message},
    };
    for (const Case& c : cases) {
        Archive archive = open_fixture(c.archive);
        // Where an intact entry comes first, expanding it shows that the archive itself is
        // readable and that the refusal belongs to the later entry alone. The encrypted case is
        // entry 0 and has none before it.
        if (c.index > 0) {
            EXPECT_TRUE(succeeded(expand(archive, 0))) << c.archive;
        }
        auto opened = archive.open_entry(c.index);
        EXPECT_FALSE(opened) << c.archive;
        if (opened) continue;
        if (!c.error.empty()) {
            EXPECT_EQ(opened.error().message, c.error) << c.archive;
        }
    }
}

TEST(ZipNames, DecodesUtf8AndCodePage437) {
    struct Case {
        const char* archive;
        std::string name;
    };
    // The name with a NUL needs its length spelled out: 11 characters, the NUL and 4 more make 16,
    // and without the count the string would end at the NUL. The control character's literal is
    // split in two because "\x01b" would be read as the single hex escape 0x1B.
    const std::vector<Case> cases = {
        {"name-utf8.zip", "\u0e44\u0e17\u0e22.txt"},   // flagged UTF-8 by zipfile
        {"name-cp437.zip", "\u00c4rger.txt"},         // zipfile stores this one as code page 437
        {"name-cp437-raw.zip", "caf\u00e9.txt"},      // 0x82 is not UTF-8
        {"name-nul.zip", std::string("readme2.txt\0.exe", 16)},  // every stored byte, the NUL too
        {"name-utf8-flag-cp437.zip", "caf\u00e9.txt"},           // flagged UTF-8 all the same
        {"name-utf8-flag-control.zip", "a\x01" "b.txt"},
    };
    for (const Case& c : cases) {
        Archive archive = open_fixture(c.archive);
        auto header = archive.header(0);
        EXPECT_TRUE(succeeded(header)) << c.archive;
        if (!header) continue;
        EXPECT_EQ(header->name, c.name) << c.archive;
    }
}

TEST(ZipNames, TheCodePage437TableIsPythonsCodec) {
    const std::string reference = file_text(fixture("cp437-high.txt"));
    std::size_t pos = 0;
    // The counter is wider than a byte on purpose: an unsigned char would wrap from 0xFF to 0 and
    // the loop would never end. The reference holds one UTF-8 character for each byte from 0x80
    // up, in order, so `pos` advances by each character's own length.
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        ASSERT_LT(pos, reference.size());
        const auto decoded = platform::utf8::decode(reference, pos);
        ASSERT_TRUE(decoded.valid);
        EXPECT_EQ(platform::zip::cp437_code_point(static_cast<unsigned char>(byte)), decoded.code_point) << byte;
        pos += decoded.length;
    }
    // Nothing may be left over: the reference holds exactly the 128 characters of the upper half.
    // The line after it samples the lower half, which matches ASCII at 'A'.
    EXPECT_EQ(pos, reference.size());
    EXPECT_EQ(platform::zip::cp437_code_point('A'), U'A');
}

TEST(ZipNames, EntryTypesFromHostAndAttributes) {
    struct Case {
        std::uint8_t host;
        std::uint32_t attributes;
        EntryType type;
    };
    // For Unix hosts the mode is the upper 16 bits: 0x41ED0010 gives 0x41ED, whose type bits
    // 0x4000 mean a directory. Links, pipes, devices and sockets all count as Special. 0x01A40020
    // has permissions but no type bits, so it is None although its low byte is 0x20, which alone
    // makes a Regular entry for host 0.
    const std::vector<Case> cases = {
        {0, 0, EntryType::None},           {0, 0x10, EntryType::Directory},   {0, 0x20, EntryType::Regular},
        {0, 0xA1ED0020, EntryType::Regular},  // DOS attributes never carry a Unix mode
        {3, 0, EntryType::None},           {3, 0x41ED0010, EntryType::Directory}, {3, 0x81A40000, EntryType::Regular},
        {3, 0xA1FF0000, EntryType::Special}, {3, 0x11A40000, EntryType::Special},  {3, 0x21A40000, EntryType::Special},
        {3, 0x61A40000, EntryType::Special}, {3, 0xC1A40000, EntryType::Special}, {3, 0x01A40020, EntryType::None},
        {11, 0x81A40000, EntryType::Regular},  // any host other than MS-DOS reads the Unix bits
    };
    for (const Case& c : cases) {
        // The host is converted to int because a std::uint8_t would be printed as a character;
        // std::hex comes after it, so only the attributes are shown in hexadecimal.
        EXPECT_EQ(platform::zip::entry_type(c.host, c.attributes), c.type) << int(c.host) << " " << std::hex << c.attributes;
    }
}

}  // namespace
