/*
 * Checks how editor context, the active document and tool calls are read, checked and written as
 * JSON. Input text goes through `parse` into a value that the readers take; the writers' output is
 * collected by `written` and compared as exact text, so member order and escaping count too. The
 * context test sends what it has read back through the writer, which shows what the reader kept.
 */
#include "native_auth/editor_document.h"

#include <gtest/gtest.h>

#include "free_json_text.h"

#include <string>

#include "result_checks.h"

namespace native_auth {
namespace {

namespace json = platform::json;

json::Value parse(std::string_view text) {
    // The limit is 1 << 20, or 1,048,576. Text that fails to parse marks the test as failed but
    // still gives back a default value, so the caller can go on.
    auto v = json::parse(text, protocol_parse_limits(1 << 20));
    EXPECT_TRUE(succeeded(v)) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

using native_auth_test::free_json;

// Runs `write` on a fresh writer and copies the text out, because the view ends with the local
// buffer.
template <class Write>
std::string written(Write write) {
    platform::SecretBuffer out;
    json::Writer writer(out);
    write(writer);
    return std::string(out.view());
}

std::string context_json(const Context& context) {
    return written([&](json::Writer& w) { serialize_context(context, w); });
}

// The order is title, selection, playhead, dirty, whatever order they were set in. Presence
// decides and not the value, so a `dirty` of false is still written. Keys inside `selection` are
// sorted; DEL, Thai text and "/" stay unescaped.
TEST(EditorDocument, ContextWritesOnlyItsPresentMembersInOrder) {
    Context full;
    full.dirty = true;
    full.playhead = free_json("12.5");
    full.selection = free_json(R"({"b":[1],"a":"x"})");
    full.title = "t\"\\\b\t\n\f\r\x01\x1f\x7f\xE0\xB8\x81/";
    Context only_dirty;
    only_dirty.dirty = false;
    EXPECT_EQ(context_json(Context{}), "{}");
    EXPECT_EQ(context_json(only_dirty), R"({"dirty":false})");
    EXPECT_EQ(context_json(full),
              "{\"title\":\"t\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xE0\xB8\x81/\","
              "\"selection\":{\"a\":\"x\",\"b\":[1]},\"playhead\":12.5,\"dirty\":true}");
}

TEST(EditorDocument, ContextReaderTakesBothFormsAndTreatsNullAsAbsent) {
    struct Case {
        const char* input;
        const char* written;  // nullptr: a read failure
    };
    // The array form needs all four places, with null for an absent one, so three nulls fail.
    // Repeated keys are treated in two ways: inside the free-form selection the last one wins (x
    // becomes 3), but a repeated context member is refused even if the first was null.
    const Case cases[] = {
        {R"({"selection":null,"title":"a"})", R"({"title":"a"})"},
        {R"({})", "{}"},
        {R"(["a",{"y":1,"x":2,"x":3},null,true])", R"({"title":"a","selection":{"x":3,"y":1},"dirty":true})"},
        {R"([null,null,null,null])", "{}"},
        {R"([null,null,null])", nullptr},
        {R"({"title":"a","other":1})", nullptr},
        {R"({"title":null,"title":"a"})", nullptr},
        {R"({"dirty":"true"})", nullptr},
        {R"({"title":5})", nullptr},
        {R"("a")", nullptr},
    };
    for (const Case& c : cases) {
        const json::Value v = parse(c.input);
        auto context = read_context(v);
        if (c.written == nullptr) {
            EXPECT_FALSE(context.ok()) << c.input;
            continue;
        }
        EXPECT_TRUE(succeeded(context)) << c.input;
        if (!context) continue;
        EXPECT_EQ(context_json(*context), c.written) << c.input;
    }
}

TEST(EditorDocument, ActiveDocumentIsNullOrThreeStringsInOrder) {
    // Writes another member first, to check the comma before "activeDocument". The later call
    // without it checks that no stray comma appears.
    const auto member = [](const std::optional<ActiveDocument>& document) {
        return written([&](json::Writer& w) {
            w.begin_object().key("before").null();
            serialize_active_document(document, w);
            w.end_object();
        });
    };
    EXPECT_EQ(member(std::nullopt), R"({"before":null,"activeDocument":null})");
    EXPECT_EQ(member(ActiveDocument{"d 1", "0", "7"}),
              R"({"before":null,"activeDocument":{"id":"d 1","epoch":"0","revision":"7"}})");
    EXPECT_EQ(written([](json::Writer& w) {
                  w.begin_object();
                  serialize_active_document(std::nullopt, w);
                  w.end_object();
              }),
              R"({"activeDocument":null})");

    struct Case {
        const char* input;
        bool read;
    };
    // Epoch and revision must be strings, so a bare 2 is refused. A lone null is refused as well,
    // although the writer puts null for an absent document; the reader handles only one that is
    // present.
    const Case cases[] = {
        {R"({"revision":"3","id":"d","epoch":"2"})", true},
        {R"(["d","2","3"])", true},
        {R"(["d","2"])", false},
        {R"({"id":"d","epoch":2,"revision":"3"})", false},
        {R"({"id":"d","epoch":"2"})", false},
        {R"({"id":"d","epoch":"2","revision":"3","x":"1"})", false},
        {R"({"id":"d","id":"d","epoch":"2","revision":"3"})", false},
        {R"({"id":null,"epoch":"2","revision":"3"})", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        auto document = read_active_document(parse(c.input));
        EXPECT_EQ(document.ok(), c.read) << c.input;
        if (c.read) {
            EXPECT_EQ(*document, (ActiveDocument{"d", "2", "3"})) << c.input;
        }
    }
}

TEST(EditorDocument, ActiveDocumentCheckMeasuresBytesAndCounters) {
    struct Case {
        std::string id, epoch;
        bool valid;
    };
    // 54 characters of 3 bytes each make 162 bytes, over the 160 allowed, so a check that counted
    // characters would let this through.
    std::string thai54;
    for (int i = 0; i < 54; ++i) thai54 += "\xE0\xB8\x81";
    // Counters are plain digits, at most 20 of them, up to 18446744073709551615 (2^64 - 1).
    // Leading zeros are fine within that length, but 21 digits are refused even for the value 1.
    // In ids U+0085 is a control character and refused, while U+00A0 is allowed.
    const Case cases[] = {
        {"doc", "0", true},
        {"doc", "00000000000000000007", true},
        {"doc", "18446744073709551615", true},
        {"doc", "18446744073709551616", false},
        {"doc", "+1", false},
        {"doc", "-1", false},
        {"doc", "1.0", false},
        {"doc", " 1", false},
        {"doc", "", false},
        {"doc", "000000000000000000001", false},
        {std::string(160, 'a'), "1", true},
        {std::string(161, 'a'), "1", false},
        {"a\tb", "1", false},
        {"a\x7f", "1", false},
        {"a\xC2\x85", "1", false},
        {"a\xC2\xA0", "1", true},
        {"a b", "1", true},
        {thai54, "1", false},
        {"", "1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_active_document({c.id, c.epoch, "5"}), c.valid) << c.id << " " << c.epoch;
        // Tries the same text as the revision, since both counters follow one rule.
        EXPECT_EQ(validate_active_document({c.id, "5", c.epoch}), c.valid) << c.id << " " << c.epoch;
    }
}

TEST(EditorDocument, PeerCallWantsAKnownNameAndSmallObjectArguments) {
    // {"k":"…"} is 8 bytes around its text.
    const std::string largest = R"({"k":")" + std::string(8'192 - 8, 'x') + R"("})";
    // One byte more than `largest`, which at 8,192 bytes is still accepted.
    const std::string too_large = R"({"k":")" + std::string(8'193 - 8, 'x') + R"("})";
    struct Case {
        std::string id, name, arguments;
        bool valid;
    };
    const Case cases[] = {
        {"c 1", "doc_inspect", "{}", true},
        {"c", "command_run", largest, true},
        {"c", "command_list", too_large, false},
        {"c", "Command_run", "{}", false},
        {"c", "doc_Inspect", "{}", false},
        {"c", "command_run", "[]", false},
        {"c", "command_run", R"("x")", false},
        {"c", "command_run", "null", false},
        {"c\x01", "command_run", "{}", false},
        {"", "command_run", "{}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate_peer_call({c.id, c.name, free_json(c.arguments)}), c.valid) << c.name << " " << c.arguments.size();
}

TEST(EditorDocument, ToolCallArgumentsAreWrittenInKeyOrder) {
    const ToolCall call{"t/0", "command_run", free_json(R"({"b":1,"a":{"d":2,"c":3}})")};
    EXPECT_EQ(written([&](json::Writer& w) { serialize_tool_call(call, w); }),
              R"({"id":"t/0","name":"command_run","arguments":{"a":{"c":3,"d":2},"b":1}})");
    // Equality works on the parsed arguments, so two calls that differ only in the key order of
    // their source text are equal.
    EXPECT_EQ(call, (ToolCall{"t/0", "command_run", free_json(R"({"a":{"c":3,"d":2},"b":1})")}));
}

}  // namespace
}  // namespace native_auth
