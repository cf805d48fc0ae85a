// The HTTPS agent against the stand-in services over real TLS on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "https_agent_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace https_agent_test;

TEST(TransportError, TransientAreTimeOutsResolveConnectAndTheRetryableIoKinds) {
    using K = TransportErrorKind;
    using platform::https::IoKind;
    struct Case {
        K kind;
        IoKind io;
        bool transient;
    };
    const std::vector<Case> cases = {
        {K::TimedOut, IoKind::None, true},
        {K::ResolveFailed, IoKind::None, true},
        {K::ConnectFailed, IoKind::Other, true},
        {K::Io, IoKind::ConnectionRefused, true},
        {K::Io, IoKind::ConnectionReset, true},
        {K::Io, IoKind::HostUnreachable, true},
        {K::Io, IoKind::NetworkUnreachable, true},
        {K::Io, IoKind::ConnectionAborted, true},
        {K::Io, IoKind::NotConnected, true},
        {K::Io, IoKind::NetworkDown, true},
        {K::Io, IoKind::BrokenPipe, true},
        {K::Io, IoKind::WouldBlock, true},
        {K::Io, IoKind::TimedOut, true},
        {K::Io, IoKind::Interrupted, true},
        {K::Io, IoKind::UnexpectedEof, true},
        {K::Io, IoKind::Other, false},
        {K::Io, IoKind::None, false},
        {K::Tls, IoKind::None, false},
        {K::Protocol, IoKind::None, false},
        {K::BodyTooLarge, IoKind::None, false},
        {K::BadAddress, IoKind::None, false},
        {K::Cancelled, IoKind::None, false},
        {K::Other, IoKind::ConnectionReset, false},
    };
    for (const auto& c : cases) {
        const platform::https::TransportError e{c.kind, c.io, ""};
        EXPECT_EQ(e.transient(), c.transient) << static_cast<int>(c.kind) << "/" << static_cast<int>(c.io);
    }
}


TEST_F(HttpsAgentTest, EveryStatusReachesTheCallerWithBodyAndHeaders) {
    struct Case {
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {{200, "{\"ok\":true}"}, {404, "<html>missing</html>"}, {503, "<h1>down</h1>"}, {204, ""}};
    auto a = agent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/probe/" + std::to_string(c.status);
        fault({.path = path, .kind = FaultKind::Status, .status = c.status, .headers = {{"X-Probe", "Yes"}}, .body = c.body});
        auto reply = a.fetch(get(path), cap);
        EXPECT_TRUE(succeeded(reply));
        if (!reply) continue;
        EXPECT_EQ(reply->head.status, c.status);
        EXPECT_EQ(text(reply->body), c.body);
        EXPECT_EQ(reply->head.header("x-probe"), "Yes") << "names are lower-cased";
        EXPECT_EQ(reply->head.header("X-Probe"), std::nullopt);
        EXPECT_TRUE(reply->head.redirect_url.empty());
    }
    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    ASSERT_FALSE(counters->requests.empty());
    EXPECT_EQ(counters->requests.front().header("user-agent"), "Savoli-Test/1");
}

TEST_F(HttpsAgentTest, OneAgentReusesItsConnection) {
    fault({.path = "/again", .kind = FaultKind::Status, .status = 200, .body = "x"});
    auto before = services->counters();
    ASSERT_TRUE(succeeded(before));
    auto a = agent();
    for (int i = 0; i < 3; ++i) {
        auto reply = a.fetch(get("/again"), cap);
        ASSERT_TRUE(succeeded(reply));
    }
    auto after = services->counters();
    ASSERT_TRUE(succeeded(after));
    // One for the agent's three requests, one for this counters call.
    EXPECT_EQ(after->connections - before->connections, 2u);
}

TEST_F(HttpsAgentTest, RedirectIsHandedToTheCallerNotFollowed) {
    const std::string target = url("/elsewhere");
    fault({.path = "/moved", .kind = FaultKind::Status, .status = 302, .headers = {{"Location", target}}});
    auto a = agent();
    auto reply = a.fetch(get("/moved"), cap);
    ASSERT_TRUE(succeeded(reply));
    EXPECT_EQ(reply->head.status, 302);
    EXPECT_EQ(reply->head.redirect_url, target);
    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    EXPECT_EQ(counters->hits_of("/moved"), 1u);
    EXPECT_EQ(counters->hits_of("/elsewhere"), 0u);
}

