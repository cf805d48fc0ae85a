#include "dev_services.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "build_machine_path.h"
#include "platform/ascii_text.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace dev {
namespace {

using nlohmann::json;
using platform::Error;
using platform::fail;

constexpr std::size_t max_ready_line = 64 * 1024;
// The counters reply carries recorded request bodies as base64, four characters for three bytes,
// so 64 MiB of reply holds less than 48 MiB of bodies. collect() enforces the cap.
constexpr std::size_t max_control_reply = 64 * 1024 * 1024;
constexpr long control_timeout_ms = 30'000;

// Compact, on one line. Text that is not valid UTF-8 gets replacement characters here; the
// library's default handler would throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Parses without exceptions. The text "null" is valid JSON and gives a value, so nullopt means
// only that the text did not parse.
std::optional<json> parse(std::string_view text) {
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const char* kind_name(FaultKind kind) {
    switch (kind) {
    case FaultKind::Delay: return "delay";
    case FaultKind::Hold: return "hold";
    case FaultKind::Status: return "status";
    case FaultKind::Body: return "body";
    case FaultKind::Malformed: return "malformed";
    case FaultKind::Drop: return "drop";
    case FaultKind::Reset: return "reset";
    case FaultKind::Stream: return "stream";
    }
    return "status";
}

json account_json(const Account& a) { return json{{"id", a.id}, {"name", a.name}}; }

const char* scoped_service_name(ScopedServiceName service) {
    return service == ScopedServiceName::Cloud ? "cloud" : "assistant";
}

// A shape without a case here is sent as "valid", so a new enumerator needs its word added as
// well.
const char* token_shape_name(TokenShape shape) {
    switch (shape) {
    case TokenShape::Valid: return "valid";
    case TokenShape::OtherPrefix: return "other_prefix";
    case TokenShape::Secret42: return "secret_42";
    case TokenShape::Secret44: return "secret_44";
    case TokenShape::FourPieces: return "four_pieces";
    case TokenShape::Plus: return "plus";
    case TokenShape::UpperUuid: return "upper_uuid";
    case TokenShape::NoUuid: return "no_uuid";
    }
    return "valid";
}

const char* root_mode_name(RootMode mode) {
    switch (mode) {
    case RootMode::Default: return "default";
    case RootMode::Missing: return "missing";
    case RootMode::Null: return "null";
    case RootMode::Present: return "present";
    }
    return "default";
}

// Three states: an empty outer optional leaves the key out, an empty inner one sends null, and a
// value sends itself. A retry_after holding 5 gives "retry_after":5, while one holding an empty
// inner optional gives "retry_after":null.
template <class T>
void put_nullable(json& out, const char* key, const std::optional<std::optional<T>>& field) {
    if (!field) return;
    if (*field)
        out[key] = **field;
    else
        out[key] = nullptr;
}

// Spent up to twice when stopping, once draining the output and once waiting for the exit, so a
// stuck child can cost about 10 s.
constexpr std::chrono::seconds stop_grace{5};
// How often the error forwarder looks whether it is to stop.
constexpr std::chrono::milliseconds forward_poll{200};

// Reads one line, capped, until it ends or the writer is gone.
platform::Result<std::string> read_line(platform::ChildPipe& output) {
    std::string line;
    unsigned char buffer[4096];
    while (true) {
        auto got = output.read(buffer);
        if (!got) return got.failure();
        if (*got == 0) return fail("the stand-in services stopped before they were ready");
        line.append(reinterpret_cast<const char*>(buffer), *got);
        // The newline is looked for before the length is checked, so a line that ends in the read
        // that crosses the cap is still accepted. Whatever followed the newline in that read is
        // dropped.
        if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
        if (line.size() > max_ready_line) return fail("the stand-in services' ready line is too long");
    }
}

// Waits, at most `limit`, until the pipe reaches its end.
void drain_within(platform::ChildPipe& pipe, std::chrono::seconds limit) {
    const platform::SteadyClock clock;
    const auto give_up = clock.now() + limit;
    unsigned char buffer[4096];
    // Each read gets only the time still left, so a child that keeps writing cannot stretch the
    // limit. The bytes are thrown away.
    for (auto now = clock.now(); now < give_up; now = clock.now()) {
        auto got = pipe.read_within(buffer, clock, give_up - now);
        // A failed read, no data in the time left and a count of zero, the pipe's end, all finish
        // the drain; the caller is not told which.
        if (!got || !got->has_value() || **got == 0) return;
    }
}

// libcurl's write callback, called once per piece of the reply. Returning fewer bytes than were
// offered makes libcurl abort the transfer, so a reply over the cap becomes a failed control call
// and not a shortened one.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& out = *static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (out.size() + n > max_control_reply) return 0;
    out.append(data, n);
    return n;
}

}  // namespace

