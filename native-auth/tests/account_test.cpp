#include "native_auth/account.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace native_auth {
namespace {

std::string thai_chars(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\xE0\xB8\x81";  // ก, three bytes
    return text;
}

TEST(ValidateAccount, BoundsAndControlCharacters) {
    struct Case { std::string id; std::string name; bool ok; };
    const Case cases[] = {
        {std::string(128, 'a'), "Employee", true},
        {std::string(129, 'a'), "Employee", false},
        {"", "Employee", false},
        {"emp-1", "", false},
        {"emp-1", std::string(512, 'n'), true},
        {"emp-1", std::string(513, 'n'), false},
        {thai_chars(43), "Employee", false},   // 129 bytes in 43 characters
        {thai_chars(42), "Employee", true},
        {"emp-1", "A\tB", false},
        {"emp-1", "A\x7F" "B", false},
        {"emp-1", "A\xC2\x85" "B", false},   // U+0085
        {"emp-1", "A\xC2\x9F" "B", false},   // U+009F
        {"emp-1", "A\xC2\xA0" "B", true},    // U+00A0
        {"emp-1", "สมชาย ใจดี", true},
        {"emp\n1", "Employee", false},
        {"emp-1", "bad \xFF utf8", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_account({c.id, c.name}).ok(), c.ok) << "id=" << c.id.size() << " name=" << c.name;
    }
}

TEST(AccountEq, ComparesBothFields) {
    EXPECT_TRUE(account_eq({"a", "Name"}, {"a", "Name"}));
    EXPECT_FALSE(account_eq({"a", "Name"}, {"a", "Other"}));
    EXPECT_FALSE(account_eq({"a", "Name"}, {"b", "Name"}));
}

TEST(ReadAccount, ObjectOrTwoElementArray) {
    struct Case { const char* json; bool ok; const char* id; const char* name; };
    const Case cases[] = {
        {R"({"id":"e1","name":"Somchai"})", true, "e1", "Somchai"},
        {R"({"name":"Somchai","id":"e1"})", true, "e1", "Somchai"},
        {R"(["e1","Somchai"])", true, "e1", "Somchai"},
        {R"({"id":"e1","name":"Somchai","extra":1})", false, "", ""},
        {R"({"id":"e1","id":"e2","name":"Somchai"})", false, "", ""},
        {R"({"id":"e1"})", false, "", ""},
        {R"(["e1"])", false, "", ""},
        {R"(["e1","Somchai","x"])", false, "", ""},
        {R"({"id":1,"name":"Somchai"})", false, "", ""},
        {R"({"id":"e1","name":"So\u0007mchai"})", false, "", ""},
        {R"("e1")", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = platform::json::parse(c.json);
        if (!parsed) {
            EXPECT_FALSE(c.ok) << c.json;
            continue;
        }
        auto account = read_account(*parsed);
        EXPECT_EQ(account.ok(), c.ok) << c.json;
        if (account.ok() != c.ok) continue;
        if (account) {
            EXPECT_EQ(account->id, c.id);
            EXPECT_EQ(account->name, c.name);
        } else {
            EXPECT_EQ(account.error(), AuthError::InvalidResponse);
        }
    }
}

}  // namespace
}  // namespace native_auth
