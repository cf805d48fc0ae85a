#include "platform/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result_checks.h"

namespace {

using platform::SecretBuffer;
namespace json = platform::json;

std::string write(const json::Value& v) {
    SecretBuffer out;
    json::Writer(out).value(v);
    return std::string(out.view());
}

TEST(JsonParse, AcceptsStrictJsonAndWritesItBackCompactly) {
    struct Case { std::string input; std::string written; };
    const Case cases[] = {
        {"null", "null"},
        {" \t\r\ntrue \n", "true"},
        {"false", "false"},
        {"0", "0"},
        {"-0", "-0"},
        {"-12.50e+003", "-12.50e+003"},  // the literal text is kept
        {"1E-7", "1E-7"},
        {"\"\"", "\"\""},
        {"\"a\\\"b\\\\c\\/d\"", "\"a\\\"b\\\\c/d\""},
        {"\"\\b\\f\\n\\r\\t\\u0001\\u001F\"", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\""},
        {"\"\\u0041\\u00e9\\u0E01\"", "\"A\xC3\xA9\xE0\xB8\x81\""},
        {"\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\"", "\"\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\""},
        {"\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF
        {"\"a\\u0000b\"", "\"a\\u0000b\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[ 1 , [ ] , { } , \"x\" ]", "[1,[],{},\"x\"]"},
        {"{ \"b\" : 1 , \"a\" : [true, null] }", "{\"b\":1,\"a\":[true,null]}"},
        {"{\"a\":{\"a\":{\"a\":1}}}", "{\"a\":{\"a\":{\"a\":1}}}"},  // same key at different levels
        {"{\"\":0}", "{\"\":0}"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.input);
        EXPECT_TRUE(succeeded(v)) << c.input;
        if (!v) continue;
        EXPECT_EQ(write(*v), c.written) << c.input;
        auto again = json::parse(write(*v));
        EXPECT_TRUE(succeeded(again)) << c.input;
        if (!again) continue;
        EXPECT_TRUE(*again == *v) << c.input;
    }
}

TEST(JsonParse, RefusesWhatRfc8259Refuses) {
    struct Case { std::string input; std::string error; };
    const std::string end = "Unexpected end of JSON text";
    const std::string syntax = "Invalid JSON syntax";
    const std::string trailing = "Trailing text after JSON value";
    const std::string number = "Invalid JSON number";
    const std::string escape = "Invalid JSON string escape";
    const std::string utf8 = "Invalid UTF-8 in JSON string";
    const std::string control = "Control character in JSON string";
    const std::string duplicate = "Duplicate key in JSON object";
    const Case cases[] = {
        {"", end},
        {"   ", end},
        {"[1,2", end},
        {"{\"a\":", end},
        {"\"abc", end},
        {"tru", end},
        {"nul", end},
        {"truex", trailing},
        {"nulL", syntax},
        {"1 2", trailing},
        {"{} x", trailing},
        {"[1]/*c*/", trailing},
        {"// c\n1", syntax},
        {"\xEF\xBB\xBF{}", syntax},  // a byte-order mark is not white space
        {"\f1", syntax},
        {"\xC2\xA0" "1", syntax},
        {"[1,]", syntax},
        {"[,1]", syntax},
        {"{\"a\":1,}", syntax},
        {"{\"a\" 1}", syntax},
        {"{a:1}", syntax},
        {"{'a':1}", syntax},
        {"{1:1}", syntax},
        {"[1 2]", syntax},
        {"NaN", syntax},
        {"Infinity", syntax},
        {"+1", syntax},
        {".5", syntax},
        {"01", number},
        {"-01", number},
        {"00", number},
        {"1.", end},
        {"[1.]", number},
        {"1.e5", number},
        {"1e", end},
        {"[1e+]", number},
        {"-", end},
        {"-a", number},
        {"0x10", trailing},
        {"\"\\x41\"", escape},
        {"\"\\u12\"", escape},
        {"\"\\u12G4\"", escape},
        {"\"\\'\"", escape},
        {"\"\\uD800\"", escape},          // lone high surrogate
        {"\"\\uDC00\"", escape},          // lone low surrogate
        {"\"\\uD800\\u0041\"", escape},   // high surrogate then not a low one
        {"\"\\uD800\\uD800\"", escape},
        {"\"\\uDE00\\uD83D\"", escape},   // pair in the wrong order
        {"\"\xC0\xAF\"", utf8},           // overlong "/"
        {"\"\xE0\x80\xAF\"", utf8},       // overlong, three bytes
        {"\"\xF0\x80\x80\xAF\"", utf8},   // overlong, four bytes
        {"\"\xED\xA0\x80\"", utf8},       // U+D800 encoded in UTF-8
        {"\"\xF4\x90\x80\x80\"", utf8},   // above U+10FFFF
        {"\"\xF5\x80\x80\x80\"", utf8},
        {"\"\x80\"", utf8},               // lone continuation byte
        {"\"\xC3\"", utf8},               // truncated sequence
        {"\"\xE0\xB8\"", utf8},
        {"\"\xFF\"", utf8},
        {"\"a\tb\"", control},
        {"\"a\nb\"", control},
        {std::string("\"a\0b\"", 5), control},
        {"\"\x1F\"", control},
        {"{\"a\":1,\"a\":2}", duplicate},
        {"{\"a\":1,\"b\":2,\"a\":1}", duplicate},
        {"{\"a\":1,\"\\u0061\":2}", duplicate},  // equal once unescaped
        {"{\"\\/\":1,\"/\":2}", duplicate},
        {"[{\"k\":1},{\"x\":{\"y\":1,\"y\":2}}]", duplicate},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.input);
        EXPECT_FALSE(v.ok()) << c.input;
        if (v.ok()) continue;
        EXPECT_EQ(v.error().message, c.error) << c.input;
    }
}

TEST(JsonParse, CapsSizeBeforeParsingAndDepthWithoutRecursion) {
    const json::ParseLimits limits{.max_bytes = 100, .max_depth = 3};
    EXPECT_TRUE(json::parse("[[[1]]]", limits).ok());
    EXPECT_TRUE(json::parse("{\"a\":[{}]}", limits).ok());
    EXPECT_EQ(json::parse("[[[[1]]]]", limits).error().message, "JSON nesting is too deep");
    EXPECT_EQ(json::parse("{\"a\":[{\"b\":[]}]}", limits).error().message, "JSON nesting is too deep");
    EXPECT_TRUE(json::parse("\"123456789\"", {.max_bytes = 11}).ok());
    EXPECT_EQ(json::parse("\"1234567890\"", {.max_bytes = 11}).error().message, "JSON text is too large");
    // The size is refused before a byte is read: this text is also broken.
    EXPECT_EQ(json::parse("[1,2,,,,,,]", {.max_bytes = 10}).error().message, "JSON text is too large");

    // Far deeper than any machine stack would take by recursion.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    EXPECT_EQ(json::parse(deep, {.max_bytes = deep.size(), .max_depth = 64}).error().message,
              "JSON nesting is too deep");
    const std::string ok = std::string(64, '[') + std::string(64, ']');
    EXPECT_TRUE(json::parse(ok).ok());
    EXPECT_EQ(json::parse("[" + ok + "]").error().message, "JSON nesting is too deep");
}