// Header names compare without regard to ASCII case, and a repeated header gives its first value.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& h : headers)
        if (platform::equals_ignoring_ascii_case(h.name, name)) return h.value;
    return std::nullopt;
}

// A path that was not counted gives 0, so a test can compare with zero without checking first that
// the path is there.
std::uint64_t Counters::hits_of(const std::string& path) const {
    const auto it = hits.find(path);
    return it == hits.end() ? 0 : it->second;
}

// Copies, in the order recorded. The path must match exactly; the query is kept in a field of its
// own and plays no part.
std::vector<RecordedRequest> Counters::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : requests)
        if (r.path == path) out.push_back(r);
    return out;
}

// The byte at offset n depends on n alone, so a part of a body can be checked without the whole.
// The pattern has 36 characters: size 3 from start 35 gives "z01", the same as bytes 35 to 37 of a
// body made from 0.
std::string DevServices::pattern_body(std::size_t size, std::size_t start) {
    static constexpr std::string_view pattern = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = pattern[(start + i) % pattern.size()];
    return out;
}

// The stand-in as a child: it stops when its input closes, and what it writes
// on its standard error goes to ours until it has ended or is dropped.
struct DevServices::Running {
    platform::ChildProcess child;
    std::optional<platform::ChildInput> input;
    std::optional<platform::ChildPipe> output;
    // Atomic because the destructor clears it on one thread while the forwarder reads it on
    // another.
    std::atomic<bool> forwarding{true};
    std::thread error_forwarder;

    explicit Running(platform::ChildProcess started) : child(std::move(started)) {
        input = child.take_input();
        output = child.take_output();
        if (auto error = child.take_error()) {
            // The pipe moves into the thread, which alone reads it. The members are initialised
            // before this body runs, so the thread finds `forwarding` already true.
            error_forwarder = std::thread([this, pipe = std::move(*error)]() mutable { forward(pipe); });
        }
    }
    // The forwarder thread holds `this`, so a Running has to stay at one address. Deleting the
    // copies also leaves it without moves; DevServices moves the pointer to it instead.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // A stand-in that has not stopped within its grace period is ended with
    // the child (where the system lets it be), so a stuck service can never
    // hold a test up.
    ~Running() {
        // Closing the input is the request to stop, so it comes first. The output is drained next,
        // because a child blocked on a full pipe could not reach its exit.
        input.reset();
        if (output) drain_within(*output, stop_grace);
        const platform::SteadyClock clock;
        (void)child.wait_within(clock, stop_grace);
        child.end_group();
        // Cleared only after the child has been waited for, so its last messages can still be
        // passed on. A silent pipe holds the join up for about one poll, 200 ms, and the join must
        // finish before the members the thread uses are destroyed.
        forwarding = false;
        if (error_forwarder.joinable()) error_forwarder.join();
    }

    void forward(platform::ChildPipe& pipe) {
        const platform::SteadyClock clock;
        unsigned char buffer[4096];
        while (forwarding) {
            // The timed read lets a quiet child's forwarder look at the flag again. No value means
            // the time ran out and the loop goes on; a failure or zero bytes means there is
            // nothing more to read.
            auto got = pipe.read_within(buffer, clock, forward_poll);
            if (!got || (got->has_value() && **got == 0)) return;
            if (got->has_value()) platform::write_standard_error({reinterpret_cast<const char*>(buffer), **got});
        }
    }
};

// Defaulted here and not in the class, because destroying the owned Running needs its full
// definition.
DevServices::DevServices() = default;
DevServices::DevServices(DevServices&&) noexcept = default;
// Assigning over a DevServices that is running destroys its Running first held, which stops those
// services and may wait for them.
DevServices& DevServices::operator=(DevServices&&) noexcept = default;
DevServices::~DevServices() = default;

