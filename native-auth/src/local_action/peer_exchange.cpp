/*
 * Carries out one request and reply with a trusted editor over a fresh local connection.
 * `peer_exchange` drives it: it verifies the peer, builds and checks the request, connects, sends
 * one JSON line, reads one back, verifies the peer again and compares the reply with the request.
 * The lease in the `EditorPeer` is the one state that lasts between calls: a Context reply sets
 * it, and an Execute request sends it and must get the same one back. The reader is chosen by
 * whether the caller passed a cancel flag, and the two treat timeouts and surplus bytes
 * differently.
 */
#include "native_auth/peer_exchange.h"

#include <array>
#include <limits>
#include <span>
#include <utility>

#include "platform/json.h"
#include "platform/random.h"

namespace native_auth {

namespace {

using platform::fail;
using platform::MonotonicInstant;

constexpr std::size_t request_id_bytes = 32;
constexpr std::size_t request_line_first_capacity = 128;
constexpr std::array<std::string_view, 10> reply_fields = {
    "protocolVersion", "requestId", "peerInstance", "accountId", "deviceId",
    "appVersion",      "leaseId",   "activeDocument", "context", "result"};

// The view points into the buffer, so it must be taken again after the buffer changes size.
std::span<unsigned char> writable(platform::SecretBuffer& buffer) {
    return {reinterpret_cast<unsigned char*>(buffer.data()), buffer.size()};
}

// The 32 random bytes become 64 lowercase hexadecimal characters, high half first: 0x3F gives
// `3f`. The reply must repeat the id, which ties it to this one request.
platform::Result<std::string, AuthError> new_request_id() {
    std::array<unsigned char, request_id_bytes> bytes{};
    if (!platform::fill_random(bytes)) return fail(AuthError::ServiceUnavailable);
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        id.push_back(digits[byte >> 4]);
        id.push_back(digits[byte & 0x0F]);
    }
    return id;
}

// Context must carry no lease, document or call; Execute needs all three, each passing its own
// check.
bool request_fits_method(const PeerRequest& request) {
    if (request.method == PeerMethod::Context) {
        return !request.call && !request.active_document && request.lease_id.empty();
    }
    return is_printable_field(request.lease_id) && request.active_document &&
           validate_active_document(*request.active_document) && request.call && validate_peer_call(*request.call);
}

platform::Status<AuthError> send_all(platform::LoopbackConnection& connection, std::string_view line) {
    while (!line.empty()) {
        auto sent = connection.send({reinterpret_cast<const unsigned char*>(line.data()), line.size()});
        // A send may take only part of the line, so the loop goes on with the rest. A count of 0
        // is a failure, because the line would never get shorter.
        if (!sent || *sent == 0) return fail(AuthError::ServiceUnavailable);
        line.remove_prefix(*sent);
    }
    return {};
}

// The JSON reader's text is dropped here; callers see only `InvalidRequest`.
platform::Result<WireReply, AuthError> reply_from_line(std::string_view line) {
    auto reply = read_wire_reply(line);
    if (!reply) return fail(AuthError::InvalidRequest);
    return std::move(*reply);
}

// The connection, with the listener's owner checked before it is used: nothing is sent to a
// listener that is not the record's process of this user.
platform::Result<platform::LoopbackConnection, AuthError> open_connection(const PeerRecord& record,
                                                                          const platform::MonotonicClock& clock) {
    auto connection = platform::LoopbackConnection::connect(record.port, clock, kPeerConnectLimit);
    if (!connection) return fail(AuthError::ServiceUnavailable);
    // Asked once the connection is open and before the token has been sent. A lookup that fails is
    // treated like a listener held by another process.
    auto held = platform::loopback_listener_held_by(record.port, record.pid);
    if (!held || !*held) return fail(AuthError::UnofficialApplication);
    if (!connection->set_send_timeout(kPeerSendTimeout) || !connection->set_receive_timeout(kPeerReceiveTimeout)) {
        return fail(AuthError::ServiceUnavailable);
    }
    return std::move(*connection);
}

}  // namespace

