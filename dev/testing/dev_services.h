// Test support: runs the stand-in services (dev/services) as a child process
// on loopback addresses of its own, and drives their control API. Used only
// by tests; nothing here is part of the hub.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https.h"
#include "platform/result.h"

namespace dev {

// The certificate an instance serves; all but the first must be refused.
enum class ServedCertificate {
    Own,        // from the test CA, for the instance's addresses
    ForeignCa,  // from the foreign CA
    OtherName,  // from the test CA, for a name the instance does not have
};

struct DevServicesOptions {
    std::string ca_dir{};  // empty: the CA folder the build made
    ServedCertificate certificate = ServedCertificate::Own;
    // A folder of "<app>.msi" and "<app>.zip" the release service publishes
    // by default (empty: pattern bytes).
    std::string packages_dir{};
    // The key releases are signed with (empty: the one beside the CA); a
    // program of another build trusts that build's own key.
    std::string release_key{};
    // The run command's sample data: a cloud tree per app for every account,
    // an assistant that answers plain requests (dev/services/stand_in/sample.py).
    bool sample_data = false;
};

enum class FaultKind {
    Delay,      // wait `delay_ms`, then answer as usual
    Hold,       // wait for release(), then answer as usual
    Status,     // answer `status` with `headers` and `body`
    Body,       // answer `status` with `size` bytes of pattern_body(); honours Range
    Malformed,  // answer 200 with truncated JSON
    Drop,       // close the connection without a reply
    Reset,      // reset the connection without a reply
    Stream,     // answer `chunks` one by one, chunked
};

struct Fault {
    std::string path{};    // the request path, without the query
    std::string method{};  // empty: any
    FaultKind kind = FaultKind::Status;
    std::uint32_t delay_ms = 0;  // before any kind
    int status = 200;
    std::vector<platform::https::Header> headers{};
    std::string body{};
    std::size_t size = 0;
    bool content_length = true;  // Body: announce the length (else chunked)
    bool gzip = false;           // Body: gzip-encode
    std::vector<std::string> chunks{};
    bool hold_after_first = false;  // Stream: wait for release() after the first chunk
    bool once = false;              // else every matching request
};

struct Account {
    std::string id{};
    std::string name{};
};

// Settings of the stand-in auth service; absent fields stay as they are.
struct AuthConfig {
    std::optional<std::uint64_t> code_expires_in{};
    std::optional<std::uint64_t> poll_interval{};
    std::optional<bool> enforce_interval{};  // 429 "slow_down" when polled too early
    std::optional<std::optional<std::uint64_t>> retry_after{};  // set to nullopt to send none
    std::optional<std::uint64_t> access_expires_in{};
    std::optional<std::uint64_t> refresh_expires_in{};
    std::optional<std::optional<std::uint64_t>> session_expires_in{};  // nullopt: the time left
    std::optional<int> revoke_status{};
    std::optional<std::optional<Account>> session_account{};  // answer sessions for this account
    std::optional<std::vector<Account>> accounts{};             // the first approves by default
};

// How the stand-in scoped services answer a session request of one
// service; absent fields stay as they are.
enum class ScopedServiceName { Cloud, Assistant };

enum class TokenShape {
    Valid,
    OtherPrefix,  // the other service's prefix
    Secret42,     // third piece one character short
    Secret44,     // one character long
    FourPieces,
    Plus,         // a "+" in the third piece
    UpperUuid,    // the UUID piece in capitals
    NoUuid,       // the UUID piece without its hyphens
};

enum class RootMode { Default, Missing, Null, Present };

struct ScopedAnswer {
    ScopedServiceName service = ScopedServiceName::Cloud;
    std::optional<std::int64_t> lifetime_ms{};  // expires_at = now + this
    std::optional<std::optional<std::string>> expires_at{};  // raw JSON instead; nullopt: back to lifetime_ms
    std::optional<TokenShape> token_shape{};
    std::optional<RootMode> root{};
    std::optional<std::optional<Account>> account{};  // answer for another account; nullopt: the session's
};

struct IssuedCapability {
    std::string service;  // "cloud" or "assistant"
    std::string account_id;
};

struct RecordedRequest {
    std::string host;  // "api", "signin" or "webdrive"
    std::string method;
    std::string path;
    std::string query;
    std::vector<platform::https::Header> headers;  // as sent, names as spelled
    std::string body;                               // the raw bytes

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct SignInRecord {
    std::string user_code;
    std::string status;
    std::string client_id;
    std::string device_name;
};

// One turn request as the stand-in assistant read it.
struct AssistantTurnSeen {
    bool valid = false;
    std::string reason;  // the first rule a refused request broke
    std::string turn_id;
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0;
};

struct Counters {
    std::map<std::string, std::uint64_t> hits;  // requests per path
    std::vector<RecordedRequest> requests;       // in arrival order
    std::uint64_t refreshes_spent = 0;
    std::uint64_t refresh_replays = 0;
    std::uint64_t refreshes_refused = 0;
    std::uint64_t revokes = 0;
    std::uint64_t connections = 0;  // TLS connections accepted, control calls' included
    std::vector<SignInRecord> sign_ins;
    std::vector<IssuedCapability> capabilities_issued;  // in order
    std::vector<std::uint64_t> held;                     // hold faults that have caught a request
    std::vector<AssistantTurnSeen> assistant_turns;      // in arrival order
    std::uint64_t assistant_held = 0;                    // turns that reached a hold step

