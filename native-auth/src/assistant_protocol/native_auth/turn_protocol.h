// One turn of the exchange with the assistant service: the request the hub
// sends, the history it carries, the reply it reads back, their compact JSON
// forms, the strict reply reader and the checks on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native_auth/auth_error.h"
#include "native_auth/editor_document.h"
#include "native_auth/free_json.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace native_auth {

inline constexpr std::uint32_t kTurnProtocolVersion = 2;
inline constexpr std::string_view kDesktopApp = "desktop";
inline constexpr std::string_view kTurnProvider = "deepseek";
inline constexpr std::size_t kMaxIdentifierBytes = 128;
inline constexpr std::size_t kMaxVersionBytes = 32;
inline constexpr std::size_t kMaxContextBytes = 8'192;
inline constexpr std::size_t kMaxTitleBytes = 512;
inline constexpr std::size_t kMaxMessageBytes = 8'192;
inline constexpr std::size_t kMaxToolResultBytes = 32'768;
inline constexpr std::size_t kMaxTurnMessages = 32;
inline constexpr std::size_t kMaxToolCallsPerTurn = 4;
inline constexpr std::size_t kMaxMessagesBytes = 196'608;
inline constexpr std::size_t kMaxTurnRequestBytes = 262'144;
inline constexpr std::size_t kMaxTurnReplyBytes = 65'536;

struct UserMessage {
    std::string content;
    friend bool operator==(const UserMessage&, const UserMessage&) = default;
};

// An earlier reply: its answer, or its calls with empty content.
struct AssistantMessage {
    std::string content;
    std::vector<ToolCall> tool_calls;
    friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
};

// The result of one call, answering the call of that id and name.
struct ToolMessage {
    std::string call_id;
    std::string name;
    FreeJson result;
    friend bool operator==(const ToolMessage&, const ToolMessage&) = default;
};

using TurnMessage = std::variant<UserMessage, AssistantMessage, ToolMessage>;

struct TurnRequest {
    std::uint32_t protocol_version = kTurnProtocolVersion;
    std::string app;  // "desktop" or a suite app id
    std::string version;
    std::string conversation_id;
    std::string turn_id;
    std::optional<ActiveDocument> active_document;
    Context context;
    std::vector<TurnMessage> messages;  // oldest first
};

enum class Execution : std::uint8_t { Pending = 0, None = 1 };

struct TurnReply {
    std::uint32_t protocol_version = 0;
    std::string provider;
    std::string conversation_id;
    std::string turn_id;
    std::optional<ActiveDocument> active_document;
    std::string answer;
    std::vector<ToolCall> tool_calls;
    Execution execution = Execution::None;
};

// Fails only when a text is not UTF-8, which a checked request never holds.
platform::Result<platform::SecretBuffer> serialize_turn_request(const TurnRequest& request);
platform::SecretBuffer serialize_turn_messages(const std::vector<TurnMessage>& messages);
platform::SecretBuffer serialize_turn_reply(const TurnReply& reply);

// The whole body of a 200 answer: an object or an eight-element array, and
// nothing but white space after it.
platform::Result<TurnReply> read_turn_reply(std::string_view body);

bool validate_turn_request(const TurnRequest& request);
platform::Status<AuthError> validate_turn_reply(const TurnReply& reply, const TurnRequest& request);
bool validate_tool_call(const ToolCall& call);

// 1 to 128 bytes without white space or control characters.
bool check_identifier_text(std::string_view text);

enum class BlankText : std::uint8_t { Refused, Allowed };
// At most `limit` bytes; no control character but tab, line feed and
// carriage return; unless blank is allowed, something besides white space.
bool check_message_text(std::string_view text, std::size_t limit, BlankText blank);

bool same_active_document(const ActiveDocument& a, const ActiveDocument& b);

// The history order rule alone: starts with the user, alternates, answers
// every call before anything else follows, and ends with the user or a result.
bool check_history_order(const std::vector<TurnMessage>& messages);

}  // namespace native_auth