// The checks stop at the first that fails, so the result is measured only when everything else
// fits. A Context reply may bring a new lease, while an Execute reply must repeat the one sent.
// The app version must be 1 to 32 bytes long.
bool reply_matches_request(const WireReply& reply, const PeerRequest& request, const PeerRecord& record) {
    return reply.protocol_version == 1 && reply.request_id == request.request_id &&
           reply.peer_instance == record.peer_instance && reply.account_id == record.account_id &&
           reply.device_id == record.device_id && validate_active_document(reply.active_document) &&
           is_printable_field(reply.lease_id) &&
           (request.method == PeerMethod::Context || reply.lease_id == request.lease_id) &&
           !reply.app_version.empty() && reply.app_version.size() <= kMaxAppVersionBytes &&
           compact_size(reply.result) <= kMaxPeerResultBytes;
}

std::string_view peer_method_name(PeerMethod method) {
    return method == PeerMethod::Context ? "context" : "execute";
}

platform::Result<platform::SecretBuffer, AuthError> peer_request_line(const PeerRequest& request) {
    // The text is written straight into a secret buffer because it holds the token. The capacity
    // is only a starting size; the real limit is tested at the end.
    platform::SecretBuffer line(request_line_first_capacity);
    platform::json::Writer out(line);
    out.begin_object()
        .key("protocolVersion").number(std::uint64_t{request.protocol_version})
        .key("method").string(peer_method_name(request.method))
        .key("requestId").string(request.request_id)
        .key("peerInstance").string(request.peer_instance)
        .key("accountId").string(request.account_id)
        .key("deviceId").string(request.device_id)
        .key("token").string(request.token.view())
        .key("leaseId").string(request.lease_id);
    serialize_active_document(request.active_document, out);
    out.key("call");
    // An absent call is written as null, so the member is present in every request.
    if (request.call) {
        serialize_tool_call(*request.call, out);
    } else {
        out.null();
    }
    out.end_object();
    // Measured before the line feed is added: a text of exactly 65,536 bytes passes and goes out
    // as 65,537. For replies the line feed counts towards the limit.
    if (line.size() > kMaxPeerLineBytes) return fail(AuthError::InvalidRequest);
    line.push_back('\n');
    return line;
}

platform::Status<AuthError> send_peer_request(platform::LoopbackConnection& connection, const PeerRequest& request) {
    auto line = peer_request_line(request);
    if (!line) return line.failure();
    return send_all(connection, line->view());
}

platform::Result<WireReply, AuthError> read_peer_reply(platform::LoopbackConnection& connection) {
    platform::SecretBuffer line;
    platform::SecretBuffer piece;
    piece.resize(kPlainReadPiece);
    // One byte above the limit, so that a line that is too long can be noticed without reading
    // further. With 65,000 bytes held, the next read may take 537; if the line feed is the last of
    // them, the line is 65,537 bytes long and is refused.
    const std::size_t cap = kMaxPeerLineBytes + 1;
    while (line.size() < cap) {
        const std::size_t room = std::min(piece.size(), cap - line.size());
        auto got = connection.receive(writable(piece).first(room));
        if (!got) return fail(AuthError::ServiceUnavailable);
        // A connection closed before the line feed leaves the loop and gives `InvalidRequest`,
        // whatever had arrived.
        if (*got == 0) break;
        const std::string_view arrived(piece.data(), *got);
        if (const std::size_t feed = arrived.find('\n'); feed != std::string_view::npos) {
            // What follows the line feed is not part of the reply.
            line.append(arrived.substr(0, feed + 1));
            if (line.size() > kMaxPeerLineBytes) return fail(AuthError::InvalidRequest);
            return reply_from_line(line.view());
        }
        line.append(arrived);
    }
    return fail(AuthError::InvalidRequest);
}

