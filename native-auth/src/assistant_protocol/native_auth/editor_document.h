// The three records that travel between the assistant service, the hub and
// a running editor: a tool call, the editor's context and the identity of
// its open document. Their compact JSON forms, their strict readers and the
// checks the editor side applies. Plain values, copied and compared freely.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "native_auth/free_json.h"
#include "platform/json.h"
#include "platform/result.h"

namespace native_auth {

// The compact form of a tool call's arguments may not be longer.
inline constexpr std::size_t kMaxToolArgumentsBytes = 8'192;

// One command the assistant wants carried out, by the hub or by an editor.
struct ToolCall {
    std::string id;
    std::string name;  // "doc_inspect", "command_run" or "command_list"
    FreeJson arguments;

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// The editor's description of its open document; every member optional.
struct Context {
    std::optional<std::string> title;
    std::optional<FreeJson> selection;
    std::optional<FreeJson> playhead;
    std::optional<bool> dirty;

    friend bool operator==(const Context&, const Context&) = default;
};

// Identity and version of an open document; the counters are decimal
// texts the hub only checks and compares, never computes with.
struct ActiveDocument {
    std::string id;
    std::string epoch;
    std::string revision;

    friend bool operator==(const ActiveDocument&, const ActiveDocument&) = default;
};

// The object {"id","name","arguments"}.
void serialize_tool_call(const ToolCall& call, platform::json::Writer& out);
// The object of the present members, in the order title, selection,
// playhead, dirty; the caller has written the member name.
void serialize_context(const Context& context, platform::json::Writer& out);
// The member "activeDocument" of the enclosing object: null, or the object
// {"id","epoch","revision"} of strings.
void serialize_active_document(const std::optional<ActiveDocument>& document, platform::json::Writer& out);

// An object with exactly "id", "epoch" and "revision", all strings, or an
// array of those three. Digits are not judged here.
platform::Result<ActiveDocument> read_active_document(const platform::json::Value& value);
// An object with any of the four members, or an array of all four; null
// stands for an absent member. No size limit applies here.
platform::Result<Context> read_context(const platform::json::Value& value);

// 1 to 160 bytes and no C0 or C1 control character; spaces pass.
bool is_printable_field(std::string_view text);
// 1 to 20 ASCII digits of a value that fits 64 bits unsigned.
bool is_decimal_counter(std::string_view text);
// One of the three command families, byte for byte.
bool is_tool_name(std::string_view name);
// A JSON object whose compact form is at most 8,192 bytes.
bool is_tool_arguments(const FreeJson& arguments);

bool validate_active_document(const ActiveDocument& document);
bool validate_peer_call(const ToolCall& call);

}  // namespace native_auth