TEST_F(HttpsAgentTest, BodyCapHoldsWithAndWithoutLengthAndWhenEncoded) {
    struct Case {
        std::size_t size;
        bool content_length;
        bool gzip;
        bool fits;
    };
    const std::vector<Case> cases = {
        {cap, true, false, true},      {cap, false, false, true},      {cap, true, true, true},
        {cap + 1, true, false, false}, {cap + 1, false, false, false}, {cap + 1, true, true, false},
        {cap + 1, false, true, false},
    };
    auto a = agent();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " length " << c.content_length << " gzip " << c.gzip);
        const std::string path = "/body/" + std::to_string(n++);
        fault({.path = path, .kind = FaultKind::Body, .size = c.size, .content_length = c.content_length, .gzip = c.gzip});
        auto reply = a.fetch(get(path), cap);
        if (c.fits) {
            EXPECT_TRUE(succeeded(reply));
            if (!reply) continue;
            EXPECT_EQ(reply->head.status, 200);
            EXPECT_EQ(text(reply->body), DevServices::pattern_body(c.size));
        } else {
            EXPECT_FALSE(reply);
            if (reply) continue;
            EXPECT_EQ(reply.error().kind, TransportErrorKind::BodyTooLarge) << reply.error().detail;
            EXPECT_FALSE(reply.error().transient());
        }
    }
    // The agent stays usable after a refused body.
    fault({.path = "/after", .kind = FaultKind::Status, .status = 200, .body = "fine"});
    auto after = a.fetch(get("/after"), cap);
    ASSERT_TRUE(succeeded(after));
    EXPECT_EQ(text(after->body), "fine");
}

TEST_F(HttpsAgentTest, ReplyPastTheOverallTimeOutIsATransientTimeOut) {
    fault({.path = "/slow", .kind = FaultKind::Delay, .delay_ms = 3000});
    auto a = agent(1s);
    auto reply = a.fetch(get("/slow"), cap);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, TransportErrorKind::TimedOut) << reply.error().detail;
    EXPECT_TRUE(reply.error().transient());
}

TEST_F(HttpsAgentTest, PostIsSentOnceWhenTheConnectionDiesWithoutReply) {
    fault({.path = "/warm", .kind = FaultKind::Status, .status = 200, .body = "x"});
    fault({.path = "/once", .kind = FaultKind::Drop});
    auto a = agent();
    // An open connection that a retry could ride on.
    ASSERT_TRUE(succeeded(a.fetch(get("/warm"), cap)));
    Request post = get("/once");
    post.method = Method::Post;
    const std::string body = "{\"request_id\":\"r-1\"}";
    post.body = std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    auto reply = a.fetch(post, cap);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().transient()) << reply.error().detail;
    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    EXPECT_EQ(counters->hits_of("/once"), 1u);
}

TEST_F(HttpsAgentTest, NetworkFailuresAreTransient) {
    fault({.path = "/drop", .kind = FaultKind::Drop});
    fault({.path = "/reset", .kind = FaultKind::Reset});
    struct Case {
        std::string url;
        TransportErrorKind kind;
    };
    const std::vector<Case> cases = {
        {url("/drop"), TransportErrorKind::Io},
        {url("/reset"), TransportErrorKind::Io},
        {"https://" + services->api_address() + ":1/closed", TransportErrorKind::ConnectFailed},
        {"https://no-such-host.invalid/", TransportErrorKind::ResolveFailed},
    };
    auto a = agent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Request r;
        r.url = c.url;
        auto reply = a.fetch(r, cap);
        EXPECT_FALSE(reply);
        if (reply) continue;
        EXPECT_EQ(reply.error().kind, c.kind) << reply.error().detail;
        EXPECT_TRUE(reply.error().transient()) << reply.error().detail;
    }
}

TEST_F(HttpsAgentTest, CertificateFromAnotherCaOrForAnotherNameIsRefusedAndNotTransient) {
    struct Case {
        const char* what;
        dev::ServedCertificate certificate;
    };
    const Case cases[] = {
        {"from the foreign CA", dev::ServedCertificate::ForeignCa},
        {"from the trusted CA for another name", dev::ServedCertificate::OtherName},
    };
    auto a = agent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto served = DevServices::start({.certificate = c.certificate});
        EXPECT_TRUE(succeeded(served));
        if (!served) continue;
        if (c.certificate == dev::ServedCertificate::OtherName) {
            EXPECT_EQ(served->ca_file(), services->ca_file()) << "signed by the CA the agent trusts";
            if (served->ca_file() != services->ca_file()) continue;
        }
        Request r;
        r.url = served->base_url() + "/native-auth/v1/session";
        auto reply = a.fetch(r, cap);
        EXPECT_FALSE(reply);
        if (reply) continue;
        EXPECT_EQ(reply.error().kind, TransportErrorKind::Tls) << reply.error().detail;
        EXPECT_FALSE(reply.error().transient());
    }
}

