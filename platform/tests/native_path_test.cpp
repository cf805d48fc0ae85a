/*
 * Tests on real paths how a path turns into native units and back, and how a path is resolved to
 * its final form. The round trip needs no file; the FinalPathTest cases lay out folders, links and
 * a FIFO in the scratch folder and compare what final_path returns with it.
 */
#include "platform/native_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files.h"
#include "result_checks.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform_test::ScratchTest;

TEST(NativePathTest, BytesRoundTripEvenWhenNotUtf8) {
    EXPECT_EQ(platform::native_path_unit_kind(), platform::PathUnitKind::Bytes);
    const fs::path path(std::string("/tmp/\xff\xfe/a.rkproj"));
    const auto units = platform::native_path_units(path);
    ASSERT_EQ(units.size(), path.native().size());
    // "/tmp/" fills units 0 to 4, so unit 5 is the first byte that no UTF-8 text can contain.
    EXPECT_EQ(units[5], 0xFF);
    EXPECT_EQ(platform::path_from_native_units(units), path);
}

class FinalPathTest : public ScratchTest {};

TEST_F(FinalPathTest, ResolvesLinksAndDots) {
    fs::create_directories(dir() / "real" / "sub");
    write_text(dir() / "real" / "sub" / "a.rkproj", "x");
    fs::create_directory_symlink(dir() / "real", dir() / "link");
    fs::create_symlink(dir() / "real" / "sub" / "a.rkproj", dir() / "file-link");

    // The comparison is exact, so dir() must itself be free of links.
    const fs::path expected = dir() / "real" / "sub" / "a.rkproj";
    for (const fs::path& given : {dir() / "link" / "sub" / "a.rkproj", dir() / "file-link",
                                  dir() / "real" / "sub" / ".." / "sub" / "." / "a.rkproj"}) {
        SCOPED_TRACE(given);
        auto resolved = platform::final_path(given);
        EXPECT_TRUE(succeeded(resolved)) << given;
        if (!resolved) continue;
        EXPECT_EQ(*resolved, expected);
    }
}

TEST_F(FinalPathTest, MissingEntryIsTheSystemText) {
    auto resolved = platform::final_path(dir() / "missing.rkproj");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind, platform::FileErrorKind::NotFound);
    EXPECT_EQ(resolved.error().message, "No such file or directory (os error 2)");
}

TEST_F(FinalPathTest, FifoDoesNotBlock) {
    const fs::path fifo = dir() / "pipe.rkproj";
    // Opening a FIFO to read normally waits for a writer, and none comes here: a blocking open
    // would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto resolved = platform::final_path(fifo);
    ASSERT_TRUE(succeeded(resolved));
    EXPECT_EQ(*resolved, fifo);
}

}  // namespace
