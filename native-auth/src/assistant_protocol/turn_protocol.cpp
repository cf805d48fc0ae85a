/*
 * Turns a turn request into compact JSON, reads the service's reply back and judges both sides.
 * Reading and judging are separate steps: read_turn_reply settles only the shape and the types, so
 * its result still has to go through validate_turn_reply together with the request it answers. The
 * validators measure sizes by running the serializers, which ties the byte limits to the JSON
 * form, escapes and punctuation included, and not to the raw texts. History is judged twice, entry
 * by entry for content and then as a sequence by check_history_order.
 */
#include "native_auth/turn_protocol.h"

#include <array>
#include <map>
#include <set>

#include "native_auth/text_checks.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace native_auth {

using platform::fail;
using platform::SecretBuffer;
using platform::json::Record;
using platform::json::Value;
using platform::json::Writer;

namespace {

constexpr const char* kNotUtf8 = "Turn request text is not UTF-8";

constexpr std::array<std::string_view, 8> kReplyFields = {
    "protocolVersion", "provider", "conversationId", "turnId", "activeDocument", "answer", "toolCalls", "execution"};
constexpr std::array<std::string_view, 1> kReplyOptional = {"activeDocument"};
constexpr std::array<std::string_view, 3> kToolCallFields = {"id", "name", "arguments"};

// Delete (0x7F) and the C1 range (0x80 to 0x9F) adjoin, so one comparison covers both. It must be
// given decoded characters, not bytes: U+00C0 is encoded as C3 80, and its second byte alone would
// look like a control character.
bool is_c1_or_delete(char32_t c) { return c >= 0x7F && c <= 0x9F; }

// Calls `judge` with each character; false as soon as it answers false or
// the text is not UTF-8.
template <class Judge>
bool every_character(std::string_view text, Judge judge) {
    // An empty text passes without a call to `judge`, so callers that need content must test for
    // it themselves.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = platform::utf8::decode(text, pos);
        if (!decoded.valid || !judge(decoded.code_point)) return false;
        pos += decoded.length;
    }
    return true;
}

void write_message(const TurnMessage& message, Writer& out) {
    out.begin_object();
    if (const auto* user = std::get_if<UserMessage>(&message)) {
        out.key("role").string("user").key("content").string(user->content);
    } else if (const auto* reply = std::get_if<AssistantMessage>(&message)) {
        out.key("role").string("assistant").key("content").string(reply->content);
        // The member is left out when there are no calls, so a plain answer is written with role
        // and content alone.
        if (!reply->tool_calls.empty()) {
            out.key("toolCalls").begin_array();
            for (const ToolCall& call : reply->tool_calls) serialize_tool_call(call, out);
            out.end_array();
        }
    } else {
        const auto& tool = std::get<ToolMessage>(message);
        out.key("role").string("tool").key("callId").string(tool.call_id).key("name").string(tool.name);
        out.key("result").value(tool.result.value());
    }
    out.end_object();
}

void write_messages(const std::vector<TurnMessage>& messages, Writer& out) {
    out.begin_array();
    for (const TurnMessage& message : messages) write_message(message, out);
    out.end_array();
}

// Measures by writing the context to a scratch buffer, so quotes, member names and escapes count
// towards the limit.
std::size_t context_size(const Context& context) {
    SecretBuffer out;
    Writer writer(out);
    serialize_context(context, writer);
    return out.size();
}

platform::Result<ToolCall> read_tool_call(const Value& value) {
    auto record = Record::open(value, kToolCallFields);
    if (!record) return record.failure();
    auto id = record->string("id");
    if (!id) return id.failure();
    auto name = record->string("name");
    if (!name) return name.failure();
    // No field of a tool call is declared optional when the record is opened, which is what the
    // unchecked dereference of "arguments" rests on. The id and name are copied out because the
    // views belong to the parsed tree.
    return ToolCall{std::string(*id), std::string(*name), FreeJson(*record->find("arguments"))};
}

