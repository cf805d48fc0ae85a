/*
 * Tests the turn protocol without a network: the text rules, the check and serialization of a
 * request, and the reading and checking of a reply. Small helpers build messages that are valid
 * together, and most tables start from base_request() or kReply and change one thing, so a refusal
 * points to that change. The two fit each other, sharing conversation c1, turn t7 and no active
 * document. Reading a reply settles only its JSON shape and size; validate_turn_reply then
 * compares it with the request. Many limits are tested in pairs, the last accepted size and one
 * byte more.
 */
#include "native_auth/turn_protocol.h"

#include <gtest/gtest.h>

#include "free_json_text.h"

#include <functional>
#include <string>

#include "result_checks.h"

namespace native_auth {
namespace {

using native_auth_test::free_json;

UserMessage user(std::string content = "hi") { return {std::move(content)}; }
// An assistant message with text and no calls, which closes a round; calls() makes the opposite
// kind.
AssistantMessage answer(std::string content = "ok") { return {std::move(content), {}}; }
// Leaves the content empty, since a message with calls is refused when its content is a single
// space. Each id becomes one call, in the given order.
AssistantMessage calls(std::vector<std::string> ids) {
    AssistantMessage m;
    for (auto& id : ids) m.tool_calls.push_back({id, "command_run", free_json("{}")});
    return m;
}
// The name defaults to the one calls() uses, because a result must carry the name of the call it
// answers.
ToolMessage result(std::string id, std::string name = "command_run") { return {std::move(id), std::move(name), free_json("null")}; }

// A valid request that the tables alter one member at a time. Its ids must stay equal to those in
// kReply, or the reply checks would fail for the wrong reason.
TurnRequest base_request() {
    TurnRequest r;
    r.app = "desktop";
    r.version = "1.4.0";
    r.conversation_id = "c1";
    r.turn_id = "t7";
    r.messages = {user()};
    return r;
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TurnTextRules, IdentifiersAndMessageTexts) {
    struct Case {
        std::string text;
        bool identifier;
        bool message;  // limit 32, blank refused
    };
    // Identifiers may have 128 bytes and no white space, Unicode spaces included; messages may
    // hold spaces, tabs and line breaks but need something that is not white space. Both refuse
    // other control characters and broken UTF-8. Some literals are split before b because b is a
    // hex digit and would otherwise join the escape in front of it.
    const Case cases[] = {
        {std::string(32, 'a'), true, true},
        {std::string(33, 'a'), true, false},
        {std::string(128, 'a'), true, false},
        {std::string(129, 'a'), false, false},
        {"", false, false},
        {" ", false, false},
        {"a b", false, true},
        {"a\tb", false, true},
        {"\t", false, false},
        {"a\nb\rc", false, true},
        {"a\xC2\xA0" "b", false, true},          // no-break space
        {"a\xE3\x80\x80" "b", false, true},      // ideographic space
        {"\xE3\x80\x80", false, false},
        {"a\xE2\x80\xAF", false, true},          // narrow no-break space
        {"a\x01", false, false},
        {"a\x7f", false, false},
        {"a\xC2\x85", false, false},             // next line: white space and control
        {"a\xC2\x9F", false, false},
        {"\xE0\xB8\x81\xE0\xB8\xB2", true, true},
        {"a\xff", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_identifier_text(c.text), c.identifier) << c.text;
        EXPECT_EQ(check_message_text(c.text, 32, BlankText::Refused), c.message) << c.text;
    }
    // Allowing blank text does not lift the length limit. The second text is three bytes, two
    // spaces and a tab, so it fits a limit of 3 and fails at 2.
    EXPECT_TRUE(check_message_text("", 0, BlankText::Allowed));
    EXPECT_TRUE(check_message_text("  \t", 3, BlankText::Allowed));
    EXPECT_FALSE(check_message_text("  \t", 2, BlankText::Allowed));
}

TEST(TurnRequestCheck, BoundariesOfEachMember) {
    using Change = std::function<void(TurnRequest&)>;
    // change receives a fresh base_request(), and valid is the verdict expected after it.
    struct Case {
        const char* what;
        Change change;
        bool valid;
    };
    // A valid history of n entries: the user, then answered calls (two in
    // the first round when n is even).
    const auto messages = [](std::size_t n) {
        // n is captured by value because the returned function runs after this call has ended.
        return [n](TurnRequest& r) {
            r.messages.clear();
            if (n == 0) return;
            r.messages.push_back(user());
            std::size_t round = 0;
            // A user entry and rounds of two always give an odd count. For an even n the first
            // round has two calls and two results, three entries after the user: 32 is 1 + 3 + 14
            // rounds of 2, and 31 is 1 + 15 rounds of 2. An n of 2 would come out as 4.
            if (n % 2 == 0) {
                r.messages.insert(r.messages.end(), {calls({"p", "q"}), result("q"), result("p")});
            }
            while (r.messages.size() < n) {
                // Each round needs a new id, since a call id may not repeat anywhere in the
                // history.
                const std::string id = "r" + std::to_string(round++);
                r.messages.insert(r.messages.end(), {calls({id}), result(id)});
            }
        };
    };
    // {"selection":"…"} is 16 bytes around its text.
    const auto context_of = [](std::size_t bytes) {
        // For 8192 bytes the text has 8176 characters, so the limit is met by the whole serialized
        // context and not by the selection alone. bytes must be at least 16.
        return [bytes](TurnRequest& r) { r.context.selection = FreeJson(free_json("\"" + std::string(bytes - 16, 'x') + "\"")); };
    };
    const auto document = [](std::string id, std::string epoch) {
        // The revision is fixed at 3, so only the id and the epoch decide these cases.
        return [id, epoch](TurnRequest& r) { r.active_document = ActiveDocument{id, epoch, "3"}; };
    };
    const auto tool_result = [](std::size_t bytes) {
        return [bytes](TurnRequest& r) {
            // The two quotes count toward the size: 32,768 bytes are 32,766 characters and the
            // quotes.
            r.messages = {user(), calls({"a"}), ToolMessage{"a", "command_run", free_json("\"" + std::string(bytes - 2, 'r') + "\"")}};
        };
    };
    // {"k":"…"} is 8 bytes around its text.
    const auto arguments = [](std::size_t bytes) {
        return [bytes](TurnRequest& r) {
            AssistantMessage m;
            // For 8192 bytes the value has 8184 characters. The result added below repeats the
            // name doc_inspect, so the history stays valid and only the size is tested.
            m.tool_calls.push_back({"a", "doc_inspect", free_json(R"({"k":")" + std::string(bytes - 8, 'x') + R"("})")});
            r.messages = {user(), m, result("a", "doc_inspect")};
        };
    };
    // An epoch is decimal digits without a sign, up to 18446744073709551615, the largest unsigned
    // 64-bit value. Twenty-one zeros are refused although their value is 0, so the length is
    // limited as well. The version may contain a tab but not be blank, and the title may be empty.
    // App and tool names are case-sensitive.
    const Case cases[] = {
        {"base", [](TurnRequest&) {}, true},
        {"protocol 3", [](TurnRequest& r) { r.protocol_version = 3; }, false},
        {"32 messages", messages(32), true},
        {"31 messages", messages(31), true},
        {"33 messages", messages(33), false},
        {"no message", messages(0), false},
        {"context 8192", context_of(8'192), true},
        {"context 8193", context_of(8'193), false},
        {"title 512", [](TurnRequest& r) { r.context.title = std::string(512, 't'); }, true},
        {"title 513", [](TurnRequest& r) { r.context.title = std::string(513, 't'); }, false},
        {"title blank", [](TurnRequest& r) { r.context.title = ""; }, true},
        {"version 32", [](TurnRequest& r) { r.version = std::string(32, '1'); }, true},
        {"version 33", [](TurnRequest& r) { r.version = std::string(33, '1'); }, false},
        {"version space", [](TurnRequest& r) { r.version = " "; }, false},
        {"version tab", [](TurnRequest& r) { r.version = "1\t2"; }, true},
        {"conversation 128", [](TurnRequest& r) { r.conversation_id = std::string(128, 'c'); }, true},
        {"conversation 129", [](TurnRequest& r) { r.conversation_id = std::string(129, 'c'); }, false},
        {"conversation space", [](TurnRequest& r) { r.conversation_id = "c 1"; }, false},
        {"conversation nbsp", [](TurnRequest& r) { r.conversation_id = "c\xC2\xA0" "1"; }, false},
        {"conversation U+3000", [](TurnRequest& r) { r.conversation_id = "c\xE3\x80\x80" "1"; }, false},
        {"turn empty", [](TurnRequest& r) { r.turn_id = ""; }, false},
        {"app ravik", [](TurnRequest& r) { r.app = "ravik"; }, true},
        {"app Ravik", [](TurnRequest& r) { r.app = "Ravik"; }, false},
        {"app Desktop", [](TurnRequest& r) { r.app = "Desktop"; }, false},
        {"epoch 0", document("d", "0"), true},
        {"epoch max", document("d", "18446744073709551615"), true},
        {"epoch max+1", document("d", "18446744073709551616"), false},
        {"epoch +1", document("d", "+1"), false},
        {"epoch -1", document("d", "-1"), false},
        {"epoch empty", document("d", ""), false},
        {"epoch 21 bytes", document("d", std::string(21, '0')), false},
        {"document id space", document("d 1", "1"), false},
        {"user blank", [](TurnRequest& r) { r.messages = {user(" ")}; }, false},
        {"user 8192", [](TurnRequest& r) { r.messages = {user(std::string(8'192, 'u'))}; }, true},
        {"user 8193", [](TurnRequest& r) { r.messages = {user(std::string(8'193, 'u'))}; }, false},
        {"arguments 8192", arguments(8'192), true},
        {"arguments 8193", arguments(8'193), false},
        {"result 32768", tool_result(32'768), true},
        {"result 32769", tool_result(32'769), false},
        {"result of each type", [](TurnRequest& r) {
             // A result may be a number, string, array or object, and null is what result() uses.
             // The four calls are also the largest accepted number in one message.
             r.messages = {user(), calls({"a", "b", "c", "d"}), ToolMessage{"a", "command_run", free_json("1.5")},
                           ToolMessage{"b", "command_run", free_json("\"s\"")}, ToolMessage{"c", "command_run", free_json("[1]")},
                           ToolMessage{"d", "command_run", free_json("{\"x\":null}")}};
         }, true},
        {"five calls", [](TurnRequest& r) {
             // All five calls have their own id and an answer, so the number of calls is the only
             // thing wrong.
             r.messages = {user(), calls({"a", "b", "c", "d", "e"})};
             for (const char* id : {"a", "b", "c", "d", "e"}) r.messages.push_back(result(id));
         }, false},
        {"tool name unknown", [](TurnRequest& r) {
             AssistantMessage m;
             // The result repeats the misspelled name, so the two agree and the refusal comes from
             // the name itself.
             m.tool_calls.push_back({"a", "Command_run", free_json("{}")});
             r.messages = {user(), m, result("a", "Command_run")};
         }, false},
        {"call id with space", [](TurnRequest& r) { r.messages = {user(), calls({"a b"}), result("a b")}; }, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that no change carries over to the next.
        TurnRequest r = base_request();
        c.change(r);
        EXPECT_EQ(validate_turn_request(r), c.valid) << c.what;
    }
}

TEST(TurnRequestCheck, HistoryOrderRule) {
    struct Case {
        const char* what;
        std::vector<TurnMessage> messages;
        bool valid;
    };
    // An empty content beside a call is valid, as the other cases show; this one has a single
    // space instead.
    AssistantMessage call_with_space = calls({"a"});
    call_with_space.content = " ";
    // A history starts with the user and ends with the user or with the last open call answered.
    // Results may come in any order within their round, but each call needs exactly one, with the
    // same id and tool name, before another user or assistant message follows.
    const Case cases[] = {
        {"user", {user()}, true},
        {"starts with assistant", {answer(), user()}, false},
        {"starts with tool", {result("a"), user()}, false},
        {"user user", {user(), user()}, false},
        {"user answer user", {user(), answer(), user()}, true},
        {"ends with answer", {user(), answer()}, false},
        {"two calls answered out of order", {user(), calls({"a", "b"}), result("b"), result("a")}, true},
        {"one call left open", {user(), calls({"a", "b"}), result("b")}, false},
        {"final answer last", {user(), calls({"a"}), result("a"), answer()}, false},
        {"call answered then user", {user(), calls({"a"}), result("a"), answer(), user()}, true},
        {"user while a call is open", {user(), calls({"a"}), user()}, false},
        {"same id in two turns", {user(), calls({"a"}), result("a"), calls({"a"}), result("a")}, false},
        {"same id twice in one message", {user(), calls({"a", "a"}), result("a"), result("a")}, false},
        {"two call rounds", {user(), calls({"a"}), result("a"), calls({"b"}), result("b")}, true},
        {"content of one space with a call", {user(), call_with_space, result("a")}, false},
        {"tool name differs", {user(), calls({"a"}), result("a", "doc_inspect")}, false},
        {"result of an unknown call", {user(), calls({"a"}), result("b")}, false},
        {"result twice", {user(), calls({"a"}), result("a"), result("a")}, false},
    };
    for (const Case& c : cases) {
        // The order check must give the verdict on its own, and the full validation must then
        // agree. The messages are otherwise within the limits, so both expectations can share one
        // column.
        EXPECT_EQ(check_history_order(c.messages), c.valid) << c.what;
        TurnRequest r = base_request();
        r.messages = c.messages;
        EXPECT_EQ(validate_turn_request(r), c.valid) << c.what;
    }
}

TEST(TurnRequestSerializer, CompactMembersInOrderWithEscapes) {
    TurnRequest r = base_request();
    // A tab and quotes are allowed in a version, so this one value tests the escapes and still
    // passes the validation below.
    r.version = "1\t\"2\"";
    r.active_document = ActiveDocument{"d", "1", "2"};
    // The member is written although its value is false; the title and the selection are not set
    // and are left out of the output.
    r.context.dirty = false;
    AssistantMessage call;
    // The keys are out of order at both levels, and the expected text has them sorted at both: a
    // before z, and b before y.
    call.tool_calls.push_back({"t6/0", "doc_inspect", free_json(R"({"z":1,"a":{"y":2,"b":3}})")});
    r.messages = {user("\xE0\xB8\x81\\"), call, ToolMessage{"t6/0", "doc_inspect", free_json(R"({"b":[],"a":null})")}, answer("done"),
                  user("next\n")};
    auto body = serialize_turn_request(r);
    ASSERT_TRUE(succeeded(body));
    // The text is compared byte for byte, so member order counts. The assistant message with a
    // call keeps its empty content, while the one without calls has no toolCalls member. Text
    // outside ASCII is written as it is, not as an escape.
    EXPECT_EQ(body->view(),
              "{\"protocolVersion\":2,\"app\":\"desktop\",\"version\":\"1\\t\\\"2\\\"\",\"conversationId\":\"c1\","
              "\"turnId\":\"t7\",\"activeDocument\":{\"id\":\"d\",\"epoch\":\"1\",\"revision\":\"2\"},"
              "\"context\":{\"dirty\":false},\"messages\":[{\"role\":\"user\",\"content\":\"\xE0\xB8\x81\\\\\"},"
              "{\"role\":\"assistant\",\"content\":\"\",\"toolCalls\":[{\"id\":\"t6/0\",\"name\":\"doc_inspect\","
              "\"arguments\":{\"a\":{\"b\":3,\"y\":2},\"z\":1}}]},"
              "{\"role\":\"tool\",\"callId\":\"t6/0\",\"name\":\"doc_inspect\",\"result\":{\"a\":null,\"b\":[]}},"
              "{\"role\":\"assistant\",\"content\":\"done\"},{\"role\":\"user\",\"content\":\"next\\n\"}]}");
    EXPECT_TRUE(validate_turn_request(r));

    r.messages = {user("a\xC3")};  // cut inside a character
    // The serializer refuses broken UTF-8 by itself, without relying on an earlier validation.
    EXPECT_FALSE(serialize_turn_request(r).ok());
    EXPECT_FALSE(validate_turn_request(r));
}

// The arguments have b before a on purpose, so that the sorting done by the serializer can be
// seen. Several tests search for pieces of this text, so its exact spelling matters.
constexpr std::string_view kReply =
    R"({"protocolVersion":2,"provider":"deepseek","conversationId":"c1","turnId":"t7","activeDocument":null,)"
    R"("answer":"","toolCalls":[{"id":"t7/0","name":"command_run","arguments":{"b":1,"a":2}}],"execution":"pending"})";

TEST(TurnReplyReader, StrictObjectOrArray) {
    struct Case {
        std::string body;
        bool read;
    };
    // The same reply with position in place of names, for the calls as well. Here null fills the
    // place of the active document, which the object form may leave out.
    const std::string array_form =
        R"([2,"deepseek","c1","t7",null,"",[["t7/0","command_run",{"b":1,"a":2}]],"pending"])";
    // Replaces the first match. The searched text must occur in kReply, because replace throws
    // when find returns npos.
    const auto with = [](std::string_view from, std::string_view to) {
        std::string s(kReply);
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The execution may be a string or an object with that name and a null value. The version must
    // be a plain integer: 2.0, a negative number, a string and 4294967296, which is one more than
    // 32 unsigned bits can hold, are refused. Unknown, repeated and missing members fail, with
    // activeDocument the one that may be absent.
    const Case cases[] = {
        {std::string(kReply), true},
        {" \r\n\t" + std::string(kReply) + "\n ", true},
        {array_form, true},
        {with(R"("activeDocument":null,)", ""), true},
        {with(R"("execution":"pending")", R"("execution":{"pending":null})"), true},
        {with(R"("execution":"pending")", R"("execution":{"pending":1})"), false},
        {with(R"("execution":"pending")", R"("execution":"Pending")"), false},
        {with(R"("provider")", R"("model":"x","provider")"), false},
        {with(R"("answer":"",)", R"("answer":"","answer":"",)"), false},
        {with(R"("answer":"",)", ""), false},
        {with(R"("protocolVersion":2)", R"("protocolVersion":2.0)"), false},
        {with(R"("protocolVersion":2)", R"("protocolVersion":-2)"), false},
        {with(R"("protocolVersion":2)", R"("protocolVersion":4294967296)"), false},
        {with(R"("protocolVersion":2)", R"("protocolVersion":"2")"), false},
        {with(R"("arguments":{"b":1,"a":2})", R"("arguments":{"b":1,"a":2},"x":1)"), false},
        {with(R"("arguments":{"b":1,"a":2})", R"("id":"t7/0")"), false},
        {with(R"("activeDocument":null)", R"("activeDocument":{"id":"d","epoch":1,"revision":"2"})"), false},
        {array_form.substr(0, array_form.size() - 1) + ",1]", false},
        {std::string(kReply) + "{}", false},
        {std::string(kReply) + " x", false},
        {"", false},
        {"  \n", false},
        {"\"text\"", false},
        {"2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_turn_reply(c.body).ok(), c.read) << c.body;

    // The table shows only that the array form is read; this looks at the values that come out of
    // it.
    auto reply = read_turn_reply(array_form);
    ASSERT_TRUE(succeeded(reply));
    // The body has b first and the expected text has a first, so equality of arguments does not
    // depend on key order.
    EXPECT_EQ(reply->tool_calls.at(0).arguments, free_json(R"({"a":2,"b":1})"));
    EXPECT_EQ(reply->execution, Execution::Pending);
    // A null in the body becomes an empty optional, the same state as an absent document.
    EXPECT_FALSE(reply->active_document);
}

TEST(TurnReplyReader, NestingBelow128LevelsAndTheByteCap) {
    const auto nested = [](std::size_t levels) {
        // The reply is the first level, toolCalls the second, the call the
        // third, its arguments the fourth.
        const std::size_t inner = levels - 4;
        std::string s(kReply);
        const std::string args = R"({"b":1,"a":2})";
        // The arrays go inside an object because the arguments object is itself the fourth level.
        s.replace(s.find(args), args.size(), "{\"k\":" + repeat("[", inner) + repeat("]", inner) + "}");
        return s;
    };
    // 127 levels are read and 128 are refused, so the limit lies between these two.
    EXPECT_TRUE(succeeded(read_turn_reply(nested(127))));
    EXPECT_FALSE(read_turn_reply(nested(128)).ok());

    std::string padded(kReply);
    // Fills the body with spaces to exactly the cap, so only its size differs from the plain
    // reply. White space counts: one more space makes it too long.
    padded += std::string(kMaxTurnReplyBytes - padded.size(), ' ');
    EXPECT_TRUE(succeeded(read_turn_reply(padded)));
    EXPECT_FALSE(read_turn_reply(padded + " ").ok());
}

TEST(TurnReplyCheck, AgainstTheRequestItAnswers) {
    using Change = std::function<void(TurnReply&, TurnRequest&)>;
    // change may alter both sides, since some rules depend on the reply and the request agreeing.
    struct Case {
        const char* what;
        Change change;
        bool valid;
    };
    // The captured pointers refer to string literals, which live for the whole program, so no copy
    // is needed.
    const auto two_calls = [](const char* first, const char* second) {
        return [first, second](TurnReply& reply, TurnRequest&) {
            reply.tool_calls = {{first, "command_run", free_json("{}")}, {second, "doc_inspect", free_json("{}")}};
        };
    };
    // Three members move together: a final answer has no calls, execution None and a text.
    // Changing just one of them gives the mixed states that the table refuses.
    const auto final_answer = [](std::string text) {
        return [text](TurnReply& reply, TurnRequest&) {
            reply.tool_calls.clear();
            reply.execution = Execution::None;
            reply.answer = text;
        };
    };
    // Call ids must be the turn id, a slash and the index counted from 0, in order and without
    // padding, so t7/00 fails. The active document has to be the same on both sides, or absent on
    // both. An answer may have 8192 bytes and must not be blank.
    const Case cases[] = {
        {"one call", [](TurnReply&, TurnRequest&) {}, true},
        {"t7/0 t7/1", two_calls("t7/0", "t7/1"), true},
        {"t7/1 t7/0", two_calls("t7/1", "t7/0"), false},
        {"t7/00", [](TurnReply& reply, TurnRequest&) { reply.tool_calls[0].id = "t7/00"; }, false},
        {"other provider", [](TurnReply& reply, TurnRequest&) { reply.provider = "other"; }, false},
        {"protocol 1", [](TurnReply& reply, TurnRequest&) { reply.protocol_version = 1; }, false},
        {"other turn", [](TurnReply& reply, TurnRequest&) { reply.turn_id = "t8"; }, false},
        {"other conversation", [](TurnReply& reply, TurnRequest&) { reply.conversation_id = "c2"; }, false},
        {"document in reply only", [](TurnReply& reply, TurnRequest&) { reply.active_document = ActiveDocument{"d", "1", "2"}; }, false},
        {"document in request only", [](TurnReply&, TurnRequest& request) { request.active_document = ActiveDocument{"d", "1", "2"}; }, false},
        {"same document", [](TurnReply& reply, TurnRequest& request) {
             request.active_document = ActiveDocument{"d", "1", "2"};
             reply.active_document = ActiveDocument{"d", "1", "2"};
         }, true},
        {"other revision", [](TurnReply& reply, TurnRequest& request) {
             request.active_document = ActiveDocument{"d", "1", "2"};
             // Revisions are compared as text: 02 and 2 differ although they are the same number.
             reply.active_document = ActiveDocument{"d", "1", "02"};
         }, false},
        {"pending without call", [](TurnReply& reply, TurnRequest&) { reply.tool_calls.clear(); reply.answer = "a"; }, false},
        {"none with a call", [](TurnReply& reply, TurnRequest&) { reply.execution = Execution::None; }, false},
        {"pending, call and answer", [](TurnReply& reply, TurnRequest&) { reply.answer = "a"; }, false},
        {"answer", final_answer("\xE0\xB8\x84\xE0\xB8\xB3\xE0\xB8\x95\xE0\xB8\xAD\xE0\xB8\x9A"), true},
        {"answer of two spaces", final_answer("  "), false},
        {"answer 8192", final_answer(std::string(8'192, 'a')), true},
        {"answer 8193", final_answer(std::string(8'193, 'a')), false},
        {"five calls", [](TurnReply& reply, TurnRequest&) {
             reply.tool_calls.clear();
             // The ids run from t7/0 to t7/4 as they should, so five calls fail by their number
             // alone.
             for (int i = 0; i < 5; ++i) reply.tool_calls.push_back({"t7/" + std::to_string(i), "command_run", free_json("{}")});
         }, false},
        {"arguments not an object", [](TurnReply& reply, TurnRequest&) { reply.tool_calls[0].arguments = free_json("[]"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read again for every case, because the change alters the reply in place.
        auto reply = read_turn_reply(kReply);
        EXPECT_TRUE(succeeded(reply));
        // Skips only this case; the failed expectation is already recorded, and *reply must not be
        // used without a value.
        if (!reply) continue;
        TurnRequest request = base_request();
        c.change(*reply, request);
        const auto checked = validate_turn_reply(*reply, request);
        EXPECT_EQ(checked.ok(), c.valid) << c.what;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), AuthError::InvalidResponse) << c.what;
        }
    }
}

TEST(TurnReplyCheck, TheReserializedFormIsMeasured) {
    // Four calls with large arguments in the array form: the body leaves out
    // the member names its serialized form puts back.
    const auto reply_of = [](std::size_t argument_text) {
        // Built by hand and not read from a body, so that the size of the serialized form can be
        // set to the byte.
        TurnReply reply;
        reply.protocol_version = 2;
        reply.provider = "deepseek";
        reply.conversation_id = "c1";
        reply.turn_id = "t7";
        reply.execution = Execution::Pending;
        for (int i = 0; i < 4; ++i)
            reply.tool_calls.push_back({"t7/" + std::to_string(i), "command_run",
                                        free_json("\"" + std::string(argument_text, 'x') + "\"")});
        return reply;
    };
    // The size with four empty strings, quotes included. Every x needs no escape and so adds
    // exactly one byte to this.
    const std::size_t fixed = serialize_turn_reply(reply_of(0)).size();
    // The division drops up to three bytes, which the first call takes below. With 1003 bytes to
    // fill, for example, each call gets 250 and the first one 253.
    const std::size_t each = (kMaxTurnReplyBytes - fixed) / 4;
    TurnReply at_limit = reply_of(each);
    at_limit.tool_calls[0].arguments = free_json("\"" + std::string(each + (kMaxTurnReplyBytes - fixed) % 4, 'x') + "\"");
    // Confirms that the arithmetic above lands exactly on the cap.
    EXPECT_EQ(serialize_turn_reply(at_limit).size(), kMaxTurnReplyBytes);
    TurnReply over = reply_of(each);
    // The same split with one character more in the first call, so the serialized form is one byte
    // over.
    over.tool_calls[0].arguments = free_json("\"" + std::string(each + (kMaxTurnReplyBytes - fixed) % 4 + 1, 'x') + "\"");
    EXPECT_EQ(serialize_turn_reply(over).size(), kMaxTurnReplyBytes + 1);
    EXPECT_FALSE(validate_turn_reply(over, base_request()).ok());

    // What a reply read back writes is the compact form with sorted keys.
    auto read = read_turn_reply(kReply);
    ASSERT_TRUE(succeeded(read));
    std::string expected(kReply);
    // 13 is the length of the replaced arguments text. The sorted text is just as long, and the
    // rest of kReply is already in the form the serializer writes.
    expected.replace(expected.find(R"({"b":1,"a":2})"), 13, R"({"a":2,"b":1})");
    EXPECT_EQ(serialize_turn_reply(*read).view(), expected);
}

}  // namespace
}  // namespace native_auth