platform::Result<DevServices> DevServices::start(DevServicesOptions options) {
    // The hub's own set-up of libcurl must come first: it can be made only once.
    if (!platform::https::init_https_libraries()) return fail("libcurl could not be set up");

    // The stand-ins are programs of the build machine and take its own paths.
    const std::string ca_dir = options.ca_dir.empty() ? std::string(SAVOLI_DEV_PKI_DIR) : options.ca_dir;
    platform::ChildCommand command{dev::build_machine_path(SAVOLI_PYTHON3),
                                   {SAVOLI_DEV_SERVICES_SCRIPT, "--ca-dir", ca_dir, "--port", SAVOLI_LOCAL_PORT,
                                    "--font-pack", SAVOLI_FONT_PACK_ARCHIVE, "--exit-on-stdin-eof"},
                                   {}};
    // With --exit-on-stdin-eof the child lives as long as its input stays open. Running keeps this
    // end of the pipe and closes it to stop the child.
    command.input = platform::InputSource::Pipe;
    if (options.certificate == ServedCertificate::ForeignCa) command.arguments.emplace_back("--foreign-cert");
    if (options.certificate == ServedCertificate::OtherName) command.arguments.emplace_back("--other-name-cert");
    if (!options.packages_dir.empty()) command.arguments.insert(command.arguments.end(), {"--packages", options.packages_dir});
    if (!options.release_key.empty()) command.arguments.insert(command.arguments.end(), {"--release-key", options.release_key});
    if (options.sample_data) command.arguments.emplace_back("--sample-data");
    auto started = platform::ChildProcess::start_piped(command);
    if (!started) return started.failure();

    // The child is handed to Running before anything is checked, so each failing return below
    // destroys `services` and with it stops the child.
    DevServices services;
    services.running_ = std::make_unique<Running>(std::move(*started));
    if (!services.running_->output) return fail("the stand-in services have no output");
    // Blocks until the line is complete, the output ends or the cap is passed; no time limit is
    // set here.
    auto line = read_line(*services.running_->output);
    if (!line) return line.failure();

    const auto ready = parse(*line);
    // is_object() has to come before value(), which throws on JSON that is not an object. A
    // missing "ready" counts as false.
    if (!ready || !ready->is_object() || !ready->value("ready", false))
        return fail("the stand-in services' ready line is not understood: " + *line);
    services.base_url_ = ready->value("base_url", "");
    services.api_address_ = ready->value("api_address", "");
    services.signin_host_ = ready->value("signin_host", "");
    services.webdrive_host_ = ready->value("webdrive_host", "");
    // The services name the file as the build machine sees it, while control() and the hub's
    // environment need the path this process can open.
    services.ca_file_ = dev::build_machine_path_text(ready->value("ca_file", ""));
    return services;
}

// Changes the environment of the whole process, so with two sets of services the one applied last
// is in force.
void DevServices::apply_to_environment() const {
    platform::set_env("SAVOLI_SERVICE_BASE", base_url_);
    platform::set_env("SAVOLI_SIGNIN_HOST", signin_host_);
    platform::set_env("SAVOLI_WEBDRIVE_HOST", webdrive_host_);
    platform::set_env("SAVOLI_CA_FILE", ca_file_);
}

// With a body the call is a POST, without one a GET. Success needs both a completed transfer and
// status 200; for another status the failure carries the reply's text, so a test shows what the
// services objected to.
platform::Result<std::string> DevServices::control(std::string_view name, std::optional<std::string_view> json_body) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return fail("could not make a transfer handle");
    const std::string url = base_url_ + "/_dev/" + std::string(name);
    const std::string body = json_body ? std::string(*json_body) : std::string();
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters in a process with other
    // threads such as the forwarder.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, control_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&reply));
    if (json_body) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps this pointer and does not copy the bytes, so `body` has to live until the
        // transfer is over. The size set before it spares libcurl from measuring the text up to a
        // zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    }
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK)
        return fail("control call " + std::string(name) + " failed: " + curl_easy_strerror(code));
    if (status != 200)
        return fail("control call " + std::string(name) + " answered " + std::to_string(status) + ": " + reply);
    return reply;
}

namespace {

// Drops the reply's text for calls where only success matters, and passes a failure on unchanged.
platform::Status<> done(const platform::Result<std::string>& reply) {
    if (!reply) return reply.failure();
    return {};
}

}  // namespace

platform::Status<> DevServices::approve(std::string_view user_code, std::string_view account_id) {
    json body{{"user_code", user_code}};
    // An empty account is left out of the body, not sent as an empty string.
    if (!account_id.empty()) body["account_id"] = account_id;
    return done(control("approve", dump(body)));
}

