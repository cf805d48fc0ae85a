/*
 * Checks which links are accepted as share links of the web drive, whose host comes from an
 * environment variable. An accepted link comes back in its normal form and a refused one as
 * nothing, so the tables compare the returned text and not just a yes or no.
 */
#include "cloud/drive_link.h"
#include "test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace cloud {
namespace {

// The variable belongs to the whole process, so it is set before each test and removed after it.
class DriveLinkTest : public testing::Test {
protected:
    void SetUp() override { platform_test::set_env("SAVOLI_WEBDRIVE_HOST", "drive.savol"); }
    void TearDown() override { platform_test::unset_env("SAVOLI_WEBDRIVE_HOST"); }
};

// The last part may have 6 to 32 characters: 5 and 33 fail. Host case, the default port and ".."
// are settled by parsing before the check, so those links pass in their normal form.
TEST_F(DriveLinkTest, OnlyShareLinksOfTheWebDriveHostPass) {
    struct Case { std::string text; std::optional<std::string> expected; };
    const std::string ok = "https://drive.savol/s/";
    const Case cases[] = {
        {ok + "abc_-9", ok + "abc_-9"},
        {ok + std::string(32, 'Z'), ok + std::string(32, 'Z')},
        {ok + "abcde", std::nullopt},
        {ok + std::string(33, 'a'), std::nullopt},
        {ok + "00000000-0000-4000-8000-000000000001", std::nullopt},  // 36 characters
        {"https://DRIVE.SAVOL/s/abcdef", ok + "abcdef"},
        {"https://drive.savol:443/s/abcdef", ok + "abcdef"},
        {"http://drive.savol/s/abcdef", std::nullopt},
        {"https://drive.other/s/abcdef", std::nullopt},
        {"https://drive.savol.evil/s/abcdef", std::nullopt},
        {"https://drive.savol:8443/s/abcdef", std::nullopt},
        {"https://user@drive.savol/s/abcdef", std::nullopt},
        {"https://user:pw@drive.savol/s/abcdef", std::nullopt},
        {"https://:pw@drive.savol/s/abcdef", std::nullopt},
        {ok + "abcdef?", std::nullopt},
        {ok + "abcdef?x=1", std::nullopt},
        {ok + "abcdef#", std::nullopt},
        {ok + "abcdef/", std::nullopt},
        {ok + "abc%41ef", std::nullopt},
        {ok + "abc.ef", std::nullopt},
        {ok + "abcdéf", std::nullopt},
        {"https://drive.savol/x/abcdef", std::nullopt},
        {"https://drive.savol/s/../s/abcdef", ok + "abcdef"},  // the parser's own normal form
        {"/s/abcdef", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(validate_drive_link(c.text), c.expected) << c.text;
}

// A host with a port of its own, as the local profile's: only that port passes.
TEST_F(DriveLinkTest, AHostOfItsOwnPortTakesOnlyThatPort) {
    // Replaces the value from SetUp. The host is read again after the change, so the new port
    // counts at once.
    platform_test::set_env("SAVOLI_WEBDRIVE_HOST", "drive.savol:9443");
    const std::string ok = "https://drive.savol:9443/s/abcdef";
    EXPECT_EQ(validate_drive_link(ok), ok);
    for (const char* other : {"https://drive.savol/s/abcdef", "https://drive.savol:443/s/abcdef",
                              "https://drive.savol:8443/s/abcdef"})
        EXPECT_EQ(validate_drive_link(other), std::nullopt) << other;
}

// An empty text has no wrong character and gives false; its length is judged elsewhere. Both bytes
// of é lie outside the allowed set.
TEST(HasInvalidLinkChar, LettersDigitsUnderscoreAndHyphenOnly) {
    EXPECT_FALSE(has_invalid_link_char(""));
    EXPECT_FALSE(has_invalid_link_char("azAZ09_-"));
    for (const char* text : {"a b", "a.b", "a/b", "a%b", "\xC3\xA9", "a\tb"}) EXPECT_TRUE(has_invalid_link_char(text)) << text;
}

}  // namespace
}  // namespace cloud
