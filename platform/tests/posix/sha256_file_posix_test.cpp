// The system's own texts for a file SHA-256 cannot read, as POSIX gives them.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include "result_checks.h"
#include "scratch.h"

namespace {

class Sha256FilePosix : public platform_test::ScratchTest {};

TEST_F(Sha256FilePosix, GivesTheSystemsTextWhenTheFileCannotBeRead) {
    auto missing = platform::sha256_file_hex(dir() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, platform::FileErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

    auto folder = platform::sha256_file_hex(dir());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "Is a directory (os error 21)");
}

}  // namespace