platform::Result<WireReply, AuthError> read_peer_reply_cancellable(platform::LoopbackConnection& connection,
                                                                   const platform::CancelFlag& cancel,
                                                                   const platform::MonotonicClock& clock) {
    // One deadline for the whole reply, fixed before the first read, so pieces that keep arriving
    // do not extend it.
    const MonotonicInstant deadline = clock.now() + kPeerReplyDeadline;
    // Replaces the longer timeout set when the connection was opened. A receive now returns after
    // about 40 ms without data, which is how often the cancel flag and the deadline get looked at.
    if (!connection.set_receive_timeout(kPeerReceiveSlice)) return fail(AuthError::ServiceUnavailable);
    platform::SecretBuffer line;
    platform::SecretBuffer piece;
    piece.resize(kCancellableReadPiece);
    for (;;) {
        if (cancel.raised()) return fail(AuthError::Cancelled);
        if (clock.now() >= deadline) return fail(AuthError::ServiceUnavailable);
        auto got = connection.receive(writable(piece));
        if (!got) {
            // An empty slice only means that nothing has arrived yet.
            if (got.error().kind == platform::SocketErrorKind::TimedOut) continue;
            return fail(AuthError::ServiceUnavailable);
        }
        if (*got == 0) return fail(AuthError::ServiceUnavailable);
        line.append({piece.data(), *got});
        if (line.size() > kMaxPeerLineBytes) return fail(AuthError::InvalidRequest);
        const std::size_t feed = line.view().find('\n');
        if (feed == std::string_view::npos) continue;
        // The line feed must be the last byte received. For example, `{}` with its line feed and
        // one more byte has the feed at 2 and a size of 4, so 3 differs from 4 and the reply is
        // refused. `read_peer_reply` drops such bytes instead.
        if (feed + 1 != line.size()) return fail(AuthError::InvalidRequest);
        break;
    }
    // A cancel raised while the last piece was arriving still wins over a complete reply.
    if (cancel.raised()) return fail(AuthError::Cancelled);
    return reply_from_line(line.view());
}

platform::Result<WireReply> read_wire_reply(std::string_view bytes) {
    auto parsed = platform::json::parse(bytes, protocol_parse_limits(kMaxPeerLineBytes));
    if (!parsed) return parsed.failure();
    auto record = platform::json::Record::open(*parsed, reply_fields);
    if (!record) return record.failure();
    auto version = record->u64("protocolVersion");
    if (!version) return version.failure();
    // Tested before the cast, which would turn 257 into 1 and let a wrong version pass the later
    // check.
    if (*version > std::numeric_limits<std::uint8_t>::max()) return fail(platform::json::wrong_type_message);

    WireReply reply;
    reply.protocol_version = static_cast<std::uint8_t>(*version);
    const std::pair<std::string_view, std::string*> texts[] = {
        {"requestId", &reply.request_id}, {"peerInstance", &reply.peer_instance}, {"accountId", &reply.account_id},
        {"deviceId", &reply.device_id},   {"appVersion", &reply.app_version},     {"leaseId", &reply.lease_id},
    };
    // Stops at the first field that fails, and the partly filled reply is dropped with the return.
    for (const auto& [field, target] : texts) {
        auto text = record->string(field);
        if (!text) return text.failure();
        *target = std::string(*text);
    }
    const platform::json::Value* document = record->find("activeDocument");
    const platform::json::Value* context = record->find("context");
    // Null is refused for these two but not for `result`, which is taken as it stands. The
    // pointers are used without a test of their own, so this relies on the record having been
    // opened with all ten fields.
    if (document->is_null() || context->is_null()) return fail(platform::json::wrong_type_message);
    auto read_document = read_active_document(*document);
    if (!read_document) return read_document.failure();
    auto read_context_value = read_context(*context);
    if (!read_context_value) return read_context_value.failure();
    reply.active_document = std::move(*read_document);
    reply.context = std::move(*read_context_value);
    reply.result = FreeJson(*record->find("result"));
    return reply;
}

// The session is checked before the file is read again. A changed generation is refused even when
// the same account is signed in, because the peer was trusted under the earlier one.
platform::Status<AuthError> reverify_editor_peer(const EditorPeer& peer, const platform::MonotonicClock& clock) {
    const SessionMonitor& monitor = *peer.monitor;
    if (monitor.lease_generation->load() != peer.generation || !is_session_current(monitor)) {
        return fail(AuthError::AccessDenied);
    }
    const SessionSnapshot snapshot = read_session_snapshot(monitor);
    if (!snapshot.account || snapshot.account->id != peer.record.account_id) return fail(AuthError::AccessDenied);
    return recheck_peer_record(peer, clock);
}

