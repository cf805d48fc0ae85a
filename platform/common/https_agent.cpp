// The HTTPS agent over libcurl. One easy handle per agent keeps the
// connection cache; every request resets its options and sets them again,
// so nothing of one request (headers, body pointer) outlives it.
#include <curl/curl.h>

#include <cstring>

#include "library_setup.h"
#include "platform/ascii_text.h"
#include "platform/https.h"

namespace platform::https {
namespace {

// Reply headers beyond this are refused: every read is capped before it starts.
constexpr std::size_t max_header_bytes = 64 * 1024;

TransportError error(TransportErrorKind kind, std::string detail, IoKind io = IoKind::None) {
    return TransportError{kind, io, std::move(detail)};
}

bool has_body(Method method) { return method == Method::Post || method == Method::Put; }

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// What one transfer gathers in curl's callbacks.
struct Transfer {
    BodySink& sink;
    const CancelFlag* cancel;
    Response response;
    std::size_t header_bytes = 0;
    std::uint64_t body_bytes = 0;  // offered to the sink, the refused chunk included
    unsigned head_status = 0;      // of the header block being read (1xx blocks come first)
    std::optional<std::uint64_t> content_length;
    bool encoded = false;
    std::optional<TransportError> stopped;  // why a callback ended the transfer
};

// The end of a header block: a final reply that announces a body longer than
// the sink takes is refused before the body. An encoded body is judged only
// as it is decoded, since its announced length is not the length delivered.
bool announced_body_fits(Transfer& t) {
    if (t.head_status < 200) return true;
    const auto limit = t.sink.limit();
    if (!limit || !t.content_length || t.encoded) return true;
    return *t.content_length <= *limit;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.header_bytes += n;
    if (t.header_bytes > max_header_bytes) {
        t.stopped = error(TransportErrorKind::Protocol, "reply headers too large");
        return 0;
    }
    const std::string_view line = trim({data, n});
    if (line.starts_with("HTTP/")) {
        // A new header block: an interim 1xx reply's headers are not the reply's.
        t.response.headers.clear();
        t.content_length.reset();
        t.encoded = false;
        const auto space = line.find(' ');
        t.head_status = space == std::string_view::npos
                            ? 0
                            : static_cast<unsigned>(parse_decimal(line.substr(space + 1, 3)).value_or(0));
        return n;
    }
    if (line.empty()) {
        if (t.head_status >= 200) t.sink.begin(static_cast<std::uint16_t>(t.head_status));
        if (!announced_body_fits(t)) {
            t.stopped = error(TransportErrorKind::BodyTooLarge, "announced body exceeds the cap");
            return 0;
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;  // a folded continuation line: nothing to keep
    Header header{ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
    if (header.name == "content-length") t.content_length = parse_decimal(header.value);
    if (header.name == "content-encoding" && ascii_lower(header.value) != "identity") t.encoded = true;
    t.response.headers.push_back(std::move(header));
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.body_bytes += n;
    if (t.sink.accept({reinterpret_cast<const unsigned char*>(data), n})) return n;
    const auto limit = t.sink.limit();
    if (limit && t.body_bytes > *limit)
        t.stopped = error(TransportErrorKind::BodyTooLarge, "body exceeds the cap");
    else
        t.stopped = error(TransportErrorKind::Cancelled, "the body reader stopped the transfer");
    return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancel != nullptr && t.cancel->raised()) {
        t.stopped = error(TransportErrorKind::Cancelled, "cancelled");
        return 1;
    }
    return 0;
}

// Header lines handed to curl, which copies them; the copies are zeroed
// before they are freed because the authorization line is among them.
class HeaderList {
public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() {
        for (curl_slist* node = list_; node != nullptr; node = node->next)
            secure_zero(node->data, std::strlen(node->data));
        curl_slist_free_all(list_);
    }

    bool add(const char* line) {
        curl_slist* grown = curl_slist_append(list_, line);
        if (grown == nullptr) return false;
        list_ = grown;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

Result<void, TransportError> build_headers(const Request& request, HeaderList& list) {
    const auto out_of_memory = [] { return fail(error(TransportErrorKind::Other, "out of memory for headers")); };
    if (request.bearer != nullptr) {
        if (has_line_break(request.bearer->view()) || request.bearer->view().find('\0') != std::string_view::npos)
            return fail(error(TransportErrorKind::Other, "malformed bearer token"));
        SecretBuffer line(std::string_view("authorization: Bearer "));
        line.append(request.bearer->view());
        line.push_back('\0');
        if (!list.add(line.data())) return out_of_memory();
    }
    for (const Header& h : request.headers) {
        if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
            h.name.find(':') != std::string::npos)
            return fail(error(TransportErrorKind::Other, "malformed request header"));
        // curl sends "name;" as a header with an empty value; "name:" would remove it.
        const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        if (!list.add(line.c_str())) return out_of_memory();
    }
    // The body goes out at once; waiting for "100 Continue" only costs a round trip.
    if (has_body(request.method) && !list.add("Expect:")) return out_of_memory();
    return {};
}

std::string range_text(const ByteRange& range) {
    std::string text = std::to_string(range.first) + "-";
    if (range.last) text += std::to_string(*range.last);
    return text;
}

TransportError classify(CURLcode code, const Transfer& t, CURL* easy, const char* error_buffer) {
    if ((code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK) && t.stopped) return *t.stopped;
    std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    const IoKind io = detail::io_kind_of(os_errno);
    using K = TransportErrorKind;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return error(K::TimedOut, std::move(detail), IoKind::TimedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return error(K::ResolveFailed, std::move(detail));
    case CURLE_COULDNT_CONNECT:
        return error(K::ConnectFailed, std::move(detail), io);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // A peer that closes without a TLS close_notify leaves no errno.
        return error(K::Io, std::move(detail), io == IoKind::None ? IoKind::UnexpectedEof : io);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return error(K::Io, std::move(detail), IoKind::UnexpectedEof);
    case CURLE_SSL_CONNECT_ERROR:
        // A connection reset during the handshake is the network's failure, not the certificate's.
        if (io != IoKind::None && io != IoKind::Other) return error(K::Io, std::move(detail), io);
        return error(K::Tls, std::move(detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return error(K::Tls, std::move(detail));
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
        return error(K::Protocol, std::move(detail));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return error(K::BadAddress, std::move(detail));
    case CURLE_FILESIZE_EXCEEDED:
        return error(K::BodyTooLarge, std::move(detail));
    case CURLE_ABORTED_BY_CALLBACK:
        return error(K::Cancelled, std::move(detail));
    default:
        return error(K::Other, std::move(detail), io);
    }
}

}  // namespace

struct Agent::State {
    AgentOptions options;
    CURL* easy = nullptr;

    ~State() {
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

Agent::Agent(Agent&&) noexcept = default;
Agent& Agent::operator=(Agent&&) noexcept = default;
Agent::~Agent() = default;

Agent::Agent(AgentOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}

bool init_https_libraries() { return detail::init_wiping_library_memory(); }

Result<Agent, TransportError> Agent::create(AgentOptions options) {
    Agent agent(std::move(options));
    if (auto ready = agent.ensure_handle(); !ready) return ready.failure();
    return agent;
}

Result<void, TransportError> Agent::ensure_handle() {
    if (state_->easy != nullptr) return {};
    if (!init_https_libraries())
        return fail(error(TransportErrorKind::Other, "the HTTPS libraries could not be set up"));
    state_->easy = curl_easy_init();
    if (state_->easy == nullptr) return fail(error(TransportErrorKind::Other, "could not make a transfer handle"));
    return {};
}

const AgentOptions& Agent::options() const { return state_->options; }

namespace {

// Every option of one request. Redirects stay off (curl's default), and only
// https is allowed, for the request and for any redirect target alike.
CURLcode set_options(CURL* easy, const AgentOptions& options, const Request& request, const HeaderList& headers,
                     Transfer& transfer, char* error_buffer) {
    static const char empty_body[] = "";
    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));  // up to the newest, TLS 1.3
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the given roots: the built-in file and folder of curl's build are cleared.
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (!options.roots.pem.empty()) {
        curl_blob blob{const_cast<unsigned char*>(options.roots.pem.data()), options.roots.pem.size(),
                       CURL_BLOB_NOCOPY};
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set(CURLOPT_CAINFO_BLOB, &blob);  // curl copies the record and points at the bytes
    } else {
        set(CURLOPT_CAINFO, options.roots.pem_file.empty() ? nullptr : options.roots.pem_file.c_str());
    }
    set(CURLOPT_OPENSOCKETFUNCTION, &detail::open_connection_socket);
    set(CURLOPT_USERAGENT, options.user_agent.c_str());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.overall_timeout.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Set on every request: the handle keeps the last one's choice otherwise.
    set(CURLOPT_ACCEPT_ENCODING, request.accept_encoding == AcceptEncoding::Gzip ? "gzip" : nullptr);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);
    if (has_body(request.method)) {
        // Sent straight from the caller's bytes: curl makes no copy of them.
        set(CURLOPT_POST, 1L);
        if (request.method == Method::Put) set(CURLOPT_CUSTOMREQUEST, "PUT");
        // curl sends a request again when a reused connection dies without a
        // reply; a POST must go out once, so it never rides a reused one.
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.empty() ? empty_body : reinterpret_cast<const char*>(request.body.data()));
    } else {
        set(CURLOPT_HTTPGET, 1L);
        if (request.method == Method::Delete) set(CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    const std::string range = request.range ? range_text(*request.range) : std::string();
    if (request.range) set(CURLOPT_RANGE, range.c_str());  // curl copies option strings
    return rc;
}

Result<Response, TransportError> outcome(CURLcode code, Transfer& transfer, CURL* easy, const char* error_buffer) {
    if (code != CURLE_OK) return fail(classify(code, transfer, easy, error_buffer));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<std::uint16_t>(status);
    if (status >= 300 && status <= 399) {
        char* target = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
        if (target != nullptr) transfer.response.redirect_url = target;
    }
    return std::move(transfer.response);
}

}  // namespace

Result<Response, TransportError> Agent::send(const Request& request, BodySink& sink, const CancelFlag* cancel) {
    if (cancel != nullptr && cancel->raised()) return fail(error(TransportErrorKind::Cancelled, "cancelled"));
    if (!request.body.empty() && !has_body(request.method))
        return fail(error(TransportErrorKind::Other, "a body needs a POST or a PUT"));

    HeaderList headers;
    if (auto built = build_headers(request, headers); !built) return built.failure();
    if (auto ready = ensure_handle(); !ready) return ready.failure();

    CURL* easy = state_->easy;
    Transfer transfer{sink, cancel, {}, 0, 0, 0, std::nullopt, false, std::nullopt};
    char error_buffer[CURL_ERROR_SIZE] = {};
    const CURLcode set = set_options(easy, state_->options, request, headers, transfer, error_buffer);
    const CURLcode code = set == CURLE_OK ? curl_easy_perform(easy) : set;

    auto result = outcome(code, transfer, easy, error_buffer);
    // Drops the pointers into this request's headers and body; the connection cache stays.
    curl_easy_reset(easy);
    return result;
}

Result<BufferedResponse, TransportError> Agent::fetch(const Request& request, std::size_t cap,
                                                      const CancelFlag* cancel) {
    CappedBody body(cap);
    auto sent = send(request, body, cancel);
    if (!sent) return sent.failure();
    return BufferedResponse{std::move(sent).value(), std::move(body.body())};
}

}  // namespace platform::https
