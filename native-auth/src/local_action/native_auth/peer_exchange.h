// One request line and one reply line with a trusted editor over a new
// loopback connection: the trust re-checked before connecting and after the
// reply, the listener's owner checked before any byte is sent, the reply
// held to the request and the record, the editor's lease kept. Runs on the
// caller's thread; every failure is an AuthError code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native_auth/auth_error.h"
#include "native_auth/editor_document.h"
#include "native_auth/editor_peer.h"
#include "native_auth/free_json.h"
#include "platform/cancel.h"
#include "platform/clock.h"
#include "platform/loopback.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace native_auth {

inline constexpr std::size_t kMaxPeerLineBytes = 65'536;  // JSON text of a request; a reply line with its line feed
inline constexpr std::size_t kMaxPeerResultBytes = 32'768;
inline constexpr std::size_t kMaxAppVersionBytes = 32;
inline constexpr std::size_t kPlainReadPiece = 8'192;
inline constexpr std::size_t kCancellableReadPiece = 4'096;
inline constexpr auto kPeerConnectLimit = std::chrono::seconds(2);
inline constexpr auto kPeerSendTimeout = std::chrono::milliseconds(2'000);
inline constexpr auto kPeerReceiveTimeout = std::chrono::milliseconds(7'000);
inline constexpr auto kPeerReplyDeadline = std::chrono::seconds(7);
inline constexpr auto kPeerReceiveSlice = std::chrono::milliseconds(40);

enum class PeerMethod { Context, Execute };

std::string_view peer_method_name(PeerMethod method);

struct PeerRequest {
    std::uint8_t protocol_version = 1;
    PeerMethod method = PeerMethod::Context;
    std::string request_id;
    std::string peer_instance;
    std::string account_id;
    std::string device_id;
    platform::SecretBuffer token;
    std::string lease_id;
    std::optional<ActiveDocument> active_document;
    std::optional<ToolCall> call;
};

struct WireReply {
    std::uint8_t protocol_version = 0;
    std::string request_id;
    std::string peer_instance;
    std::string account_id;
    std::string device_id;
    std::string app_version;
    std::string lease_id;
    ActiveDocument active_document;
    Context context;
    FreeJson result;
};

struct PeerReply {
    std::string app_version;
    std::string peer_instance;
    ActiveDocument active_document;
    Context context;
    FreeJson result;
};

// Context with neither document nor call, or Execute with both; the lease
// changes only on success.
platform::Result<PeerReply, AuthError> peer_exchange(EditorPeer& peer, PeerMethod method,
                                                     std::optional<ActiveDocument> document,
                                                     std::optional<ToolCall> call, const platform::CancelFlag* cancel,
                                                     const platform::MonotonicClock& clock);
platform::Result<PeerReply, AuthError> peer_exchange(EditorPeer& peer, PeerMethod method,
                                                     std::optional<ActiveDocument> document,
                                                     std::optional<ToolCall> call, const platform::CancelFlag* cancel);

platform::Result<PeerReply, AuthError> peer_execute(EditorPeer& peer, const ToolCall& call,
                                                    const ActiveDocument& document, const platform::CancelFlag* cancel,
                                                    const platform::MonotonicClock& clock);
platform::Result<PeerReply, AuthError> peer_execute(EditorPeer& peer, const ToolCall& call,
                                                    const ActiveDocument& document, const platform::CancelFlag* cancel);

// The session and the record still as they were at lookup: 3, 7, 1 or 9.
platform::Status<AuthError> reverify_editor_peer(const EditorPeer& peer, const platform::MonotonicClock& clock);

// The compact request object and its line feed, into a buffer zeroed on
// every path; 0 when the JSON text is too long, 2 when a send fails or stops.
platform::Status<AuthError> send_peer_request(platform::LoopbackConnection& connection, const PeerRequest& request);

// The request line as it is sent (tests compare it byte for byte).
platform::Result<platform::SecretBuffer, AuthError> peer_request_line(const PeerRequest& request);

platform::Result<WireReply, AuthError> read_peer_reply(platform::LoopbackConnection& connection);
platform::Result<WireReply, AuthError> read_peer_reply_cancellable(platform::LoopbackConnection& connection,
                                                                   const platform::CancelFlag& cancel,
                                                                   const platform::MonotonicClock& clock);

// The reply held to its request and the trusted record, in the order of the
// checks; false means an unusable reply (1).
bool reply_matches_request(const WireReply& reply, const PeerRequest& request, const PeerRecord& record);

// One reply line, its line feed included; white space only after the value.
platform::Result<WireReply> read_wire_reply(std::string_view bytes);

}  // namespace native_auth
