/*
 * Converts tool calls, the editor's context and its active document between structs and JSON, and
 * checks the form of their values. The readers check field names and types only; the validate
 * functions check contents, so a document that has just been read may still hold an epoch that is
 * no number. The serializers write what they are given without checking it. Selection, playhead
 * and tool arguments pass through as free JSON.
 */
#include "native_auth/editor_document.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "platform/utf8.h"

namespace native_auth {

using platform::fail;
using platform::json::Record;
using platform::json::Value;
using platform::json::Writer;

namespace {

// Counts bytes, not characters: Thai letters take three bytes each in UTF-8, so 53 of them fit.
constexpr std::size_t kMaxPrintableBytes = 160;
// The largest 64-bit value, 18446744073709551615, has 20 digits.
constexpr std::size_t kMaxCounterBytes = 20;

constexpr std::array<std::string_view, 3> kDocumentFields = {"id", "epoch", "revision"};
constexpr std::array<std::string_view, 4> kContextFields = {"title", "selection", "playhead", "dirty"};

// Covers the C0 controls, DEL and the C1 controls, which UTF-8 encodes in two bytes.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

void serialize_tool_call(const ToolCall& call, Writer& out) {
    out.begin_object().key("id").string(call.id).key("name").string(call.name).key("arguments");
    out.value(call.arguments.value());
    out.end_object();
}

// Absent members are left out, so an empty context becomes {}. The test on dirty is for presence,
// so a false value is still written.
void serialize_context(const Context& context, Writer& out) {
    out.begin_object();
    if (context.title) out.key("title").string(*context.title);
    if (context.selection) out.key("selection").value(context.selection->value());
    if (context.playhead) out.key("playhead").value(context.playhead->value());
    if (context.dirty) out.key("dirty").boolean(*context.dirty);
    out.end_object();
}

// Writes its own key, so the caller must have an object open. No document is written as an
// explicit null.
void serialize_active_document(const std::optional<ActiveDocument>& document, Writer& out) {
    out.key("activeDocument");
    if (!document) {
        out.null();
        return;
    }
    out.begin_object()
        .key("id").string(document->id)
        .key("epoch").string(document->epoch)
        .key("revision").string(document->revision)
        .end_object();
}

platform::Result<ActiveDocument> read_active_document(const Value& value) {
    auto record = Record::open(value, kDocumentFields);
    if (!record) return record.failure();
    ActiveDocument document;
    // Paired by index with kDocumentFields; change the order of both together.
    std::string* targets[] = {&document.id, &document.epoch, &document.revision};
    for (std::size_t i = 0; i < kDocumentFields.size(); ++i) {
        auto text = record->string(kDocumentFields[i]);
        if (!text) return text.failure();
        targets[i]->assign(*text);
    }
    return document;
}

platform::Result<Context> read_context(const Value& value) {
    // Every field is also listed as optional, so an empty object reads as an empty context.
    auto record = Record::open(value, kContextFields, {.optional = kContextFields});
    if (!record) return record.failure();
    Context context;
    // A member that holds null counts as absent.
    if (const Value* title = record->present("title")) {
        // A title of another type fails the whole context, whereas selection and playhead take any
        // JSON value but null.
        const auto text = title->as_string();
        if (!text) return fail(platform::json::wrong_type_message);
        context.title.emplace(*text);
    }
    if (const Value* selection = record->present("selection")) context.selection.emplace(*selection);
    if (const Value* playhead = record->present("playhead")) context.playhead.emplace(*playhead);
    if (const Value* dirty = record->present("dirty")) {
        const auto flag = dirty->as_bool();
        if (!flag) return fail(platform::json::wrong_type_message);
        context.dirty = *flag;
    }
    return context;
}

// Steps through whole code points, so malformed UTF-8 fails as well as control characters. Empty
// text fails too.
bool is_printable_field(std::string_view text) {
    if (text.empty() || text.size() > kMaxPrintableBytes) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = platform::utf8::decode(text, pos);
        if (!decoded.valid || is_control(decoded.code_point)) return false;
        pos += decoded.length;
    }
    return true;
}

// Leading zeros pass, so "007" is accepted, but a sign or space is not.
bool is_decimal_counter(std::string_view text) {
    if (text.empty() || text.size() > kMaxCounterBytes) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::uint64_t value = 0;
    // The length and digit checks let 99999999999999999999 through; the conversion rejects it as
    // out of range for 64 bits.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool is_tool_name(std::string_view name) {
    return name == "doc_inspect" || name == "command_run" || name == "command_list";
}

bool is_tool_arguments(const FreeJson& arguments) {
    // The size is that of the compact rewriting, so whitespace in the received text does not
    // count. The type test comes first and spares other values the rewriting.
    return arguments.value().is_object() && compact_size(arguments) <= kMaxToolArgumentsBytes;
}

bool validate_active_document(const ActiveDocument& document) {
    return is_printable_field(document.id) && is_decimal_counter(document.epoch) &&
           is_decimal_counter(document.revision);
}

bool validate_peer_call(const ToolCall& call) {
    return is_printable_field(call.id) && is_tool_name(call.name) && is_tool_arguments(call.arguments);
}

}  // namespace native_auth