platform::Result<Execution> read_execution(const Value& value) {
    std::optional<std::string_view> name = value.as_string();
    // Also the form of an enum written as an object: its one member, null.
    if (value.is_object() && value.members().size() == 1 && value.members()[0].value.is_null())
        name = value.members()[0].key.view();
    // A value that is neither a string nor the one-member form leaves `name` empty. An empty
    // optional equals no text, so such a value falls through to the type error. Both "pending" and
    // {"pending":null} give Pending.
    if (name == "pending") return Execution::Pending;
    if (name == "none") return Execution::None;
    return fail(platform::json::wrong_type_message);
}

bool check_assistant_entry(const AssistantMessage& reply) {
    if (reply.tool_calls.size() > kMaxToolCallsPerTurn) return false;
    // Blank content is tolerated only beside calls. check_history_order is stricter and wants it
    // wholly empty there, so a single space passes here and is refused later.
    const BlankText blank = reply.tool_calls.empty() ? BlankText::Refused : BlankText::Allowed;
    if (!check_message_text(reply.content, kMaxMessageBytes, blank)) return false;
    for (const ToolCall& call : reply.tool_calls)
        if (!validate_tool_call(call)) return false;
    return true;
}

bool check_entry(const TurnMessage& message) {
    if (const auto* user = std::get_if<UserMessage>(&message))
        return check_message_text(user->content, kMaxMessageBytes, BlankText::Refused);
    if (const auto* reply = std::get_if<AssistantMessage>(&message)) return check_assistant_entry(*reply);
    // Only the result's own form is judged here; whether it answers an open call is left to
    // check_history_order.
    const auto& tool = std::get<ToolMessage>(message);
    return check_identifier_text(tool.call_id) && is_tool_name(tool.name) &&
           compact_size(tool.result) <= kMaxToolResultBytes;
}

// The id a call must carry by its position, counted from zero: for turn "t7" the first two are
// "t7/0" and "t7/1". validate_turn_reply compares against this text byte for byte.
std::string call_id_at(std::string_view turn_id, std::size_t index) {
    return std::string(turn_id) + "/" + std::to_string(index);
}

}  // namespace

platform::Result<SecretBuffer> serialize_turn_request(const TurnRequest& request) {
    SecretBuffer out;
    Writer writer(out);
    writer.begin_object()
        .key("protocolVersion").number(std::uint64_t{request.protocol_version})
        .key("app").string(request.app)
        .key("version").string(request.version)
        .key("conversationId").string(request.conversation_id)
        .key("turnId").string(request.turn_id);
    // This writes its own member name, while serialize_context and write_messages write only the
    // value and need the key put before them.
    serialize_active_document(request.active_document, writer);
    writer.key("context");
    serialize_context(request.context, writer);
    writer.key("messages");
    write_messages(request.messages, writer);
    writer.end_object();
    // The writer copies text as it is; a text that is not UTF-8 would make
    // a body no JSON reader takes.
    if (!platform::utf8::is_valid(out.view())) return fail(kNotUtf8);
    return out;
}

SecretBuffer serialize_turn_messages(const std::vector<TurnMessage>& messages) {
    SecretBuffer out;
    Writer writer(out);
    write_messages(messages, writer);
    return out;
}

SecretBuffer serialize_turn_reply(const TurnReply& reply) {
    SecretBuffer out;
    Writer writer(out);
    writer.begin_object()
        .key("protocolVersion").number(std::uint64_t{reply.protocol_version})
        .key("provider").string(reply.provider)
        .key("conversationId").string(reply.conversation_id)
        .key("turnId").string(reply.turn_id);
    serialize_active_document(reply.active_document, writer);
    writer.key("answer").string(reply.answer).key("toolCalls").begin_array();
    for (const ToolCall& call : reply.tool_calls) serialize_tool_call(call, writer);
    writer.end_array().key("execution").string(reply.execution == Execution::Pending ? "pending" : "none");
    writer.end_object();
    return out;
}