platform::Status<> DevServices::deny(std::string_view user_code) {
    return done(control("deny", dump(json{{"user_code", user_code}})));
}

platform::Status<> DevServices::expire(std::string_view user_code) {
    return done(control("expire", dump(json{{"user_code", user_code}})));
}

platform::Status<> DevServices::configure(const AuthConfig& config) {
    // Made an object explicitly, since a default json is null: a config with no field set then
    // posts {}. Fields left unset are not mentioned in the call.
    json body = json::object();
    if (config.code_expires_in) body["code_expires_in"] = *config.code_expires_in;
    if (config.poll_interval) body["poll_interval"] = *config.poll_interval;
    if (config.enforce_interval) body["enforce_interval"] = *config.enforce_interval;
    put_nullable(body, "retry_after", config.retry_after);
    if (config.access_expires_in) body["access_expires_in"] = *config.access_expires_in;
    if (config.refresh_expires_in) body["refresh_expires_in"] = *config.refresh_expires_in;
    put_nullable(body, "session_expires_in", config.session_expires_in);
    if (config.revoke_status) body["revoke_status"] = *config.revoke_status;
    // The same three states as put_nullable, written out because an Account has to go through
    // account_json().
    if (config.session_account) {
        if (*config.session_account)
            body["session_account"] = account_json(**config.session_account);
        else
            body["session_account"] = nullptr;
    }
    // A list that is set but empty is sent as [], which differs from leaving the key out.
    if (config.accounts) {
        json list = json::array();
        for (const auto& a : *config.accounts) list.push_back(account_json(a));
        body["accounts"] = list;
    }
    return done(control("config", dump(body)));
}

platform::Status<> DevServices::configure_scoped(const ScopedAnswer& answer) {
    json body{{"service", scoped_service_name(answer.service)}};
    if (answer.lifetime_ms) body["lifetime_ms"] = *answer.lifetime_ms;
    if (answer.expires_at) {
        if (*answer.expires_at) {
            // The text is itself JSON and goes in with the type it has: 5 becomes a number and "5"
            // with its quotes a string, so a test can send a value of an unexpected type. Text
            // that does not parse fails before anything is sent.
            const auto raw = parse(**answer.expires_at);
            if (!raw) return fail("expires_at is not JSON");
            body["expires_at"] = *raw;
        } else {
            body["expires_at"] = nullptr;
        }
    }
    if (answer.token_shape) body["token_shape"] = token_shape_name(*answer.token_shape);
    if (answer.root) body["root"] = root_mode_name(*answer.root);
    if (answer.account) {
        if (*answer.account)
            body["account"] = account_json(**answer.account);
        else
            body["account"] = nullptr;
    }
    return done(control("scoped", dump(body)));
}