platform::Result<PeerReply, AuthError> peer_exchange(EditorPeer& peer, PeerMethod method,
                                                     std::optional<ActiveDocument> document,
                                                     std::optional<ToolCall> call, const platform::CancelFlag* cancel,
                                                     const platform::MonotonicClock& clock) {
    // Without a flag the exchange cannot be cancelled.
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->raised(); };
    if (cancelled()) return fail(AuthError::Cancelled);
    if (auto trusted = reverify_editor_peer(peer, clock); !trusted) return trusted.failure();
    if (cancelled()) return fail(AuthError::Cancelled);

    auto request_id = new_request_id();
    if (!request_id) return request_id.failure();
    const PeerRecord& record = peer.record;
    // The token is cloned because the peer keeps its own for later exchanges. For Context the
    // lease is left empty even when the peer holds one, as `request_fits_method` would refuse it
    // otherwise.
    const PeerRequest request{
        .protocol_version = 1,
        .method = method,
        .request_id = std::move(*request_id),
        .peer_instance = record.peer_instance,
        .account_id = record.account_id,
        .device_id = record.device_id,
        .token = record.token.clone(),
        .lease_id = method == PeerMethod::Execute ? peer.lease : std::string(),
        .active_document = std::move(document),
        .call = std::move(call),
    };
    // Tested before connecting, so a request of the wrong shape never reaches the editor.
    if (!request_fits_method(request)) return fail(AuthError::InvalidRequest);

    auto connection = open_connection(record, clock);
    if (!connection) return connection.failure();
    // The last point where a cancel prevents the request from being sent. After it, `Cancelled`
    // means only that the reply was not used; the editor may already have acted on the call.
    if (cancelled()) return fail(AuthError::Cancelled);
    if (auto sent = send_peer_request(*connection, request); !sent) return sent.failure();
    auto reply = cancel != nullptr ? read_peer_reply_cancellable(*connection, *cancel, clock)
                                   : read_peer_reply(*connection);
    // Closed before the result is looked at, so a failed read and a good one both let go of the
    // connection here.
    connection->close();
    if (!reply) return reply.failure();

    // Waiting for the reply can take seconds. If the session or the record changed meanwhile, the
    // reply is thrown away and the lease stays as it was.
    if (auto trusted = reverify_editor_peer(peer, clock); !trusted) return trusted.failure();
    if (!reply_matches_request(*reply, request, record)) return fail(AuthError::InvalidResponse);
    // Reached only when every check has passed, so a refused reply cannot replace a working lease.
    peer.lease = reply->lease_id;
    return PeerReply{
        .app_version = std::move(reply->app_version),
        .peer_instance = std::move(reply->peer_instance),
        .active_document = std::move(reply->active_document),
        .context = std::move(reply->context),
        .result = std::move(reply->result),
    };
}

platform::Result<PeerReply, AuthError> peer_exchange(EditorPeer& peer, PeerMethod method,
                                                     std::optional<ActiveDocument> document,
                                                     std::optional<ToolCall> call, const platform::CancelFlag* cancel) {
    const platform::SteadyClock clock;
    return peer_exchange(peer, method, std::move(document), std::move(call), cancel, clock);
}

platform::Result<PeerReply, AuthError> peer_execute(EditorPeer& peer, const ToolCall& call,
                                                    const ActiveDocument& document, const platform::CancelFlag* cancel,
                                                    const platform::MonotonicClock& clock) {
    // The document and the call are copied into the request, so the caller's own stay unchanged
    // and can be used again after a failure.
    return peer_exchange(peer, PeerMethod::Execute, document, call, cancel, clock);
}

platform::Result<PeerReply, AuthError> peer_execute(EditorPeer& peer, const ToolCall& call,
                                                    const ActiveDocument& document, const platform::CancelFlag* cancel) {
    const platform::SteadyClock clock;
    return peer_execute(peer, call, document, cancel, clock);
}

}  // namespace native_auth
