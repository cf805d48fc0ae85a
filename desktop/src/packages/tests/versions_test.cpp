/*
 * Pins down the version rules through tables of input and expected result: which texts are
 * accepted, how a four-part file version becomes three parts, how two versions are ordered, and
 * from which version an app supports employee sign-in. The functions are called directly on text,
 * so the cases share no state and can be extended row by row.
 */
#include "packages/versions.h"

#include <gtest/gtest.h>

#include "result_checks.h"

namespace {

TEST(VersionsTest, AppVersionRule) {
    // The last entry is the largest unsigned 64-bit number, 2^64 - 1; the refused list holds the
    // next one up.
    const char* accepted[] = {"1.2.3", "0.0.1", "0.1.0", "10.20.30", "18446744073709551615.0.0"};
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        auto parsed = packages::parse_app_version(text);
        EXPECT_TRUE(succeeded(parsed)) << text;
        if (!parsed) continue;
        EXPECT_EQ(*parsed, text);
    }
    // 0.0.0 is refused although well formed, and so are pre-release and build suffixes, which the
    // ordering below does accept.
    const char* refused[] = {"0.0.0",  "01.2.3",  "1.2",      "1.2.3.4",  "v1.2.3", " 1.2.3", "1.2.3 ",
                             "1.2.3-beta", "1.2.3+7", "1.2.3-rc.1+b", "", "abc", "1.2.3\n",
                             "18446744073709551616.0.0"};
    for (const char* text : refused) {
        auto parsed = packages::parse_app_version(text);
        EXPECT_FALSE(parsed) << text;
        if (parsed) continue;
        EXPECT_EQ(parsed.error().message, "Invalid application version") << text;
    }
}

TEST(VersionsTest, FourPartFileVersion) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: no result
    };
    // A result needs exactly four parts with a last part of 0: 2.4.0 ends in .0 but has only
    // three.
    const Case cases[] = {
        {"2.4.1.0", "2.4.1"}, {"7.1.0.0", "7.1.0"}, {"2.4.1", nullptr},  {"2.4.0", nullptr},
        {"7.1.0", nullptr},   {"2.4.1.3", nullptr}, {"2.4.1.0.0", nullptr}, {".0", nullptr},
        {"0", nullptr},       {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto result = packages::has_three_version_parts(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(result) << c.text;
        } else {
            EXPECT_EQ(result, c.expected) << c.text;
        }
    }
}

TEST(VersionsTest, NewerVersion) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Build metadata takes part in the order, so 1.0.0+2 is newer than 1.0.0. Numeric parts
    // compare as numbers, rc.11 above rc.2. Text that does not parse, on either side, gives false.
    const Case cases[] = {
        {"1.10.0", "1.9.9", true},       {"1.9.9", "1.10.0", false},     {"1.2.3", "1.2.3", false},
        {"1.0.0", "1.0.0-rc.1", true},   {"1.0.0-rc.1", "1.0.0", false}, {"1.0.0+2", "1.0.0", true},
        {"1.0.0", "1.0.0+2", false},     {"1.0.0-rc.11", "1.0.0-rc.2", true},
        {"1.0.0-rc.a", "1.0.0-rc.11", true}, {"1.0.0-rc.1.1", "1.0.0-rc.1", true},
        {"1.0.0+00", "1.0.0+0", true},   {"1.0.0+1", "1.0.0+00", true},  {"1.0.0+01", "1.0.0+1", true},
        {"abc", "1.0.0", false},         {"1.0.0", "abc", false},        {"", "1.0.0", false},
        {"1.0.0", "", false},            {"0.0.1", "0.0.0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packages::is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(VersionsTest, EmployeeAuthMinimum) {
    struct Case {
        const char* id;
        const char* version;
        bool supported;
    };
    // Linto is supported at 0.11.10 but not at 0.11.9, which a plain text comparison would get
    // backwards. Ids match by exact case.
    const Case cases[] = {
        {"nisto", "0.7.3", true},   {"folin", "0.7.3", true},    {"linto", "0.11.9", false},
        {"linto", "0.12.0", true},  {"linto", "0.11.10", true},  {"ravik", "0.8.34-rc.1", false},
        {"ravik", "0.8.34+1", true}, {"ravik", "1.0.0", true},   {"ravik", "garbage", false},
        {"nobody", "99.0.0", false}, {"RAVIK", "99.0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packages::supports_employee_auth(c.id, c.version), c.supported) << c.id << " " << c.version;
    }
}

}  // namespace
