#include "native_auth/auth_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>

#include "dev_services.h"
#include "freed_memory.h"
#include "local_app_data.h"
#include "platform/environment.h"
#include "result_checks.h"
#include "settings/settings.h"

namespace native_auth {
namespace {

AuthResponse response(std::uint16_t status, std::string_view body) {
    return AuthResponse{.status = status, .body = SecretText(body)};
}

TEST(MapAuthHttpError, StatusAndErrorMember) {
    struct Case { std::uint16_t status; const char* body; AuthError expected; };
    const Case cases[] = {
        {400, R"({"error":"expired_token"})", AuthError::Expired},
        {400, R"({"error":"authorization_pending"})", AuthError::Pending},
        {400, R"({"error":"Authorization_pending"})", AuthError::InvalidResponse},
        {400, R"({"error":"expired_token "})", AuthError::InvalidResponse},
        {400, R"({"error":7})", AuthError::InvalidResponse},
        {400, R"(["expired_token"])", AuthError::InvalidResponse},
        {400, "", AuthError::InvalidResponse},
        {401, "", AuthError::AccessDenied},
        {403, "<html>no</html>", AuthError::AccessDenied},
        {403, R"({"error":"slow_down"})", AuthError::AccessDenied},
        {429, "", AuthError::InvalidResponse},
        {429, R"({"error":"slow_down"})", AuthError::SlowDown},
        {429, R"({"error":"slow_down","retry_after":30})", AuthError::SlowDown},
        {429, R"({"error":"expired_token"})", AuthError::InvalidResponse},
        {500, "", AuthError::ServiceUnavailable},
        {503, "<html>maintenance</html>", AuthError::ServiceUnavailable},
        {599, R"({"error":"expired_token"})", AuthError::ServiceUnavailable},
        {404, "<html>not found</html>", AuthError::InvalidResponse},
        {200, R"({"error":"expired_token"})", AuthError::InvalidResponse},
        {418, "", AuthError::InvalidResponse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_auth_http_error(response(c.status, c.body)), c.expected) << c.status << " " << c.body;
}

TEST(TransientTransportError, MapsRetryableFailuresToServiceUnavailable) {
    using platform::https::IoKind;
    using platform::https::TransportError;
    using platform::https::TransportErrorKind;
    struct Case { TransportErrorKind kind; IoKind io; AuthError expected; };
    const Case cases[] = {
        {TransportErrorKind::TimedOut, IoKind::None, AuthError::ServiceUnavailable},
        {TransportErrorKind::ResolveFailed, IoKind::None, AuthError::ServiceUnavailable},
        {TransportErrorKind::ConnectFailed, IoKind::None, AuthError::ServiceUnavailable},
        {TransportErrorKind::Io, IoKind::ConnectionReset, AuthError::ServiceUnavailable},
        {TransportErrorKind::Io, IoKind::UnexpectedEof, AuthError::ServiceUnavailable},
        {TransportErrorKind::Io, IoKind::BrokenPipe, AuthError::ServiceUnavailable},
        {TransportErrorKind::Io, IoKind::Other, AuthError::InvalidResponse},
        {TransportErrorKind::Tls, IoKind::None, AuthError::InvalidResponse},
        {TransportErrorKind::Protocol, IoKind::None, AuthError::InvalidResponse},
        {TransportErrorKind::BodyTooLarge, IoKind::None, AuthError::InvalidResponse},
        {TransportErrorKind::BadAddress, IoKind::None, AuthError::InvalidResponse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_transient_transport_error(TransportError{c.kind, c.io, {}}), c.expected)
            << static_cast<int>(c.kind) << "/" << static_cast<int>(c.io);
}

TEST(BuildAuthRequest, MembersGoOutSortedAndCompact) {
    platform::json::SortedObject members;
    members.add("grant_type", "device_code").add("device_code", "dc-1").add("code_verifier", "v\"1");
    auto request = build_auth_request(AuthEndpoint::Token, members);
    ASSERT_TRUE(succeeded(request));
    ASSERT_TRUE(request->body.has_value());
    EXPECT_EQ(request->body->view(), R"({"code_verifier":"v\"1","device_code":"dc-1","grant_type":"device_code"})");
    EXPECT_FALSE(request->bearer.has_value());
    EXPECT_EQ(build_auth_request(AuthEndpoint::Session, members).error(), AuthError::InvalidRequest);
}

TEST(CollectQueryPairs, DecodesFormPairsInOrder) {
    const auto pairs = collect_query_pairs("code=AB12-CD34&x=a+b&x=%41");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"code", "AB12-CD34"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"x", "a b"}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"x", "A"}));
    EXPECT_TRUE(collect_query_pairs("").empty());
}

