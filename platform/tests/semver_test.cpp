/*
 * Checks the parser, printer and ordering of semantic versions. Accepted texts must survive a
 * round trip through parse and to_string, refused ones must all give the same message, and a
 * sorted list fixes the order that compare() must produce.
 */
#include "platform/semver.h"

#include <gtest/gtest.h>

#include "result_checks.h"

namespace {

TEST(SemverTest, StrictGrammar) {
    const char* accepted[] = {"0.0.0", "1.2.3", "18446744073709551615.0.1", "1.0.0-rc.1", "1.0.0-0.a-b.x",
                              "1.0.0+001.sha-5", "1.0.0-alpha+build.7"};
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        auto parsed = platform::parse_semantic_version(text);
        EXPECT_TRUE(succeeded(parsed)) << text;
        // EXPECT_TRUE lets the loop go on after a failure, so a failed parse must be skipped
        // before it is dereferenced.
        if (!parsed) continue;
        EXPECT_EQ(platform::to_string(*parsed), text);
    }
    // The first number here that is too large is 2^64, one above the largest accepted. Leading
    // zeros are refused in the three numbers and in a numeric pre-release part ("-01"), yet build
    // parts such as "+001" may have them.
    const char* refused[] = {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3",
                             "1.2.3 ", "18446744073709551616.0.0", "1.2.3-", "1.2.3+", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a+b", "1.2.-3", "-1.2.3", "1..3", "a.b.c"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        auto parsed = platform::parse_semantic_version(text);
        EXPECT_FALSE(parsed) << text;
        if (parsed) continue;
        EXPECT_EQ(parsed.error().message, "Invalid semantic version");
    }
}

TEST(SemverTest, OrderOfPrecedenceThenBuild) {
    // Each strictly below the next.
    const char* ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.0+0",          "1.0.0+00",   "1.0.0+1",      "1.0.0+01",
        "1.0.0+01.a",  "1.0.0+a",       "1.0.0+b",          "1.0.1",      "1.9.9",        "1.10.0",
        "2.0.0"};
    const std::size_t count = std::size(ascending);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < count; ++j) {
            const auto a = *platform::parse_semantic_version(ascending[i]);
            const auto b = *platform::parse_semantic_version(ascending[j]);
            // The positions in the list are the expected answer, for all 361 pairs, equal ones
            // included. With i = 4 and j = 5, "beta.2" must be less than "beta.11", because 2 and
            // 11 compare as numbers, not as text.
            EXPECT_EQ(platform::compare(a, b), i <=> j) << ascending[i] << " vs " << ascending[j];
        }
    }
}

}  // namespace
