/*
 * Checks which entry names of a package archive are accepted, how an accepted name is split at its
 * slashes, and that refused names share one message. The two tables meet at the limits: the
 * longest names that pass are in the first, those one step longer in the second.
 */
#include "packages/archive_entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_checks.h"

namespace {

// Joins the parts with slashes, for example p/p/p for 3; a count below 1 still gives one p.
std::string parts_of(int count) {
    std::string name = "p";
    for (int i = 1; i < count; ++i) name += "/p";
    return name;
}

TEST(ArchiveEntryName, AcceptsSafeNamesAndSplitsThem) {
    struct Case {
        std::string name;
        std::vector<std::string> parts;
    };
    // The largest names that pass have 255 bytes in a part, 24 parts, or 255 + 1 + 254 + 1 + 1 =
    // 512 bytes in all. A trailing slash is dropped and adds no part. COM10 and CONSOLE merely
    // resemble device names.
    const std::vector<Case> cases = {
        {"keltovorn.exe", {"keltovorn.exe"}},
        {"resources/strings.txt", {"resources", "strings.txt"}},
        {"dir/", {"dir"}},
        {"COM10", {"COM10"}},
        {"CONSOLE", {"CONSOLE"}},
        {"nullable", {"nullable"}},
        {".gitignore", {".gitignore"}},
        {"lpt/comx.txt", {"lpt", "comx.txt"}},
        {std::string(255, 'a') + "/" + std::string(254, 'b') + "/c", {std::string(255, 'a'), std::string(254, 'b'), "c"}},
        {std::string(255, 'q'), {std::string(255, 'q')}},
        {parts_of(24), std::vector<std::string>(24, "p")},
        {parts_of(24) + "/", std::vector<std::string>(24, "p")},
    };
    for (const Case& c : cases) {
        auto parts = packages::check_archive_entry_name(c.name);
        EXPECT_TRUE(succeeded(parts)) << c.name;
        if (!parts) continue;
        EXPECT_EQ(*parts, c.parts) << c.name;
    }
}

TEST(ArchiveEntryName, RefusesWhatWindowsWouldAlterOrEscape) {
    // Device names are refused in upper or lower case, with an extension, and as a later part of
    // the path. The explicit length 3 keeps the zero byte inside that name.
    const std::vector<std::string> names = {
        "", "/", "../x", "a/../../x", "./x", "a/./b", "..", "/etc/passwd", "..\\x", "a\\b", "C:\\x", "C:/x",
        "\\\\server\\share\\x", "a//b", "dir//", "name ", "name.", "a /b", "a\tb", std::string("a\0b", 3),
        "a\x7f", "a\"b", "a*b", "a<b", "a>b", "a?b", "a|b", "caf\xc3\xa9.txt", "caf\x82.txt",
        "NUL", "nul", "Nul.txt", "com7", "COM0", "LPT0.log", "lpt9", "CON", "PRN.x.y", "AUX", "CONIN$", "conout$",
        " aux .txt", "dir/CON/readme.txt", "dir/nul",
        std::string(255, 'a') + "/" + std::string(255, 'b') + "/c",  // 513 bytes, each part allowed
        std::string(256, 'q'), parts_of(25), parts_of(25) + "/",
    };
    for (const std::string& name : names) {
        auto parts = packages::check_archive_entry_name(name);
        EXPECT_FALSE(parts) << name;
        if (parts) continue;
        EXPECT_EQ(parts.error().message, "Unsafe Windows package path") << name;
    }
}

}  // namespace