TEST(AuthClientClock, StartsAtZeroAndNeverGoesNegative) {
    AuthClient client = new_auth_client();
    EXPECT_EQ(client.now_secs(), 0u);
    EXPECT_EQ(client.generation, 0u);
    EXPECT_FALSE(client.cancel.raised());
    EXPECT_FALSE(client.refresh_cache.has_value());
    EXPECT_FALSE(client.pending.has_value());
    EXPECT_FALSE(client.next_poll_at.has_value());
    EXPECT_EQ(client.agent.options().user_agent, "Savoli-Native-Auth/1");
    EXPECT_EQ(client.agent.options().overall_timeout, std::chrono::seconds(30));
    EXPECT_EQ(client.agent.options().connect_timeout, std::chrono::seconds(5));
    client.created = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(client.now_secs(), 0u);
    client.created = std::chrono::steady_clock::now() - std::chrono::seconds(75);
    EXPECT_EQ(client.now_secs(), 75u);
}

// Requests against the stand-in service over real HTTPS.
class CallAuthServiceTest : public native_auth_test::ServiceTest {
protected:
    AuthRequest post(AuthEndpoint endpoint, std::string_view body) {
        return AuthRequest{.body = SecretText(body), .bearer = std::nullopt, .endpoint = endpoint};
    }

    AuthClient client_ = new_auth_client();
};

TEST_F(CallAuthServiceTest, PostCarriesJsonBodyAndHeadersAndIsWipedAfter) {
    fault({.path = "/native-auth/v1/revoke", .kind = dev::FaultKind::Status, .status = 204});
    AuthRequest request = post(AuthEndpoint::Revoke, R"({"refresh_token":"sr.abc"})");
    auto reply = call_auth_service(client_.agent, std::move(request));
    ASSERT_TRUE(succeeded(reply));
    EXPECT_EQ(reply->status, 204);
    EXPECT_FALSE(request.body.has_value());
    EXPECT_FALSE(request.bearer.has_value());

    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    const auto sent = counters->requests_to("/native-auth/v1/revoke");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, R"({"refresh_token":"sr.abc"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("user-agent"), "Savoli-Native-Auth/1");
    EXPECT_FALSE(sent[0].header("authorization").has_value());
}

TEST_F(CallAuthServiceTest, SessionIsGetWithBearer) {
    fault({.path = "/native-auth/v1/session", .kind = dev::FaultKind::Status, .status = 200, .body = "{}"});
    AuthRequest request{.body = std::nullopt, .bearer = SecretText("sa.0123456789abcdefgh"),
                        .endpoint = AuthEndpoint::Session};
    auto reply = call_auth_service(client_.agent, std::move(request));
    ASSERT_TRUE(succeeded(reply));
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body.view(), "{}");
    EXPECT_FALSE(request.bearer.has_value());
    auto counters = services_->counters();
    ASSERT_TRUE(succeeded(counters));
    const auto sent = counters->requests_to("/native-auth/v1/session");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer sa.0123456789abcdefgh");
    EXPECT_TRUE(sent[0].body.empty());
}

TEST_F(CallAuthServiceTest, MissingBodyOrBearerSendsNothing) {
    AuthRequest no_bearer{.body = std::nullopt, .bearer = std::nullopt, .endpoint = AuthEndpoint::Session};
    EXPECT_EQ(call_auth_service(client_.agent, std::move(no_bearer)).error(), AuthError::InvalidRequest);
    AuthRequest no_body{.body = std::nullopt, .bearer = SecretText("sa.0123456789abcdefgh"),
                        .endpoint = AuthEndpoint::Start};
    EXPECT_EQ(call_auth_service(client_.agent, std::move(no_body)).error(), AuthError::InvalidRequest);
    EXPECT_FALSE(no_body.bearer.has_value());
    EXPECT_EQ(hits("/native-auth/v1/session"), 0u);
    EXPECT_EQ(hits("/native-auth/v1/start"), 0u);
}