    std::uint64_t hits_of(const std::string& path) const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
};

class DevServices {
public:
    // Waits until the instance is ready or has ended, with no limit of its
    // own: a start that hangs is ended by the test's own time-out.
    [[nodiscard]] static platform::Result<DevServices> start(DevServicesOptions options = {});
    DevServices(DevServices&&) noexcept;
    DevServices& operator=(DevServices&&) noexcept;
    DevServices(const DevServices&) = delete;
    DevServices& operator=(const DevServices&) = delete;
    ~DevServices();  // stops and reaps the child

    const std::string& base_url() const { return base_url_; }  // "https://<api address>:<port>"
    const std::string& api_address() const { return api_address_; }
    // "<address>:<port>", as the local settings take them.
    const std::string& signin_host() const { return signin_host_; }
    const std::string& webdrive_host() const { return webdrive_host_; }
    // The CA that signed the served certificate, as this program opens it.
    const std::string& ca_file() const { return ca_file_; }

    // Points the local build's settings at this instance, for this process.
    void apply_to_environment() const;

    platform::Status<> approve(std::string_view user_code, std::string_view account_id = {});
    platform::Status<> deny(std::string_view user_code);
    platform::Status<> expire(std::string_view user_code);
    platform::Status<> configure(const AuthConfig& config);
    platform::Status<> expire_access_tokens();
    platform::Status<> configure_scoped(const ScopedAnswer& answer);
    platform::Result<std::uint64_t> set_fault(const Fault& fault);  // the fault's id
    // Waits, up to `limit` of real time, until a Hold fault has caught a request.
    platform::Status<> await_held(std::uint64_t fault_id, std::chrono::seconds limit = std::chrono::seconds(20));
    platform::Status<> release(std::uint64_t fault_id);
    platform::Status<> clear_faults();
    // The assistant's next answers, one JSON object per turn (see
    // dev/services/stand_in/assistant.py); replaces what was left.
    platform::Status<> script_assistant(const std::vector<std::string>& steps);
    // Lets every turn held by a hold step answer.
    platform::Status<> release_assistant();
    platform::Result<Counters> counters();

    // A raw control call: POST (or GET without a body) to "/_dev/<name>",
    // giving the reply body of a 200 answer.
    platform::Result<std::string> control(std::string_view name, std::optional<std::string_view> json_body);

    // The bytes a Body fault sends: byte i is "0-9a-z"[i % 36].
    static std::string pattern_body(std::size_t size, std::size_t start = 0);

private:
    struct Running;

    DevServices();

    std::unique_ptr<Running> running_;  // the child, its input and its error's forwarder
    std::string base_url_, api_address_, signin_host_, webdrive_host_, ca_file_;
};

}  // namespace dev
