// An HTTPS agent: one connection cache with fixed time-outs and user agent.
// It follows no redirects, hands every status to the caller and trusts only
// the roots it is given, never the system's store. Every socket it opens is
// close-on-exec. One agent is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace platform::https {

// The certificate authorities an agent trusts: PEM bytes that outlive the
// agent (a built-in set), else a PEM file. With neither, nothing is trusted.
struct TrustedRoots {
    std::span<const unsigned char> pem;
    std::string pem_file;
};

struct AgentOptions {
    std::string user_agent;
    std::chrono::milliseconds overall_timeout{30'000};
    std::chrono::milliseconds connect_timeout{5'000};
    TrustedRoots roots;
};

// Sets libcurl and OpenSSL up, once per process, with an allocator that wipes
// every block they free (their copies of headers and bodies hold secrets).
// An agent does it on first use; code that drives libcurl itself calls it
// before its first curl call, since the allocator can only be set before
// either library has allocated anything.
[[nodiscard]] bool init_https_libraries();

enum class Method { Get, Post, Put, Delete };

struct Header {
    std::string name;
    std::string value;
};

struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;  // absent: to the end
};

// What the request says of compressed bodies: gzip, decoded before the sink
// sees it (its cap counts decoded bytes), or no Accept-Encoding at all.
enum class AcceptEncoding { Gzip, NotSent };

struct Request {
    Method method = Method::Get;
    std::string url;
    std::vector<Header> headers;
    // Sent as "authorization: Bearer <token>", ahead of `headers`; kept
    // apart because it is secret.
    const SecretBuffer* bearer = nullptr;
    std::span<const unsigned char> body;  // POST and PUT only
    std::optional<ByteRange> range;
    AcceptEncoding accept_encoding = AcceptEncoding::Gzip;
};

struct Response {
    std::uint16_t status = 0;
    std::vector<Header> headers;  // names in lower case, in arrival order
    std::string redirect_url;      // the target of a 3xx, when it had one

    // The first header of that name (lower case), if any.
    std::optional<std::string_view> header(std::string_view name) const;
};

enum class TransportErrorKind {
    TimedOut,
    ResolveFailed,
    ConnectFailed,
    Io,            // send or receive failure; see IoKind
    Tls,           // handshake or certificate failure
    Protocol,      // a malformed reply
    BodyTooLarge,  // the body went past the caller's cap
    BadAddress,
    Cancelled,     // the caller's cancel flag or sink stopped the transfer
    Other,
};

enum class IoKind {
    None,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    NetworkDown,
    BrokenPipe,
    WouldBlock,
    TimedOut,
    Interrupted,
    UnexpectedEof,
    Other,
};

struct TransportError {
    TransportErrorKind kind = TransportErrorKind::Other;
    IoKind io = IoKind::None;
    std::string detail;  // the transport's own text, for diagnostics only

    // Time-outs, unresolvable hosts, failed connects and the I/O kinds a
    // retry can cure.
    bool transient() const;
};

// Receives the body as it arrives. Returning false stops the transfer.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool accept(std::span<const unsigned char> chunk) = 0;

    // The final status, once its headers are in and before any body, so that
    // a sink can choose its limit by status.
    virtual void begin(std::uint16_t status) { (void)status; }

    // The most body bytes this sink takes, when it has such a limit. A reply
    // that announces a longer body is refused before any of it is read, and a
    // refused chunk that goes past the limit counts as `BodyTooLarge`.
    virtual std::optional<std::size_t> limit() const { return std::nullopt; }
};

// Collects a body of at most `cap` bytes into a secret buffer; one byte more
// stops the transfer.
class CappedBody final : public BodySink {
public:
    explicit CappedBody(std::size_t cap) : cap_(cap) {}
    bool accept(std::span<const unsigned char> chunk) override;
    std::optional<std::size_t> limit() const override { return cap_; }
    bool over_cap() const { return over_cap_; }
    SecretBuffer& body() { return body_; }

private:
    std::size_t cap_;
    bool over_cap_ = false;
    SecretBuffer body_;
};

struct BufferedResponse {
    Response head;
    SecretBuffer body;
};

class Agent {
public:
    // Never fails: the transfer handle is made on first use, and a failure
    // to make it is that request's error.
    explicit Agent(AgentOptions options);
    // The same, with the handle made at once.
    [[nodiscard]] static Result<Agent, TransportError> create(AgentOptions options);
    Agent(Agent&&) noexcept;
    Agent& operator=(Agent&&) noexcept;
    ~Agent();

    const AgentOptions& options() const;

    // One request. A raised `cancel` flag or a sink that refuses a chunk
    // ends it with `Cancelled` (a sink that refuses a chunk past its limit,
    // as CappedBody does, ends it with `BodyTooLarge`). A flag raised before
    // the call sends nothing.
    Result<Response, TransportError> send(const Request& request, BodySink& sink,
                                          const CancelFlag* cancel = nullptr);

    // One request whose body must fit in `cap` bytes.
    Result<BufferedResponse, TransportError> fetch(const Request& request, std::size_t cap,
                                                   const CancelFlag* cancel = nullptr);

private:
    struct State;
    Result<void, TransportError> ensure_handle();
    std::unique_ptr<State> state_;
};

}  // namespace platform::https