// The secrets of a request are zeroed before their buffers are freed, on
// every path: no block handed back during the call still holds them.
TEST_F(CallAuthServiceTest, NoUnzeroedCopyOfTheRequestSecretsIsFreed) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    // The secret part of both the body and the bearer.
    static constexpr std::string_view kMarker = "Q7uniqueSecretMarkerZ9";
    static constexpr std::string_view kBody = R"({"refresh_token":"sr.Q7uniqueSecretMarkerZ9"})";
    static constexpr std::string_view kBearer = "sa.Q7uniqueSecretMarkerZ9";
    const std::string refused = "https://" + services_->api_address() + ":1";
    struct Case {
        const char* name;
        AuthEndpoint endpoint;
        bool body;
        bool bearer;
        const std::string* base;  // null: the stand-in
    };
    const Case cases[] = {
        {"start answered", AuthEndpoint::Start, true, false, nullptr},
        {"poll answered", AuthEndpoint::Poll, true, false, nullptr},
        {"token answered", AuthEndpoint::Token, true, false, nullptr},
        {"POST answered", AuthEndpoint::Revoke, true, false, nullptr},
        {"POST with bearer answered", AuthEndpoint::Revoke, true, true, nullptr},
        {"session answered", AuthEndpoint::Session, false, true, nullptr},
        {"session refused connection", AuthEndpoint::Session, false, true, &refused},
        {"POST refused connection", AuthEndpoint::Poll, true, true, &refused},
        {"POST without body", AuthEndpoint::Start, false, true, nullptr},
    };
    const std::string stand_in = services_->base_url();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::set_env("SAVOLI_SERVICE_BASE", c.base ? *c.base : stand_in);
        std::size_t leaked = 0;
        std::size_t freed = 0;
        {
            native_auth_test::FreedMemoryWatch watch(kMarker);
            AuthRequest request{.body = std::nullopt, .bearer = std::nullopt, .endpoint = c.endpoint};
            if (c.body) request.body = SecretText(kBody);
            if (c.bearer) request.bearer = SecretText(kBearer);
            (void)call_auth_service(client_.agent, std::move(request));
            EXPECT_FALSE(request.body.has_value());
            EXPECT_FALSE(request.bearer.has_value());
            leaked = watch.blocks_with_marker();
            freed = watch.blocks_freed();
        }
        // Both the hub's own buffers and the libraries' copies (curl's header
        // list and request buffer, OpenSSL's record buffers).
        EXPECT_EQ(leaked, 0u);
        EXPECT_GT(freed, 0u);
    }
    platform::set_env("SAVOLI_SERVICE_BASE", stand_in);

    // The watch does see a copy that is freed without being zeroed, at either level.
    native_auth_test::FreedMemoryWatch watch(kMarker);
    { const std::string copy(kBearer); }
    EXPECT_EQ(watch.blocks_with_marker(), 1u);
    EXPECT_EQ(watch.c_blocks_with_marker(), 0u);
    // Through a volatile pointer, which the compiler cannot pair away.
    char* volatile block = static_cast<char*>(std::malloc(kBearer.size()));
    std::memcpy(block, kBearer.data(), kBearer.size());
    std::free(block);
    EXPECT_EQ(watch.c_blocks_with_marker(), 1u);
}