std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Roots given as PEM bytes are the only ones trusted; with no roots at all
// nothing is, and the system's store is never looked at.
TEST_F(HttpsAgentTest, TrustsExactlyTheRootsItIsGiven) {
    auto foreign = DevServices::start({.certificate = dev::ServedCertificate::ForeignCa});
    ASSERT_TRUE(succeeded(foreign));
    const auto own_ca = file_bytes(services->ca_file());
    const auto foreign_ca = file_bytes(foreign->ca_file());
    ASSERT_FALSE(own_ca.empty());
    ASSERT_NE(own_ca, foreign_ca);
    struct Case {
        const char* name;
        platform::https::TrustedRoots roots;
        bool trusted;
    };
    const Case cases[] = {
        {"own CA as bytes", {.pem = own_ca, .pem_file = {}}, true},
        {"another CA as bytes", {.pem = foreign_ca, .pem_file = {}}, false},
        {"bytes before a file", {.pem = foreign_ca, .pem_file = services->ca_file()}, false},
        {"own CA as a file", {.pem = {}, .pem_file = services->ca_file()}, true},
        {"no roots", {.pem = {}, .pem_file = {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = Agent::create(AgentOptions{"Savoli-Test/1", 10s, 5s, c.roots});
        EXPECT_TRUE(succeeded(made));
        if (!made) continue;
        auto reply = made->fetch(get("/native-auth/v1/session"), cap);
        EXPECT_EQ(reply.ok(), c.trusted) << (reply ? "" : reply.error().detail);
        if (!reply) {
            EXPECT_EQ(reply.error().kind, TransportErrorKind::Tls);
        }
    }
}

TEST_F(HttpsAgentTest, OnlyHttpsAddressesAreUsed) {
    auto a = agent();
    for (const std::string& address : {"http://" + services->api_address() + "/", std::string("not a url")}) {
        SCOPED_TRACE(address);
        Request r;
        r.url = address;
        auto reply = a.fetch(r, cap);
        EXPECT_FALSE(reply);
        if (reply) continue;
        EXPECT_EQ(reply.error().kind, TransportErrorKind::BadAddress) << reply.error().detail;
        EXPECT_FALSE(reply.error().transient());
    }
}

// Hands each chunk on and runs a hook after the first.
class RecordingSink final : public BodySink {
public:
    std::function<void()> after_first;
    std::vector<std::string> chunks;

    bool accept(std::span<const unsigned char> chunk) override {
        chunks.emplace_back(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        if (chunks.size() == 1 && after_first) after_first();
        return true;
    }
    std::string joined() const {
        std::string all;
        for (const auto& c : chunks) all += c;
        return all;
    }
};

TEST_F(HttpsAgentTest, StreamedChunksArriveAsSentAndInOrder) {
    auto id = services->set_fault(
        {.path = "/stream", .kind = FaultKind::Stream, .chunks = {"alpha-", "beta-", "gamma"}, .hold_after_first = true});
    ASSERT_TRUE(succeeded(id));
    RecordingSink sink;
    // The server sends the rest only once the first chunk has reached the sink.
    sink.after_first = [&] { ASSERT_TRUE(succeeded(services->release(*id))); };
    auto a = agent();
    auto reply = a.send(get("/stream"), sink);
    ASSERT_TRUE(succeeded(reply));
    EXPECT_EQ(reply->status, 200);
    ASSERT_FALSE(sink.chunks.empty());
    EXPECT_EQ(sink.chunks.front(), "alpha-");
    EXPECT_EQ(sink.joined(), "alpha-beta-gamma");
}

TEST_F(HttpsAgentTest, RaisedCancelFlagStopsATransferUnderWay) {
    auto id = services->set_fault(
        {.path = "/stream", .kind = FaultKind::Stream, .chunks = {"first", "second"}, .hold_after_first = true});
    ASSERT_TRUE(succeeded(id));
    platform::CancelFlag cancel;
    RecordingSink sink;
    sink.after_first = [&] { cancel.raise(); };
    auto a = agent();
    auto reply = a.send(get("/stream"), sink, &cancel);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, TransportErrorKind::Cancelled) << reply.error().detail;
    EXPECT_FALSE(reply.error().transient());
    EXPECT_EQ(sink.joined(), "first");
}

TEST_F(HttpsAgentTest, FlagRaisedBeforehandSendsNothing) {
    platform::CancelFlag cancel;
    cancel.raise();
    auto a = agent();
    auto reply = a.fetch(get("/never"), cap, &cancel);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, TransportErrorKind::Cancelled);
    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    EXPECT_EQ(counters->hits_of("/never"), 0u);
}

TEST_F(HttpsAgentTest, SinkThatRefusesEndsWithCancelled) {
    fault({.path = "/big", .kind = FaultKind::Body, .size = 1000});
    struct Refusing final : BodySink {
        bool accept(std::span<const unsigned char>) override { return false; }
    } sink;
    auto a = agent();
    auto reply = a.send(get("/big"), sink);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, TransportErrorKind::Cancelled);
}

TEST_F(HttpsAgentTest, PostBodyAndHeadersReachTheServerByteForByte) {
    const std::string body = std::string("{\"b\":\"\xE0\xB8\xAA\\u0000\",\"a\":1}") + std::string(1, '\0') + "\r\n";
    platform::SecretBuffer token(std::string_view("sa.bearer-token-0123456789"));
    Request r;
    r.method = Method::Post;
    r.url = url("/native-auth/v1/echo");
    r.headers = {{"content-type", "application/json"}};
    r.body = bytes_of(body);
    r.bearer = &token;
    auto a = agent();
    auto reply = a.fetch(r, cap);
    ASSERT_TRUE(succeeded(reply));
    EXPECT_EQ(reply->head.status, 404);

    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    const auto seen = counters->requests_to("/native-auth/v1/echo");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer sa.bearer-token-0123456789");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("expect"), std::nullopt);
    EXPECT_EQ(seen[0].header("accept-encoding"), "gzip");
}

// One agent, one handle: each request's choice holds for it alone.
TEST_F(HttpsAgentTest, AcceptEncodingIsSentOnlyWhenTheRequestAsksForIt) {
    struct Case {
        std::string path;
        AcceptEncoding encoding;
        std::optional<std::string> header;
    };
    const std::vector<Case> cases = {
        {"/encoding/1", AcceptEncoding::NotSent, std::nullopt},
        {"/encoding/2", AcceptEncoding::Gzip, "gzip"},
        {"/encoding/3", AcceptEncoding::NotSent, std::nullopt},
    };
    auto a = agent();
    for (const auto& c : cases) {
        Request r = get(c.path);
        r.accept_encoding = c.encoding;
        auto reply = a.fetch(r, cap);
        EXPECT_TRUE(succeeded(reply));
    }
    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto seen = counters->requests_to(c.path);
        EXPECT_EQ(seen.size(), 1u);
        if (seen.size() != 1u) continue;
        EXPECT_EQ(seen[0].header("accept-encoding"), c.header);
    }
}

TEST_F(HttpsAgentTest, HeaderWithLineBreakIsRefusedUnsent) {
    Request r = get("/injected");
    r.headers = {{"x-a", "b\r\nx-evil: 1"}};
    auto a = agent();
    auto reply = a.fetch(r, cap);
    ASSERT_FALSE(reply);
    auto counters = services->counters();
    ASSERT_TRUE(succeeded(counters));
    EXPECT_EQ(counters->hits_of("/injected"), 0u);
}

TEST_F(HttpsAgentTest, ByteRangesAskForPartsOfTheBody) {
    fault({.path = "/file", .kind = FaultKind::Body, .size = 1000});
    struct Case {
        ByteRange range;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{100, 199}, DevServices::pattern_body(100, 100)},
        {{990, std::nullopt}, DevServices::pattern_body(10, 990)},
    };
    auto a = agent();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        Request r = get("/file");
        r.range = c.range;
        auto reply = a.fetch(r, cap);
        EXPECT_TRUE(succeeded(reply));
        if (!reply) continue;
        EXPECT_EQ(reply->head.status, 206);
        EXPECT_EQ(text(reply->body), c.expected);
    }
}

}  // namespace