// Asks for the counters about every 5 ms until the fault's id is among the held ones. At least one
// look is taken even with a limit of zero, and a failed call ends the wait at once. The limit is
// checked between calls, so a slow call can overrun it.
platform::Status<> DevServices::await_held(std::uint64_t fault_id, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto counted = counters();
        if (!counted) return counted.failure();
        for (std::uint64_t id : counted->held)
            if (id == fault_id) return {};
        if (std::chrono::steady_clock::now() >= give_up) return fail("no request reached the hold fault");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

platform::Status<> DevServices::script_assistant(const std::vector<std::string>& steps) {
    json body = {{"steps", json::array()}};
    // The steps are all parsed before the call, so one bad step means that none is sent.
    try {
        for (const std::string& step : steps) body["steps"].push_back(json::parse(step));
    } catch (const json::exception& e) {
        return fail(std::string("a script step is not JSON: ") + e.what());
    }
    return done(control("assistant-script", dump(body)));
}

// The empty object is there to make the call a POST; without a body control() would send a GET.
platform::Status<> DevServices::release_assistant() { return done(control("assistant-release", "{}")); }

platform::Status<> DevServices::expire_access_tokens() { return done(control("expire-access", "{}")); }

// Returns the id the services give the fault, which release() and await_held() take. Most fields
// are sent whatever the kind; an empty method, a delay of 0 and an unset `once` are left out.
platform::Result<std::uint64_t> DevServices::set_fault(const Fault& fault) {
    json body{{"path", fault.path}, {"kind", kind_name(fault.kind)}, {"status", fault.status},
              {"body", fault.body}, {"size", fault.size}, {"content_length", fault.content_length},
              {"gzip", fault.gzip}, {"chunks", fault.chunks}, {"hold_after_first", fault.hold_after_first}};
    if (!fault.method.empty()) body["method"] = fault.method;
    if (fault.delay_ms != 0) body["delay_ms"] = fault.delay_ms;
    if (fault.once) body["times"] = 1;
    json headers = json::array();
    // Name and value go as a two-element array, so the order and repeated names survive, which an
    // object keyed by name would lose.
    for (const auto& h : fault.headers) headers.push_back(json::array({h.name, h.value}));
    body["headers"] = headers;
    auto reply = control("fault", dump(body));
    if (!reply) return reply.failure();
    const auto parsed = parse(*reply);
    if (!parsed || !parsed->contains("id")) return fail("the fault reply has no id");
    return parsed->at("id").get<std::uint64_t>();
}

platform::Status<> DevServices::release(std::uint64_t fault_id) {
    return done(control("release", dump(json{{"id", fault_id}})));
}

platform::Status<> DevServices::clear_faults() { return done(control("clear-faults", "{}")); }

namespace {
platform::Result<Counters> read_counters(const json& v);
}  // namespace

platform::Result<Counters> DevServices::counters() {
    auto reply = control("counters", std::nullopt);
    if (!reply) return reply.failure();
    const auto parsed = parse(*reply);
    if (!parsed || !parsed->is_object()) return fail("the counters reply is not understood");
    // Missing members get defaults, but one of the wrong type makes the JSON library throw; that
    // becomes a failure here.
    try {
        return read_counters(*parsed);
    } catch (const json::exception& e) {
        return fail(std::string("the counters reply is not understood: ") + e.what());
    }
}

namespace {

// A member that may be absent, without the temporary copy that value() makes.
const json& member(const json& object, const char* key) {
    // A null value iterates as empty, so a list missing from the reply reads as one with no
    // entries. It is static because a reference to it is returned; otherwise the reference points
    // into `object` and lasts only as long as that does.
    static const json none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

platform::Result<Counters> read_counters(const json& v) {
    Counters out;
    for (const auto& [path, count] : member(v, "hits").items()) out.hits[path] = count.get<std::uint64_t>();
    for (const auto& r : member(v, "requests")) {
        RecordedRequest request;
        request.host = r.value("host", "");
        request.method = r.value("method", "");
        request.path = r.value("path", "");
        request.query = r.value("query", "");
        for (const auto& h : member(r, "headers"))
            request.headers.push_back({h.at(0).get<std::string>(), h.at(1).get<std::string>()});
        // Bodies travel as base64 because they may hold bytes that a JSON string cannot. One that
        // does not decode fails the whole reading.
        auto body = platform::base64_decode(r.value("body", ""), platform::Base64Variant::Standard);
        if (!body) return fail("the counters reply is not understood: " + body.error().message);
        request.body.assign(body->begin(), body->end());
        out.requests.push_back(std::move(request));
    }
    // value() returns the type of its default, so the 64-bit zero matters: a plain 0 would read
    // the count as an int.
    out.refreshes_spent = v.value("refreshes_spent", std::uint64_t{0});
    out.refresh_replays = v.value("refresh_replays", std::uint64_t{0});
    out.refreshes_refused = v.value("refreshes_refused", std::uint64_t{0});
    out.revokes = v.value("revokes", std::uint64_t{0});
    out.connections = v.value("connections", std::uint64_t{0});
    for (const auto& s : member(v, "sign_ins"))
        out.sign_ins.push_back({s.value("user_code", ""), s.value("status", ""), s.value("client_id", ""),
                                s.value("device_name", "")});
    for (const auto& c : member(v, "capabilities_issued"))
        out.capabilities_issued.push_back({c.value("service", ""), c.value("account_id", "")});
    for (const auto& id : member(v, "held")) out.held.push_back(id.get<std::uint64_t>());
    for (const auto& t : member(v, "assistant_turns"))
        out.assistant_turns.push_back({t.value("valid", false), t.value("reason", ""), t.value("turn_id", ""),
                                       t.value("messages", std::uint64_t{0}), t.value("bytes", std::uint64_t{0})});
    out.assistant_held = v.value("assistant_held", std::uint64_t{0});
    return out;
}

}  // namespace

}  // namespace dev