TEST_F(CallAuthServiceTest, BodyCapIsExactly16384Bytes) {
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "chunked");
        ASSERT_TRUE(succeeded(services_->clear_faults()));
        fault({.path = "/native-auth/v1/poll", .kind = dev::FaultKind::Body, .status = 200, .size = 16'384,
               .content_length = announced, .once = true});
        auto at_cap = call_auth_service(client_.agent, post(AuthEndpoint::Poll, "{}"));
        EXPECT_TRUE(succeeded(at_cap));
        if (!at_cap) continue;
        EXPECT_EQ(at_cap->body.size(), 16'384u);
        EXPECT_EQ(at_cap->body.view(), dev::DevServices::pattern_body(16'384));

        fault({.path = "/native-auth/v1/poll", .kind = dev::FaultKind::Body, .status = 200, .size = 16'385,
               .content_length = announced, .once = true});
        auto over = call_auth_service(client_.agent, post(AuthEndpoint::Poll, "{}"));
        EXPECT_FALSE(over);
        if (over) continue;
        EXPECT_EQ(over.error(), AuthError::InvalidResponse);
    }
}

TEST_F(CallAuthServiceTest, RedirectIsRefusedAndNotFollowed) {
    fault({.path = "/native-auth/v1/start", .kind = dev::FaultKind::Status, .status = 302,
           .headers = {{"Location", services_->base_url() + "/native-auth/v1/elsewhere"}}});
    auto reply = call_auth_service(client_.agent, post(AuthEndpoint::Start, "{}"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AuthError::InvalidResponse);
    EXPECT_EQ(hits("/native-auth/v1/elsewhere"), 0u);
}

TEST_F(CallAuthServiceTest, OtherStatusesReachTheCaller) {
    fault({.path = "/native-auth/v1/start", .kind = dev::FaultKind::Status, .status = 404,
           .body = "<html>missing</html>"});
    auto reply = call_auth_service(client_.agent, post(AuthEndpoint::Start, "{}"));
    ASSERT_TRUE(succeeded(reply));
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(map_auth_http_error(*reply), AuthError::InvalidResponse);
}

TEST_F(CallAuthServiceTest, TransportFailuresAreClassified) {
    // A short time-out keeps the test fast; the production agent waits 30 s.
    auto quick = platform::https::Agent::create({"Savoli-Native-Auth/1", std::chrono::milliseconds(800),
                                                 std::chrono::milliseconds(800), settings::trusted_roots()});
    ASSERT_TRUE(succeeded(quick));
    fault({.path = "/native-auth/v1/poll", .kind = dev::FaultKind::Delay, .delay_ms = 3000, .once = true});
    EXPECT_EQ(call_auth_service(*quick, post(AuthEndpoint::Poll, "{}")).error(), AuthError::ServiceUnavailable);

    fault({.path = "/native-auth/v1/poll", .kind = dev::FaultKind::Drop, .once = true});
    EXPECT_EQ(call_auth_service(client_.agent, post(AuthEndpoint::Poll, "{}")).error(),
              AuthError::ServiceUnavailable);

    // Nothing listens on this port.
    platform::set_env("SAVOLI_SERVICE_BASE", "https://" + services_->api_address() + ":1");
    EXPECT_EQ(call_auth_service(client_.agent, post(AuthEndpoint::Poll, "{}")).error(),
              AuthError::ServiceUnavailable);
    platform::set_env("SAVOLI_SERVICE_BASE", "https://host.invalid");
    EXPECT_EQ(call_auth_service(client_.agent, post(AuthEndpoint::Poll, "{}")).error(),
              AuthError::ServiceUnavailable);
}

TEST(CallAuthServiceForeignCa, CertificateFromAnotherCaIsRefused) {
    auto started = dev::DevServices::start({.certificate = dev::ServedCertificate::ForeignCa});
    ASSERT_TRUE(succeeded(started));
    started->apply_to_environment();
    // The hub trusts only the build's own test CA, not the one that signed this certificate.
    platform::unset_env("SAVOLI_CA_FILE");
    AuthClient client = new_auth_client();
    auto reply = call_auth_service(
        client.agent, AuthRequest{.body = SecretText("{}"), .bearer = std::nullopt, .endpoint = AuthEndpoint::Start});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AuthError::InvalidResponse);
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The production build trusts the built-in public web roots alone: the
// ca-certificates package's set, without what this machine added locally.
TEST(PublicWebRoots, AreThePackagesSetAndRefuseTheStandInsCertificate) {
    const auto roots = settings::public_web_roots();
    const std::string_view text(reinterpret_cast<const char*>(roots.data()), roots.size());
    std::size_t certificates = 0;
    for (auto at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++certificates;
    EXPECT_GT(certificates, 100u);
    const std::string isrg = file_text("/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt");
    ASSERT_FALSE(isrg.empty());
    EXPECT_NE(text.find(isrg), std::string_view::npos);
    std::error_code ignored;
    for (const auto& local : std::filesystem::directory_iterator("/usr/local/share/ca-certificates", ignored)) {
        const std::string added = file_text(local.path());
        if (added.empty()) continue;
        EXPECT_EQ(text.find(added), std::string_view::npos) << local.path();
    }

    auto started = dev::DevServices::start();
    ASSERT_TRUE(succeeded(started));
    EXPECT_EQ(text.find(file_text(started->ca_file())), std::string_view::npos);
    auto agent = platform::https::Agent::create(
        {"Savoli-Native-Auth/1", kAuthOverallTimeout, kAuthConnectTimeout, {.pem = roots, .pem_file = {}}});
    ASSERT_TRUE(succeeded(agent));
    platform::https::Request request;
    request.url = started->base_url() + "/native-auth/v1/session";
    auto reply = agent->fetch(request, 16'384);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, platform::https::TransportErrorKind::Tls);
    // Refused as an unknown issuer: the set itself loaded.
    EXPECT_NE(reply.error().detail.find("certificate problem"), std::string::npos) << reply.error().detail;
}

}  // namespace
}  // namespace native_auth