platform::Result<TurnReply> read_turn_reply(std::string_view body) {
    auto parsed = platform::json::parse(body, protocol_parse_limits(kMaxTurnReplyBytes));
    if (!parsed) return parsed.failure();
    // Only "activeDocument" may be missing. The dereferences of "toolCalls" and "execution" below
    // depend on that, so making either of them optional would call for a null test there.
    auto record = Record::open(*parsed, kReplyFields, {.optional = kReplyOptional});
    if (!record) return record.failure();
    TurnReply reply;
    auto version = record->u32("protocolVersion");
    if (!version) return version.failure();
    reply.protocol_version = *version;
    // The two arrays are paired by index: the text of text_fields[i] goes into *texts[i]. A new
    // field has to be added at the same place in both.
    std::string* texts[] = {&reply.provider, &reply.conversation_id, &reply.turn_id, &reply.answer};
    const std::string_view text_fields[] = {"provider", "conversationId", "turnId", "answer"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        auto text = record->string(text_fields[i]);
        if (!text) return text.failure();
        texts[i]->assign(*text);
    }
    // Without a present document the optional stays empty; whether that is acceptable depends on
    // the request and is decided in validate_turn_reply.
    if (const Value* document = record->present("activeDocument")) {
        auto read = read_active_document(*document);
        if (!read) return read.failure();
        reply.active_document = std::move(*read);
    }
    const Value& calls = *record->find("toolCalls");
    if (!calls.is_array()) return fail(platform::json::wrong_type_message);
    // The number of calls is not judged here, only bounded by the body limit. The limit of four is
    // applied in validate_turn_reply.
    for (const Value& element : calls.elements()) {
        auto call = read_tool_call(element);
        if (!call) return call.failure();
        reply.tool_calls.push_back(std::move(*call));
    }
    auto execution = read_execution(*record->find("execution"));
    if (!execution) return execution.failure();
    reply.execution = *execution;
    return reply;
}

bool check_identifier_text(std::string_view text) {
    // The limit counts bytes, not characters: 64 two-byte characters fill it.
    if (text.empty() || text.size() > kMaxIdentifierBytes) return false;
    return every_character(text, [](char32_t c) { return !is_white_space(c) && c > 0x1F && !is_c1_or_delete(c); });
}

bool check_message_text(std::string_view text, std::size_t limit, BlankText blank) {
    if (text.size() > limit) return false;
    const bool characters_ok = every_character(text, [](char32_t c) {
        // Tab, line feed and carriage return are the only characters up to 0x1F that pass, so
        // messages can span lines.
        if (c <= 0x1F) return c == '\t' || c == '\n' || c == '\r';
        return !is_c1_or_delete(c);
    });
    if (!characters_ok) return false;
    return blank == BlankText::Allowed || has_non_white_space(text);
}

bool same_active_document(const ActiveDocument& a, const ActiveDocument& b) {
    return a.id == b.id && a.epoch == b.epoch && a.revision == b.revision;
}

bool validate_tool_call(const ToolCall& call) {
    return check_identifier_text(call.id) && is_tool_name(call.name) && is_tool_arguments(call.arguments);
}

// A small state machine over the message kinds, with the unanswered calls beside it. Take user,
// assistant with calls a and b, result b, result a: the calls fill `open`, each result removes its
// own in whatever order they come, and the history ends in AfterTool with nothing open, which
// passes. Without result a, the final test fails. An empty history stays in Start and is refused.
bool check_history_order(const std::vector<TurnMessage>& messages) {
    enum class State { Start, AfterUser, AfterAssistant, AfterTool };
    State state = State::Start;
    // Ids are remembered for the whole history, even after being answered, so a later call cannot
    // reuse one.
    std::set<std::string, std::less<>> seen;
    std::map<std::string, std::string, std::less<>> open;  // call id to name
    for (const TurnMessage& message : messages) {
        if (std::holds_alternative<UserMessage>(message)) {
            if (state == State::AfterUser || !open.empty()) return false;
            state = State::AfterUser;
        } else if (const auto* reply = std::get_if<AssistantMessage>(&message)) {
            if ((state != State::AfterUser && state != State::AfterTool) || !open.empty()) return false;
            // An assistant entry is either an answer or a set of calls, never both.
            if (!reply->tool_calls.empty() && !reply->content.empty()) return false;
            for (const ToolCall& call : reply->tool_calls) {
                if (!seen.insert(call.id).second) return false;
                open.emplace(call.id, call.name);
            }
            state = State::AfterAssistant;
        } else {
            const auto& tool = std::get<ToolMessage>(message);
            const auto it = open.find(tool.call_id);
            // An answered call has left `open`, so a second result for it fails here, as does a
            // result whose name differs from the call's.
            if (it == open.end() || it->second != tool.name) return false;
            open.erase(it);
            state = State::AfterTool;
        }
    }
    // The state alone is not enough: after one of two results it is already AfterTool while a call
    // is still waiting.
    return (state == State::AfterUser || state == State::AfterTool) && open.empty();
}

