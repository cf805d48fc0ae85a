/*
 * Tests the format rules for a single token and for an access and refresh pair, then the JSON text
 * a pair is written as, and last the memory these operations free. Format and JSON are separate
 * steps: the reader takes one-letter values in the right shape, and the prefix, length and
 * character rules belong to the format checks. Apart from the write-and-read-back test, each test
 * walks a table of inputs. The last one runs the same functions, and the strict JSON parser, while
 * freed blocks are searched for a marker string.
 */
#include "native_auth/tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "freed_memory.h"
#include "platform/json.h"
#include "result_checks.h"

namespace native_auth {
namespace {

// total_length counts the prefix too, so a total of 40 appends 40 minus the prefix length fill
// characters. A total shorter than the prefix would cut the prefix itself.
std::string token(std::string_view prefix, std::size_t total_length, char fill = 'x') {
    std::string text(prefix);
    text.resize(total_length, fill);
    return text;
}

TEST(TokenFormat, LengthPrefixAndCharacters) {
    const std::string access(access_token_prefix());
    const std::string refresh(refresh_token_prefix());
    struct Case { std::string text; std::string prefix; bool ok; };
    // Lengths 19 and 4096 pass while 18 and 4097 fail, so both ends of the range are inclusive.
    // The refused texts with +, /, = or a space add 18 characters to the prefix, which keeps them
    // long enough; the one odd character is what fails them.
    const Case cases[] = {
        {token(access, 19), access, true},
        {token(access, 18), access, false},
        {token(access, 4096), access, true},
        {token(access, 4097), access, false},
        {token(access, 40, 'Z'), access, true},
        {access + "abcdefgh-._0123456789", access, true},
        {access + "abcdefgh+ijklmnopq", access, false},
        {access + "abcdefgh/ijklmnopq", access, false},
        {access + "abcdefgh=ijklmnopq", access, false},
        {access + "abcdefgh ijklmnopq", access, false},
        {token(refresh, 30), access, false},
        {access.substr(0, 2), access, false},
        {"", access, false},
    };
    for (const auto& c : cases) {
        // Only the first 24 characters go into the message, since two of the texts are thousands
        // of characters long.
        SCOPED_TRACE(testing::Message() << c.text.size() << " " << c.text.substr(0, 24));
        auto result = check_token_format(SecretText(c.text), c.prefix);
        EXPECT_EQ(result.ok(), c.ok) << c.text.size() << " " << c.text.substr(0, 24);
        // A wrong verdict is already recorded above; comparing the value or the error as well
        // would only add a second failure for the same case.
        if (result.ok() != c.ok) continue;
        if (result) {
            EXPECT_EQ(result->view(), c.text);
        } else {
            EXPECT_EQ(result.error(), AuthError::InvalidResponse);
        }
    }
}

TEST(CredentialsFormat, EachTokenNeedsItsOwnPrefix) {
    const std::string access = token(access_token_prefix(), 40);
    const std::string refresh = token(refresh_token_prefix(), 40);
    struct Case { std::string access; std::string refresh; bool ok; };
    // The 40-character tokens have a valid length, so a pair fails here only because one of them
    // is empty or carries the other's prefix.
    const Case cases[] = {
        {access, refresh, true},
        {refresh, refresh, false},  // access token carrying the refresh prefix
        {access, access, false},
        {"", refresh, false},
        {access, "", false},
    };
    for (const auto& c : cases) {
        // The index comes from pointer subtraction, which works only because c is a reference into
        // the array and not a copy.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Credentials credentials{SecretText(c.access), SecretText(c.refresh)};
        auto checked = check_credentials_format(credentials);
        EXPECT_EQ(checked.ok(), c.ok);
        if (!checked) {
            EXPECT_EQ(checked.error(), AuthError::InvalidResponse);
        }
    }
}

TEST(CredentialsJson, WrittenCompactAndReadBack) {
    // Different lengths and fill characters make a swap of the two members show up in the
    // comparisons below.
    const std::string access = token(access_token_prefix(), 40, 'a');
    const std::string refresh = token(refresh_token_prefix(), 50, 'r');
    Credentials credentials{SecretText(access), SecretText(refresh)};
    auto text = write_credentials_json(credentials);
    ASSERT_TRUE(succeeded(text));
    EXPECT_EQ(text->view(), "{\"access\":\"" + access + "\",\"refresh\":\"" + refresh + "\"}");
    auto back = read_credentials_json(text->view());
    ASSERT_TRUE(succeeded(back));
    EXPECT_EQ(back->access.view(), access);
    EXPECT_EQ(back->refresh.view(), refresh);
}

TEST(CredentialsJson, ReaderAcceptsOnlyTheTwoMembers) {
    struct Case { std::string text; bool ok; };
    // The one-letter values pass because reading does not apply the token length rule. In the
    // array form position replaces the names, access first.
    const Case cases[] = {
        {R"({"access":"a","refresh":"r"})", true},
        {" \n\t{\"access\":\"a\",\"refresh\":\"r\"}\r\n ", true},
        {R"(["a","r"])", true},
        {R"({"access":"a","refresh":"r","x":"y"})", false},
        {R"({"access":"a","refresh":"r",})", false},
        {R"({"Access":"a","refresh":"r"})", false},
        {R"({"access":"a","access":"b","refresh":"r"})", false},
        {R"({"access":"a"})", false},
        {R"(["a"])", false},
        {R"({"access":"a","refresh":"r"} x)", false},
        {R"({"access":1,"refresh":"r"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_credentials_json(c.text).ok(), c.ok) << c.text;
}

// Checking, writing or reading tokens leaves no unzeroed copy behind,
// whether the check passes or fails.
TEST(TokenSecrets, NoUnzeroedCopyIsFreed) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    // At 22 characters the marker alone takes both tokens past the minimum length of 19, so the
    // passing cases really pass.
    static constexpr std::string_view kMarker = "Q7uniqueSecretMarkerZ9";
    const std::string access = std::string(access_token_prefix()) + std::string(kMarker);
    const std::string refresh = std::string(refresh_token_prefix()) + std::string(kMarker);
    // The + makes the token fail its check while the marker stays inside it.
    const std::string bad = access + "+";
    const std::string stored = "{\"access\":\"" + access + "\",\"refresh\":\"" + refresh + "\"}";
    const std::string stored_bad = stored + ",";
    const std::string nested = R"({"a":[{"sa.Q7uniqueSecretMarkerZ9":"\u0051\u0037uniqueSecretMarkerZ9"}],"b":"x\n)" +
                               access + R"("})";
    // The stray x comes after the closing bracket, so both strings have been read by the time the
    // text is refused.
    const std::string nested_bad = "[\"" + access + "\", \"" + access + "\"] x";
    struct Case {
        const char* name;
        // The lambdas capture the strings above by reference and build each SecretText inside the
        // call, so those copies are made and destroyed under the watch.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"token passes", [&] { (void)check_token_format(SecretText(access), access_token_prefix()); }},
        {"token fails", [&] { (void)check_token_format(SecretText(bad), access_token_prefix()); }},
        {"pair passes", [&] { (void)check_credentials_format({SecretText(access), SecretText(refresh)}); }},
        {"access fails", [&] { (void)check_credentials_format({SecretText(bad), SecretText(refresh)}); }},
        {"refresh fails", [&] { (void)check_credentials_format({SecretText(access), SecretText(bad)}); }},
        {"written", [&] { (void)write_credentials_json({SecretText(access), SecretText(refresh)}); }},
        {"read back", [&] { (void)read_credentials_json(stored); }},
        {"read back, refused", [&] { (void)read_credentials_json(stored_bad); }},
        // The strict reader's own copies: escapes decoded, keys, nesting, a refusal late in the text.
        {"strict reader, escapes and nesting", [&] { (void)platform::json::parse(nested); }},
        {"strict reader, refused", [&] { (void)platform::json::parse(nested_bad); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test's own plain strings hold the marker too, but they live until the test ends,
        // after the last watch is gone.
        native_auth_test::FreedMemoryWatch watch(kMarker);
        c.run();
        EXPECT_EQ(watch.blocks_with_marker(), 0u);
        // If nothing had been freed, a marker count of zero would prove nothing.
        EXPECT_GT(watch.blocks_freed(), 0u);
    }
}

}  // namespace
}  // namespace native_auth