TEST(JsonParse, ManyMembersAndElementsAreKeptInOrder) {
    std::string text = "{";
    for (int i = 0; i < 20000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    auto v = json::parse(text, {.max_bytes = text.size()});
    ASSERT_TRUE(succeeded(v));
    ASSERT_EQ(v->members().size(), 20000u);
    EXPECT_EQ(v->members()[19999].key.view(), "k19999");
    EXPECT_EQ(v->find("k123")->as_u64(), 123u);
    const std::string dup = text.substr(0, text.size() - 1) + ",\"k7\":0}";
    EXPECT_EQ(json::parse(dup, {.max_bytes = dup.size()}).error().message, "Duplicate key in JSON object");
    const auto kept = json::parse(dup, {.max_bytes = dup.size(), .repeated_keys = json::RepeatedKeys::Keep});
    ASSERT_TRUE(succeeded(kept));
    EXPECT_EQ(kept->members().size(), 20001u);
}

// Each case's `values` is exactly what the result holds, so a parser that
// built a skipped value would count it and fail the case at that cap.
TEST(JsonParse, KeptKeysBuildOnlyTheirMembersAndCountTheValuesBuilt) {
    constexpr std::string_view top[] = {"a", "b"};
    constexpr std::string_view inner[] = {"a"};
    const std::span<const std::string_view> by_depth[] = {top, inner};
    std::string zeros = "[0";
    std::string members = "{\"k0\":0";
    for (int i = 1; i < 10'000; ++i) {
        zeros += ",0";
        members += ",\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "]";
    }
    zeros += "]";
    members += "}";
    const std::string long_text = "\"" + std::string(100'000, 'x') + "\\u00e9\"";
    struct Case { std::string input; std::string written; std::size_t values; };
    const Case cases[] = {
        {"{\"a\":1,\"x\":[1,2,{\"a\":3}],\"b\":\"s\"}", "{\"a\":1,\"b\":\"s\"}", 3},
        // Depth picks the list: objects inside one container keep "a", deeper ones nothing.
        {"{\"a\":{\"a\":1,\"b\":2},\"b\":[{\"a\":1},{\"a\":{\"a\":1}}]}", "{\"a\":{\"a\":1},\"b\":[{},{}]}", 6},
        {"[{\"a\":[{\"a\":0}],\"b\":1},2]", "[{\"a\":[{}]},2]", 5},
        {"{\"x\":1,\"x\":{\"a\":1},\"a\":1,\"a\":null}", "{\"a\":1,\"a\":null}", 3},
        {"{\"x\":" + zeros + ",\"a\":true}", "{\"a\":true}", 2},
        {"{\"x\":" + members + ",\"a\":true}", "{\"a\":true}", 2},
        {"{\"a\":true,\"x\":" + long_text + "}", "{\"a\":true}", 2},
        {"{\"a\":{\"x\":" + zeros + ",\"a\":1}}", "{\"a\":{\"a\":1}}", 3},
    };
    for (const Case& c : cases) {
        const json::ParseLimits limits{.max_bytes = c.input.size(), .repeated_keys = json::RepeatedKeys::Keep,
                                       .kept_keys = by_depth, .max_values = c.values};
        const std::string label = c.input.substr(0, 60);
        auto v = json::parse(c.input, limits);
        EXPECT_TRUE(succeeded(v)) << label;
        if (!v) continue;
        EXPECT_EQ(write(*v), c.written) << label;
        json::ParseLimits one_fewer = limits;
        --one_fewer.max_values;
        auto refused = json::parse(c.input, one_fewer);
        EXPECT_FALSE(refused.ok()) << label;
        if (refused.ok()) continue;
        EXPECT_EQ(refused.error().message, "JSON text holds too many values") << label;
    }
    // Without kept keys every value counts, containers too.
    EXPECT_TRUE(json::parse("[1,[2],{\"a\":3}]", {.max_values = 6}).ok());
    EXPECT_EQ(json::parse("[1,[2],{\"a\":3}]", {.max_values = 5}).error().message, "JSON text holds too many values");
}

// A skipped value is checked as strictly as a built one, with the same
// texts, and its nesting counts from the top.
TEST(JsonParse, SkippedValuesAreRefusedLikeBuiltOnes) {
    constexpr std::string_view top[] = {"a"};
    const std::span<const std::string_view> by_depth[] = {top};
    const std::string broken[] = {
        "[1,]", "[,1]", "[1 2]", "{\"k\":1,}", "{\"k\" 1}", "{k:1}", "{\"k\":1,\"k\"}", "01", "1.", "-", "1e+",
        "tru", "nul", "nulL", "NaN", "\"\\x41\"", "\"\\uD800\"", "\"\\uDE00\\uD83D\"", "\"\xC0\xAF\"", "\"\x80\"",
        "\"a\tb\"", "{\"\xFF\":1}", "{\"k\":\"\\u12G4\"}", "[[1]", "[{\"k\":[1,]}]", "\"abc", "[",
    };
    for (const std::string& value : broken) {
        for (const std::string& where : {"{\"x\":" + value + ",\"a\":1}", "{\"a\":1,\"x\":" + value + "}"}) {
            const std::string built = std::string(where).replace(where.find("\"x\""), 3, "\"b\"");
            const auto whole = json::parse(built, {.repeated_keys = json::RepeatedKeys::Keep});
            EXPECT_FALSE(whole.ok()) << built;
            if (whole.ok()) continue;
            const auto skipped =
                json::parse(where, {.repeated_keys = json::RepeatedKeys::Keep, .kept_keys = by_depth});
            EXPECT_FALSE(skipped.ok()) << where;
            if (skipped.ok()) continue;
            EXPECT_EQ(skipped.error().message, whole.error().message) << where;
        }
    }
    const json::ParseLimits three{.max_depth = 3, .repeated_keys = json::RepeatedKeys::Keep, .kept_keys = by_depth};
    EXPECT_TRUE(json::parse("{\"x\":[[1]],\"a\":1}", three).ok());
    EXPECT_EQ(json::parse("{\"x\":[[[1]]],\"a\":1}", three).error().message, "JSON nesting is too deep");
    EXPECT_EQ(json::parse("{\"x\":[{\"y\":{}}],\"a\":1}", three).error().message, "JSON nesting is too deep");
    EXPECT_EQ(json::parse("{\"x\":1,\"a\":1} x", three).error().message, "Trailing text after JSON value");
}

TEST(JsonValue, AMovedFromValueIsNull) {
    json::Value text = json::Value::make_string("x");
    json::Value taken(std::move(text));
    EXPECT_TRUE(text.is_null());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    EXPECT_EQ(taken.as_string(), "x");
    json::Value flag = json::Value::make_bool(true);
    taken = std::move(flag);
    EXPECT_TRUE(flag.is_null());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(taken.as_bool(), true);
}

TEST(JsonValue, IntegerGettersTakeOnlyIntegerLiteralsInRange) {
    struct Case {
        const char* literal;
        std::optional<std::uint64_t> u64;
        std::optional<std::int64_t> i64;
    };
    const Case cases[] = {
        {"0", 0u, 0},
        {"42", 42u, 42},
        {"-0", std::nullopt, 0},
        {"-42", std::nullopt, -42},
        {"18446744073709551615", 18446744073709551615u, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807u, 9223372036854775807},
        {"-9223372036854775808", std::nullopt, INT64_MIN},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"1E0", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        auto v = json::parse(c.literal);
        EXPECT_TRUE(succeeded(v)) << c.literal;
        if (!v) continue;
        EXPECT_EQ(v->as_u64(), c.u64) << c.literal;
        EXPECT_EQ(v->as_i64(), c.i64) << c.literal;
        EXPECT_EQ(v->number_text(), c.literal);
        EXPECT_FALSE(v->as_string().has_value());
    }
    EXPECT_EQ(json::parse("-12.5e1")->as_double(), -125.0);
    EXPECT_FALSE(json::parse("\"1\"")->as_u64().has_value());
    EXPECT_FALSE(json::parse("true")->as_i64().has_value());
}

// One case of a record table: its text parsed and opened as a record. When the
// case expects an error, that error is checked and no record is kept. The
// record points into the value, so neither moves.
class RecordCase {
public:
    RecordCase(const char* text, std::span<const std::string_view> fields, json::ParseLimits limits,
               json::RecordRules rules, const char* error) {
        auto parsed = json::parse(text, limits);
        EXPECT_TRUE(succeeded(parsed));
        if (!parsed) return;
        value_.emplace(std::move(*parsed));
        auto opened = json::Record::open(*value_, fields, rules);
        if (error != nullptr) {
            EXPECT_FALSE(opened.ok());
            if (!opened.ok()) {
                EXPECT_EQ(opened.error().message, error);
            }
            return;
        }
        EXPECT_TRUE(succeeded(opened));
        if (opened) record_.emplace(std::move(*opened));
    }
    RecordCase(const RecordCase&) = delete;
    RecordCase& operator=(const RecordCase&) = delete;

    // The record, when the case expects one and it opened.
    const json::Record* record() const { return record_ ? &*record_ : nullptr; }

private:
    std::optional<json::Value> value_;
    std::optional<json::Record> record_;
};

TEST(JsonRecord, RefusesOrIgnoresUndeclaredKeysRecordByRecord) {
    static constexpr std::string_view fields[] = {"name", "size"};
    const json::ParseLimits keep{.max_bytes = 1000, .max_depth = 8, .repeated_keys = json::RepeatedKeys::Keep};
    struct Case {
        const char* text;
        json::UnknownKeys unknown;
        const char* error;  // nullptr: read, with name "a" and size 7
    };
    const Case cases[] = {
        {R"({"name":"a","size":7})", json::UnknownKeys::Refuse, nullptr},
        {R"({"name":"a","extra":null,"size":7})", json::UnknownKeys::Refuse, "Undeclared key in JSON record"},
        {R"({"name":"a","extra":null,"size":7})", json::UnknownKeys::Ignore, nullptr},
        {R"({"extra":1,"name":"a","extra":2,"size":7})", json::UnknownKeys::Ignore, nullptr},
        {R"({"name":"a","extra":null})", json::UnknownKeys::Ignore, "Missing key in JSON record"},
        {R"({"name":"a","size":7,"extra":1,"size":7})", json::UnknownKeys::Ignore, "Repeated key in JSON record"},
        {R"(["a",7])", json::UnknownKeys::Ignore, nullptr},
        {R"(["a",7,null])", json::UnknownKeys::Ignore, "Wrong number of JSON record fields"},
        {R"("a")", json::UnknownKeys::Ignore, "JSON record is not an object or an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RecordCase opened(c.text, fields, keep, {.unknown = c.unknown}, c.error);
        const json::Record* record = opened.record();
        if (record == nullptr) continue;
        EXPECT_EQ(*record->string("name"), "a");
        EXPECT_EQ(*record->u64("size"), 7u);
    }
}

TEST(JsonRecord, PresentCountsNullAsAbsent) {
    static constexpr std::string_view fields[] = {"name", "note", "flag"};
    static constexpr std::string_view optional[] = {"note", "flag"};
    struct Case {
        const char* text;
        bool note_found, note_present;
    };
    const Case cases[] = {
        {R"({"name":"a"})", false, false},
        {R"({"name":"a","note":null})", true, false},
        {R"({"name":"a","note":"n"})", true, true},
        {R"(["a",null,null])", true, false},
        {R"(["a","n",true])", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RecordCase opened(c.text, fields, {}, {.optional = optional}, nullptr);
        const json::Record* record = opened.record();
        if (record == nullptr) continue;
        EXPECT_EQ(record->find("note") != nullptr, c.note_found);
        EXPECT_EQ(record->present("note") != nullptr, c.note_present);
    }
}

// A field the record does not declare is a caller's typo: an assert where
// asserts are on; where they are off (what ships), no value and the typed
// getters' error, never a read past the record's values.
TEST(JsonRecord, AnUndeclaredFieldIsAbsentNotARead) {
    static constexpr std::string_view fields[] = {"name"};
    const RecordCase opened(R"({"name":"a"})", fields, {}, {}, nullptr);
    const json::Record* record = opened.record();
    ASSERT_NE(record, nullptr);
#ifdef NDEBUG
    EXPECT_EQ(record->find("nmae"), nullptr);
    EXPECT_EQ(record->present("nmae"), nullptr);
    EXPECT_FALSE(record->string("nmae").ok());
    EXPECT_FALSE(record->u64("nmae").ok());
#else
    EXPECT_DEATH((void)record->find("nmae"), "field not declared");
#endif
    EXPECT_EQ(record->string("name").value(), "a");
}

TEST(JsonRecord, TakesAnObjectWithEveryKeyOnceOrAnArrayInOrder) {
    static constexpr std::string_view fields[] = {"name", "size", "kind"};
    struct Case {
        const char* text;
        const char* error;  // nullptr: read, with name "a", size 7, kind 9
    };
    const Case cases[] = {
        {R"({"name":"a","size":7,"kind":9})", nullptr},
        {R"({"kind":9,"name":"a","size":7})", nullptr},
        {R"(["a",7,9])", nullptr},
        {R"({"name":"a","size":7})", "Missing key in JSON record"},
        {R"({"name":"a","size":7,"kind":9,"more":1})", "Undeclared key in JSON record"},
        {R"({"name":"a","size":7,"Kind":9})", "Undeclared key in JSON record"},
        {R"(["a",7])", "Wrong number of JSON record fields"},
        {R"(["a",7,9,10])", "Wrong number of JSON record fields"},
        {R"("a")", "JSON record is not an object or an array"},
        {"null", "JSON record is not an object or an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RecordCase opened(c.text, fields, {}, {}, c.error);
        const json::Record* record = opened.record();
        if (record == nullptr) continue;
        EXPECT_EQ(*record->string("name"), "a");
        EXPECT_EQ(*record->u64("size"), 7u);
        EXPECT_EQ(*record->u32("kind"), 9u);
    }

    // A member repeated in a value built by hand, past the parser's own check.
    std::vector<json::Member> members;
    for (const char* key : {"name", "size", "size"})
        members.push_back(json::Member{SecretBuffer(std::string_view(key)), json::Value::make_number("1")});
    const json::Value repeated = json::Value::make_object(std::move(members));
    EXPECT_EQ(json::Record::open(repeated, fields).error().message, "Missing key in JSON record");
}

TEST(JsonRecord, OptionalFieldsMayLackOnlyFromTheObjectAndRepeatsAreRefused) {
    static constexpr std::string_view fields[] = {"name", "note"};
    static constexpr std::string_view optional[] = {"note"};
    const json::ParseLimits keep{.max_bytes = 1000, .max_depth = 8, .repeated_keys = json::RepeatedKeys::Keep};
    struct Case {
        const char* text;
        const char* error;  // nullptr: read
        bool note_present;
    };
    const Case cases[] = {
        {R"({"name":"a"})", nullptr, false},
        {R"({"note":"n","name":"a"})", nullptr, true},
        {R"(["a","n"])", nullptr, true},
        {R"(["a"])", "Wrong number of JSON record fields", false},
        {R"({"note":"n"})", "Missing key in JSON record", false},
        {R"({"name":"a","name":"a"})", "Repeated key in JSON record", false},
        {R"({"name":"a","note":null,"note":"n"})", "Repeated key in JSON record", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RecordCase opened(c.text, fields, keep, {.optional = optional}, c.error);
        const json::Record* record = opened.record();
        if (record == nullptr) continue;
        EXPECT_EQ(*record->string("name"), "a");
        EXPECT_EQ(record->find("note") != nullptr, c.note_present);
    }
}

TEST(JsonFreeForm, KeepingRepeatsThenCopyingOrdersKeysByBytesAndKeepsTheLater) {
    const json::ParseLimits keep{.max_bytes = 1000, .max_depth = 8, .repeated_keys = json::RepeatedKeys::Keep};
    struct Case { const char* input; const char* written; };
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":{"z":[{"y":1,"x":2}],"a":null},"a":3,"B":true,"\u00e9":"","a":[]})",
         "{\"B\":true,\"a\":[],\"\xC3\xA9\":\"\"}"},
        {R"([{"b":{"d":1,"c":2},"a":0},"s",1.50])", R"([{"a":0,"b":{"c":2,"d":1}},"s",1.50])"},
        {R"("x")", R"("x")"},
        {"{}", "{}"},
    };
    for (const Case& c : cases) {
        auto v = json::parse(c.input, keep);
        EXPECT_TRUE(succeeded(v)) << c.input;
        if (!v) continue;
        const json::Value copy = json::free_form_copy(*v);
        EXPECT_EQ(write(copy), c.written) << c.input;
        EXPECT_EQ(write(json::free_form_copy(copy)), c.written) << c.input;
    }
    // Refusing stays the default.
    EXPECT_EQ(json::parse(R"({"a":1,"a":2})").error().message, "Duplicate key in JSON object");
}

TEST(JsonRecord, FieldsTakeNoNullAndOnlyPlainIntegersOfTheirWidth) {
    static constexpr std::string_view fields[] = {"v"};
    struct Case {
        const char* value;
        bool string, u64, u32, boolean;
    };
    const Case cases[] = {
        {R"("x")", true, false, false, false},
        {"null", false, false, false, false},
        {"0", false, true, true, false},
        {"4294967295", false, true, true, false},
        {"4294967296", false, true, false, false},
        {"18446744073709551615", false, true, false, false},
        {"18446744073709551616", false, false, false, false},
        {"-0", false, false, false, false},
        {"-1", false, false, false, false},
        {"1.0", false, false, false, false},
        {"1e3", false, false, false, false},
        {R"("7")", true, false, false, false},
        {"true", false, false, false, true},
        {"false", false, false, false, true},
        {"[1]", false, false, false, false},
    };
    for (const Case& c : cases) {
        auto v = json::parse(std::string("[") + c.value + "]");
        EXPECT_TRUE(succeeded(v)) << c.value;
        if (!v) continue;
        auto record = json::Record::open(*v, fields);
        EXPECT_TRUE(succeeded(record)) << c.value;
        if (!record) continue;
        EXPECT_EQ(record->string("v").ok(), c.string) << c.value;
        EXPECT_EQ(record->u64("v").ok(), c.u64) << c.value;
        EXPECT_EQ(record->u32("v").ok(), c.u32) << c.value;
        EXPECT_EQ(record->boolean("v").ok(), c.boolean) << c.value;
        if (!c.u64) {
            EXPECT_EQ(record->u64("v").error().message, "Wrong type for JSON member") << c.value;
        }
        if (!c.boolean) {
            EXPECT_EQ(record->boolean("v").error().message, "Wrong type for JSON member") << c.value;
        }
    }
    auto flag = json::parse("[false]");
    EXPECT_EQ(json::Record::open(*flag, fields)->boolean("v").value(), false);
}

TEST(JsonWriter, EscapesAndSeparatesCompactly) {
    SecretBuffer out;
    json::Writer w(out);
    w.begin_object()
        .key("s").string("q\"b\\s\x01\x1f\x7f/\xE0\xB8\x81")
        .key("u").number(std::uint64_t{18446744073709551615u})
        .key("i").number(std::int64_t{-9223372036854775807 - 1})
        .key("b").boolean(false)
        .key("n").null()
        .key("a").begin_array().number(std::int64_t{1}).begin_object().end_object().begin_array().end_array().raw("2.5").end_array()
        .key("k\n").string("")
        .end_object();
    EXPECT_EQ(out.view(),
              "{\"s\":\"q\\\"b\\\\s\\u0001\\u001f\x7f/\xE0\xB8\x81\",\"u\":18446744073709551615,"
              "\"i\":-9223372036854775808,\"b\":false,\"n\":null,\"a\":[1,{},[],2.5],\"k\\n\":\"\"}");
    EXPECT_TRUE(json::parse(out.view()).ok());
}

TEST(JsonSortedObject, WritesNamesInByteOrder) {
    SecretBuffer out;
    json::Writer w(out);
    json::SortedObject o;
    o.add("b", "2").add("\xE0\xB8\x81", "thai").add("a", "1").add("B", "cap").add("ab", "3").add("", "empty");
    o.write(w);
    // Byte order: "" < "B" < "a" < "ab" < "b" < the non-ASCII name (0xE0 sorts after ASCII).
    EXPECT_EQ(out.view(), "{\"\":\"empty\",\"B\":\"cap\",\"a\":\"1\",\"ab\":\"3\",\"b\":\"2\",\"\xE0\xB8\x81\":\"thai\"}");

    SecretBuffer nested;
    json::Writer n(nested);
    json::SortedObject inner;
    inner.add("z", "1").add("y", "2");
    n.begin_array();
    inner.write(n);
    inner.write(n);
    n.end_array();
    EXPECT_EQ(nested.view(), "[{\"y\":\"2\",\"z\":\"1\"},{\"y\":\"2\",\"z\":\"1\"}]");
}

}  // namespace