bool validate_turn_request(const TurnRequest& request) {
    if (request.protocol_version != kTurnProtocolVersion) return false;
    if (request.app != kDesktopApp && !is_suite_app_id(request.app)) return false;
    if (!check_message_text(request.version, kMaxVersionBytes, BlankText::Refused)) return false;
    if (!check_identifier_text(request.conversation_id) || !check_identifier_text(request.turn_id)) return false;
    // The id follows the identifier rule, which is narrower than is_printable_field: 128 bytes
    // instead of 160, and no spaces.
    if (const auto& document = request.active_document) {
        if (!check_identifier_text(document->id) || !is_decimal_counter(document->epoch) ||
            !is_decimal_counter(document->revision))
            return false;
    }
    if (context_size(request.context) > kMaxContextBytes) return false;
    if (request.context.title && !check_message_text(*request.context.title, kMaxTitleBytes, BlankText::Allowed))
        return false;
    if (request.messages.empty() || request.messages.size() > kMaxTurnMessages) return false;
    // This binds well before the per-entry limits do: six results of 32,768 bytes make 196,608 on
    // their own, so with their surrounding JSON they are already too much.
    if (serialize_turn_messages(request.messages).size() > kMaxMessagesBytes) return false;
    for (const TurnMessage& message : request.messages)
        if (!check_entry(message)) return false;
    if (!check_history_order(request.messages)) return false;
    // The finished body is built once more for its total size. It also refuses text that is not
    // UTF-8 in places no character check above walks, such as a tool result.
    auto body = serialize_turn_request(request);
    return body.ok() && body->size() <= kMaxTurnRequestBytes;
}

// `request` must be the one the reply answers, since ids, document and call ids are compared with
// it. Each refusal gives the same InvalidResponse, so the caller learns nothing of which rule
// failed.
platform::Status<AuthError> validate_turn_reply(const TurnReply& reply, const TurnRequest& request) {
    const auto refuse = [] { return platform::Status<AuthError>(fail(AuthError::InvalidResponse)); };
    if (reply.protocol_version != kTurnProtocolVersion || reply.provider != kTurnProvider) return refuse();
    if (reply.conversation_id != request.conversation_id || reply.turn_id != request.turn_id) return refuse();
    // Equal presence is settled first, so that the next test can dereference both documents after
    // looking at only one.
    if (reply.active_document.has_value() != request.active_document.has_value()) return refuse();
    if (reply.active_document && !same_active_document(*reply.active_document, *request.active_document))
        return refuse();
    // Blank passes for now because a reply with calls has an empty answer; the last test demands
    // real text when there are no calls.
    if (!check_message_text(reply.answer, kMaxMessageBytes, BlankText::Allowed)) return refuse();
    if (reply.tool_calls.size() > kMaxToolCallsPerTurn) return refuse();
    if (serialize_turn_reply(reply).size() > kMaxTurnReplyBytes) return refuse();
    if (!reply.tool_calls.empty()) {
        if (reply.execution != Execution::Pending || !reply.answer.empty()) return refuse();
        for (std::size_t i = 0; i < reply.tool_calls.size(); ++i) {
            const ToolCall& call = reply.tool_calls[i];
            // Ids must match their positions, so calls that are swapped, repeated or numbered from
            // one are refused, and accepted ids are distinct within the reply.
            if (!validate_tool_call(call) || call.id != call_id_at(request.turn_id, i)) return refuse();
        }
        return {};
    }
    // Without calls nothing can be pending, and the answer has to say something.
    if (reply.execution != Execution::None || !has_non_white_space(reply.answer)) return refuse();
    return {};
}

}  // namespace native_auth
