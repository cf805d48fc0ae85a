// The scoped HTTP exchange against the stand-in services over real HTTPS.
#include "platform/environment.h"
#include "native_auth/scoped_http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dev_services.h"
#include "freed_memory.h"
#include "local_app_data.h"
#include "platform/ascii_text.h"
#include "result_checks.h"

namespace native_auth {
namespace {

using dev::Fault;
using dev::FaultKind;

// SecretText hands its characters out through view(), which is how the header check below rebuilds
// the expected value.
const SecretText kBearer("cd.bearer-of-the-test");

// Views the string's own storage without copying, so the string must outlive the span. A
// temporary, as in bytes("{}"), lasts to the end of the full call expression, which is long enough
// for a synchronous exchange.
std::span<const unsigned char> bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Where each header stands in the request as sent; npos when absent.
std::size_t position_of(const dev::RecordedRequest& request, std::string_view name) {
    // Only the header's name is lowered, so the name passed in must already be lower case. The
    // first match wins. npos is the largest value, so an absent header on the left of EXPECT_LT
    // fails, while one on the right passes; callers check presence separately.
    for (std::size_t i = 0; i < request.headers.size(); ++i) {
        if (platform::ascii_lower(request.headers[i].name) == name) return i;
    }
    return std::string::npos;
}

class ScopedHttpTest : public native_auth_test::ServiceTest {};

TEST_F(ScopedHttpTest, RequestsCarryTheBearerTheContentTypeAndTheRangeInThatOrder) {
    struct Case {
        std::string path;
        ScopedMethod method;
        std::string body;
        bool binary;
        std::optional<ByteRange> range;
        const char* sent_method;
        std::string sent_body;
        // Empty means that the request must carry no Range header at all.
        std::optional<std::string> sent_range;
    };
    // GET and DELETE are given a body that must not go out. The PUT body holds a zero byte, so its
    // length is spelled out; a plain literal would end before it. ByteRange is first byte, length
    // and total: {100, 50, 1000} ends at 100 + 50 - 1 = 149, hence "bytes=100-149". A range of
    // length 0 has no last byte to name, so no header is sent for it.
    const Case cases[] = {
        {"/c/get", ScopedMethod::Get, "ignored", false, std::nullopt, "GET", "", std::nullopt},
        {"/c/post", ScopedMethod::Post, "{\"a\":1}", false, std::nullopt, "POST", "{\"a\":1}", std::nullopt},
        {"/c/put", ScopedMethod::Put, std::string("\x00\x01\xff", 3), true, std::nullopt, "PUT",
         std::string("\x00\x01\xff", 3), std::nullopt},
        {"/c/delete", ScopedMethod::Delete, "ignored", false, std::nullopt, "DELETE", "", std::nullopt},
        {"/c/range", ScopedMethod::Get, "", true, ByteRange{100, 50, 1000}, "GET", "", "bytes=100-149"},
        {"/c/empty-range", ScopedMethod::Get, "", false, ByteRange{0, 0, 0}, "GET", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t size = c.range ? c.range->total : 0;
        ASSERT_NO_FATAL_FAILURE(fault({.path = c.path, .kind = FaultKind::Body, .status = 200, .size = size}));
        auto reply = scoped_http_call(c.method, c.path, kBearer, bytes(c.body), c.binary, c.range);
        EXPECT_TRUE(succeeded(reply)) << c.path;
    }
    // Taken once after all the calls; requests are then found by path, so each case needs a path
    // of its own.
    const dev::Counters counted = counters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto sent = counted.requests_to(c.path);
        EXPECT_EQ(sent.size(), 1u);
        // sent[0] below needs exactly this one request; the other cases are still checked.
        if (sent.size() != 1u) continue;
        const auto& r = sent[0];
        EXPECT_EQ(r.method, c.sent_method);
        EXPECT_EQ(r.body, c.sent_body);
        EXPECT_EQ(r.header("user-agent"), "Savoli-Scoped-Services/1");
        // EXPECT_TRUE prints no operands, so a failure does not write the bearer to the test log.
        EXPECT_TRUE(r.header("authorization") == "Bearer " + std::string(kBearer.view()));
        EXPECT_EQ(r.header("content-type"), c.binary ? "application/octet-stream" : "application/json");
        EXPECT_EQ(r.header("range"), c.sent_range);
        // The content type's presence was checked above, so npos cannot stand in for it here.
        EXPECT_LT(position_of(r, "authorization"), position_of(r, "content-type"));
        if (c.sent_range) {
            EXPECT_LT(position_of(r, "content-type"), position_of(r, "range"));
        }
    }
}

TEST_F(ScopedHttpTest, EveryStatusButARedirectReachesTheCallerWithinItsCap) {
    const std::optional<ByteRange> none;
    struct Case {
        const char* what;
        Fault fault;
        std::optional<ByteRange> range;
        std::optional<AuthError> error;
        // The fields from here on are read only when no error is expected; their defaults let the
        // refused rows leave them out.
        std::uint16_t status = 0;
        std::size_t body_size = 0;
        std::optional<std::string> content_range{};
    };
    using H = std::vector<platform::https::Header>;
    const std::string fifty(50, 'r');
    // Successes are capped at 2 MiB (2 * 1,048,576 = 2,097,152 bytes) and error replies at 16 KiB
    // (16,384); the chunked rows announce no length, so the cap must hold while reading too. For
    // {100, 50, 1000} a 206 must say exactly "bytes 100-149/1000" and bring 50 bytes. A 200 passes
    // only when the range covers the whole object. Error statuses skip the range checks: 600 bytes
    // of 404 pass for a range of 10. "bytes 0--1/0" is what 0 + 0 - 1 would give for an empty
    // range.
    const Case cases[] = {
        {"a 2 MiB success", {.kind = FaultKind::Body, .status = 200, .size = 2'097'152}, none, std::nullopt, 200,
         2'097'152},
        {"a success one byte over", {.kind = FaultKind::Body, .status = 200, .size = 2'097'153}, none,
         AuthError::InvalidResponse},
        {"a success one byte over, chunked",
         {.kind = FaultKind::Body, .status = 200, .size = 2'097'153, .content_length = false}, none,
         AuthError::InvalidResponse},
        {"a 404 of 16 KiB", {.kind = FaultKind::Body, .status = 404, .size = 16'384}, none, std::nullopt, 404, 16'384},
        {"a 404 one byte over", {.kind = FaultKind::Body, .status = 404, .size = 16'385}, none,
         AuthError::InvalidResponse},
        {"a 500 one byte over, chunked",
         {.kind = FaultKind::Body, .status = 500, .size = 16'385, .content_length = false}, none,
         AuthError::InvalidResponse},
        {"a 401", {.kind = FaultKind::Status, .status = 401, .body = "{\"error\":\"invalid_capability\"}"}, none,
         std::nullopt, 401, 30},
        {"a 204", {.kind = FaultKind::Status, .status = 204}, none, std::nullopt, 204, 0},
        {"a 302", {.kind = FaultKind::Status, .status = 302, .headers = H{{"Location", "/elsewhere"}}}, none,
         AuthError::InvalidResponse},
        {"a 304", {.kind = FaultKind::Status, .status = 304}, none, AuthError::InvalidResponse},
        {"a 206 of the range", {.kind = FaultKind::Body, .status = 200, .size = 1000}, ByteRange{100, 50, 1000},
         std::nullopt, 206, 50, "bytes 100-149/1000"},
        {"a 206 of unknown size",
         {.kind = FaultKind::Status, .status = 206, .headers = H{{"Content-Range", "bytes 100-149/*"}}, .body = fifty},
         ByteRange{100, 50, 1000}, AuthError::InvalidResponse},
        {"a 206 one byte short",
         {.kind = FaultKind::Status, .status = 206, .headers = H{{"Content-Range", "bytes 100-149/1000"}},
          .body = std::string(49, 'r')},
         ByteRange{100, 50, 1000}, AuthError::InvalidResponse},
        {"a 206 one byte long",
         {.kind = FaultKind::Status, .status = 206, .headers = H{{"Content-Range", "bytes 100-149/1000"}},
          .body = std::string(51, 'r')},
         ByteRange{100, 50, 1000}, AuthError::InvalidResponse},
        {"a 206 with a padded range",
         {.kind = FaultKind::Status, .status = 206, .headers = H{{"Content-Range", "bytes 0100-149/1000"}},
          .body = fifty},
         ByteRange{100, 50, 1000}, AuthError::InvalidResponse},
        {"a 206 without its range", {.kind = FaultKind::Status, .status = 206, .body = fifty},
         ByteRange{100, 50, 1000}, AuthError::InvalidResponse},
        {"a 200 to a range from 100", {.kind = FaultKind::Status, .status = 200, .body = fifty},
         ByteRange{100, 50, 1000}, AuthError::InvalidResponse},
        {"a 200 of the whole object", {.kind = FaultKind::Status, .status = 200, .body = std::string(1000, 'w')},
         ByteRange{0, 1000, 1000}, std::nullopt, 200, 1000},
        {"a 201 to a range", {.kind = FaultKind::Status, .status = 201, .body = std::string(1000, 'w')},
         ByteRange{0, 1000, 1000}, AuthError::InvalidResponse},
        {"a 206 to an empty range",
         {.kind = FaultKind::Status, .status = 206, .headers = H{{"Content-Range", "bytes 0--1/0"}}},
         ByteRange{0, 0, 0}, AuthError::InvalidResponse},
        {"an empty 200 to an empty range of nothing", {.kind = FaultKind::Status, .status = 200},
         ByteRange{0, 0, 0}, std::nullopt, 200, 0},
        {"an empty 200 to an empty range of something", {.kind = FaultKind::Status, .status = 200},
         ByteRange{0, 0, 5}, AuthError::InvalidResponse},
        {"a 416 to a range", {.kind = FaultKind::Status, .status = 416, .body = "{\"error\":\"range\"}"},
         ByteRange{2000, 10, 1000}, std::nullopt, 416, 17},
        {"a 404 to a range beyond its length", {.kind = FaultKind::Status, .status = 404, .body = std::string(600, 'e')},
         ByteRange{0, 10, 10}, std::nullopt, 404, 600},
        {"a content-range with a tab", {.kind = FaultKind::Status, .status = 200,
                                        .headers = H{{"Content-Range", "bytes\t0-1/2"}}, .body = "ok"},
         none, std::nullopt, 200, 2, "bytes\t0-1/2"},
        {"a content-range with a byte above ASCII",
         {.kind = FaultKind::Status, .status = 200, .headers = H{{"Content-Range", "bytes 0-1/2\xc3\xa9"}},
          .body = "ok"},
         none, std::nullopt, 200, 2, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new path for each case keeps the faults set for earlier cases from answering it.
        const std::string path = "/answer/" + std::to_string(index++);
        // The table is const and its faults carry no path, so a copy is completed here.
        Fault f = c.fault;
        f.path = path;
        ASSERT_NO_FATAL_FAILURE(fault(f));
        auto reply = scoped_http_call(ScopedMethod::Get, path, kBearer, {}, false, c.range);
        if (c.error) {
            // The streamed text is evaluated only when the check fails, which is when reply holds
            // a status to read.
            EXPECT_FALSE(reply) << reply->status;
            // error() may be read only on a failed result, so an unexpected success ends this case
            // here.
            if (reply) continue;
            EXPECT_EQ(reply.error(), *c.error);
            continue;
        }
        EXPECT_TRUE(succeeded(reply));
        if (!reply) continue;
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body.size(), c.body_size);
        EXPECT_EQ(reply->content_range, c.content_range);
    }
}

TEST_F(ScopedHttpTest, ARedirectIsNotFollowed) {
    ASSERT_NO_FATAL_FAILURE(fault({.path = "/moved", .kind = FaultKind::Status, .status = 302,
                                   .headers = {{"Location", services_->base_url() + "/target"}}}));
    auto reply = scoped_http_call(ScopedMethod::Post, "/moved", kBearer, bytes("{}"), false, std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AuthError::InvalidResponse);
    EXPECT_EQ(counters().hits_of("/target"), 0u);
}

// A path that does not begin with "/", or that could move the bearer to
// another host, port or user once appended to the base address, is refused
// before anything goes out; so is a range whose last byte overflows.
TEST_F(ScopedHttpTest, AnAddressOrRangeThatCouldGoElsewhereIsRefusedUnsent) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string path;
        std::optional<ByteRange> range;
        bool sent;
    };
    // The first rows would change the host or port if glued to the base address; the others hold
    // characters refused inside a path, with the zero byte kept by an explicit length of 4. In
    // {kMax, 2, kMax} and {2, kMax, kMax} the last byte would be kMax + 1, which wraps to 0. {kMax
    // - 1, 1, kMax} ends at kMax - 1, and a length of 0 needs no last byte. Percent-encoded blanks
    // and "@" in a query are allowed.
    const Case cases[] = {
        {"@127.0.0.9/x", std::nullopt, false},
        {".evil.example/x", std::nullopt, false},
        {":8443/x", std::nullopt, false},
        {"x", std::nullopt, false},
        {"", std::nullopt, false},
        {"/a@127.0.0.9/x", std::nullopt, false},
        {"/a\\b", std::nullopt, false},
        {"/a#b", std::nullopt, false},
        {"/a b", std::nullopt, false},
        {"/a\tb", std::nullopt, false},
        {"/a\r\nb", std::nullopt, false},
        {std::string("/a\0b", 4), std::nullopt, false},
        {"/a\x7f", std::nullopt, false},
        {"/c/range", ByteRange{kMax, 2, kMax}, false},
        {"/c/range", ByteRange{2, kMax, kMax}, false},
        // The last byte at the top of the range still fits.
        {"/c/range", ByteRange{kMax - 1, 1, kMax}, true},
        {"/c/range", ByteRange{kMax, 0, kMax}, true},
        {"/c/list?folder=a%20b&x=%40", std::nullopt, true},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        // PrintToString escapes control characters and the zero byte, which would garble or cut
        // the trace.
        SCOPED_TRACE(testing::PrintToString(c.path));
        auto reply = scoped_http_call(ScopedMethod::Get, c.path, kBearer, {}, false, c.range);
        if (c.sent) {
            // No answer is arranged for these paths, so any outcome but the refusal of the request
            // itself will do.
            EXPECT_TRUE(reply || reply.error() != AuthError::InvalidRequest);
            // The service records the path without its query. Without a "?" find() gives npos, and
            // substr then keeps the whole path.
            sent.push_back(c.path.substr(0, c.path.find('?')));
        } else {
            EXPECT_FALSE(reply);
            if (reply) continue;
            EXPECT_EQ(reply.error(), AuthError::InvalidRequest);
        }
    }
    std::vector<std::string> arrived;
    for (const auto& request : counters().requests) arrived.push_back(request.path);
    // Comparing whole lists, in order, also catches a refused request that reached the service
    // anyway.
    EXPECT_EQ(arrived, sent);
}

// The bearer and the body are secrets (an access token or a capability, a
// turn of the conversation): no block freed during the exchange, the
// libraries' own included, still holds them.
TEST_F(ScopedHttpTest, NoUnzeroedCopyOfTheBearerOrTheBodyIsFreed) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    // Both secrets below must contain this text, since it is what the watch searches freed blocks
    // for.
    static constexpr std::string_view kMarker = "Q7uniqueSecretMarkerZ9";
    const SecretText bearer("cd.Q7uniqueSecretMarkerZ9");
    // Bearer and body are declared outside the loop so that they outlive each watch. The body is a
    // plain string that nothing wipes, and freeing it under a watch would count as a leak.
    const std::string body = R"({"turn":"Q7uniqueSecretMarkerZ9"})";
    struct Case {
        const char* name;
        ScopedMethod method;
        std::optional<ByteRange> range;
    };
    const Case cases[] = {
        {"session request", ScopedMethod::Post, std::nullopt},
        {"service call", ScopedMethod::Get, std::nullopt},
        {"upload", ScopedMethod::Put, std::nullopt},
        {"range", ScopedMethod::Get, ByteRange{0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t leaked = 0;
        std::size_t freed = 0;
        {
            // The watch spans just the call. The discarded reply is destroyed at the end of that
            // statement, so its blocks are freed before the counts are read. The outcome of the
            // call does not matter here.
            native_auth_test::FreedMemoryWatch watch(kMarker);
            (void)scoped_http_call(c.method, "/c/secret", bearer, bytes(body), false, c.range);
            // The counts are copied out so that the checks, which allocate and free memory
            // themselves, run after the watch has ended.
            leaked = watch.blocks_with_marker();
            freed = watch.c_blocks_freed();
        }
        EXPECT_EQ(leaked, 0u);
        // Without any freed block seen, a leak count of 0 would prove nothing.
        EXPECT_GT(freed, 0u);
    }
}

TEST_F(ScopedHttpTest, NoAnswerIsServiceUnavailable) {
    ASSERT_NO_FATAL_FAILURE(fault({.path = "/dropped", .kind = FaultKind::Drop}));
    ASSERT_NO_FATAL_FAILURE(fault({.path = "/reset", .kind = FaultKind::Reset}));
    // The connection is made in both cases but no usable answer comes back; the caller sees the
    // same error as for a refused connection.
    for (const char* path : {"/dropped", "/reset"}) {
        auto reply = scoped_http_call(ScopedMethod::Get, path, kBearer, {}, false, std::nullopt);
        EXPECT_FALSE(reply) << path;
        if (reply) continue;
        EXPECT_EQ(reply.error(), AuthError::ServiceUnavailable) << path;
    }
    // Nothing listens on this port.
    platform::set_env("SAVOLI_SERVICE_BASE", "https://" + services_->api_address() + ":1");
    auto refused = scoped_http_call(ScopedMethod::Get, "/x", kBearer, {}, false, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AuthError::ServiceUnavailable);
}

}  // namespace
}  // namespace native_auth
