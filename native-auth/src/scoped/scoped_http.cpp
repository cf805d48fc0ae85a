/*
 * Performs a single HTTPS exchange and decides whether its reply may be handed on.
 * `scoped_http_call` tests the target, derives the time-out and the body cap from the path and
 * range, and lets the agent stream the reply into a sink that enforces the cap. Redirects are then
 * refused, and a successful answer to a range request must deliver exactly the bytes asked for. No
 * state is kept from one call to the next.
 */
#include "native_auth/scoped_http.h"

#include <algorithm>
#include <limits>

#include "platform/https.h"
#include "settings/settings.h"

namespace native_auth {

using platform::fail;
namespace https = platform::https;

namespace {

constexpr std::string_view kCompleteSuffix = "/complete";

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

https::Method http_method(ScopedMethod method) {
    switch (method) {
        case ScopedMethod::Get: return https::Method::Get;
        case ScopedMethod::Post: return https::Method::Post;
        case ScopedMethod::Put: return https::Method::Put;
        case ScopedMethod::Delete: return https::Method::Delete;
    }
    return https::Method::Get;
}

bool sends_body(ScopedMethod method) { return method == ScopedMethod::Post || method == ScopedMethod::Put; }

bool is_path_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The byte is compared as unsigned, so bytes from 0x80 up pass even where `char` is signed. A
    // "?" passes too, so a path may carry a query.
    return byte > 0x20 && byte != 0x7F && c != '@' && c != '\\' && c != '#';
}

// The last byte a range asks for; the caller has made sure length > 0.
std::uint64_t range_end(const ByteRange& range) { return range.start + range.length - 1; }

// The cap follows the status: a success may be as long as the range or the
// success limit, anything else only as long as an error answer.
class StatusCappedBody final : public https::BodySink {
public:
    explicit StatusCappedBody(std::size_t success_cap) : success_cap_(success_cap) {}

    void begin(std::uint16_t status) override { cap_ = is_success(status) ? success_cap_ : kScopedErrorBodyCap; }
    std::optional<std::size_t> limit() const override { return cap_; }
    bool accept(std::span<const unsigned char> chunk) override {
        // The subtraction cannot wrap, since the body only grows by chunks that fitted under the
        // cap set in `begin`. With 16,000 bytes of an error answer held, a chunk of 384 is taken
        // and one of 385 refused.
        if (chunk.size() > cap_ - body_.size()) return false;
        body_.append({reinterpret_cast<const char*>(chunk.data()), chunk.size()});
        return true;
    }
    SecretText& body() { return body_; }

private:
    std::size_t success_cap_;
    std::size_t cap_ = kScopedErrorBodyCap;
    SecretText body_;
};

bool is_header_text(std::string_view text) {
    for (char c : text)
        if (c != '\t' && (c < 32 || c > 126)) return false;
    return true;
}

std::string expected_content_range(const ByteRange& range) {
    return "bytes " + std::to_string(range.start) + "-" + std::to_string(range_end(range)) + "/" +
           std::to_string(range.total);
}

// A 206 must name the exact range: start 100, length 50 and total 1000 need "bytes 100-149/1000".
// A 200 means the range was not applied, which is acceptable only if the range was the whole
// object. An empty object (start, length and total all 0) can therefore be answered only by an
// empty 200.
platform::Status<AuthError> check_range_answer(const ScopedResponse& response, const ByteRange& range) {
    if (response.body.size() != range.length) return fail(AuthError::InvalidResponse);
    if (response.status == 206) {
        if (response.body.empty() || !response.content_range ||
            *response.content_range != expected_content_range(range))
            return fail(AuthError::InvalidResponse);
        return {};
    }
    if (response.status == 200) {
        if (range.start != 0 || response.body.size() != range.total) return fail(AuthError::InvalidResponse);
        return {};
    }
    return fail(AuthError::InvalidResponse);
}

}  // namespace

platform::Status<AuthError> check_scoped_target(std::string_view path, const std::optional<ByteRange>& range) {
    if (!path.starts_with('/') || !std::all_of(path.begin(), path.end(), is_path_byte))
        return fail(AuthError::InvalidRequest);
    // Written as a subtraction because start + length could itself overflow. A start at the
    // largest 64-bit value passes with length 1 and fails with length 2; length 0 is let through
    // first, as length - 1 would wrap.
    if (range && range->length != 0 && range->start > std::numeric_limits<std::uint64_t>::max() - (range->length - 1))
        return fail(AuthError::InvalidRequest);
    return {};
}

std::chrono::milliseconds scoped_overall_timeout(std::string_view path, bool binary,
                                                 const std::optional<ByteRange>& range) {
    // The first match wins, so a binary call to a path ending in "/complete" gets 600 s, not 120
    // s. The query is part of both comparisons here, unlike in `scoped_success_cap`.
    if (path == kAssistantTurnPath) return std::chrono::milliseconds(90'000);
    if (path.ends_with(kCompleteSuffix)) return std::chrono::milliseconds(600'000);
    if (range || binary) return std::chrono::milliseconds(120'000);
    return std::chrono::milliseconds(30'000);
}

std::size_t scoped_success_cap(std::string_view path, const std::optional<ByteRange>& range) {
    // Clamped rather than cut off, so where `size_t` has 32 bits a huge length does not turn into
    // a small cap.
    if (range)
        return static_cast<std::size_t>(std::min<std::uint64_t>(range->length, std::numeric_limits<std::size_t>::max()));
    if (path.substr(0, path.find('?')) == kCloudListingPath) return kScopedListingBodyCap;
    return kScopedSuccessBodyCap;
}

platform::Result<ScopedResponse, AuthError> scoped_http_call(ScopedMethod method, std::string_view path,
                                                             const SecretText& bearer,
                                                             std::span<const unsigned char> body, bool binary,
                                                             const std::optional<ByteRange>& range) {
    if (auto target = check_scoped_target(path, range); !target) return target.failure();
    // A new agent for every exchange: no connection is shared between two.
    https::Agent agent({std::string(kScopedUserAgent), scoped_overall_timeout(path, binary, range),
                        kScopedConnectTimeout, settings::trusted_roots()});
    https::Request request;
    request.method = http_method(method);
    request.url = settings::service_base();
    request.url += path;
    request.bearer = &bearer;
    request.headers.push_back({"content-type", binary ? "application/octet-stream" : "application/json"});
    // No bytes can be named for a length of 0, so no header is sent, but the answer is still
    // checked against the range.
    if (range && range->length != 0)
        request.headers.push_back(
            {"range", "bytes=" + std::to_string(range->start) + "-" + std::to_string(range_end(*range))});
    if (sends_body(method)) request.body = body;

    StatusCappedBody sink(scoped_success_cap(path, range));
    auto reply = agent.send(request, sink);
    if (!reply) {
        if (reply.error().kind == https::TransportErrorKind::BodyTooLarge) return fail(AuthError::InvalidResponse);
        return fail(AuthError::ServiceUnavailable);
    }
    const std::uint16_t status = reply->status;
    if (status >= 300 && status <= 399) return fail(AuthError::InvalidResponse);

    ScopedResponse response{.status = status, .body = std::move(sink.body()), .content_range = std::nullopt};
    // A header with other characters is treated as missing, which makes a 206 answer to a range
    // request fail below.
    if (const auto header = reply->header("content-range"); header && is_header_text(*header))
        response.content_range = std::string(*header);
    // Errors skip the range check, so a 404 to a range request reaches the caller with its own
    // body.
    if (range && is_success(status)) {
        if (auto checked = check_range_answer(response, *range); !checked) return checked.failure();
    }
    return response;
}

}  // namespace native_auth
