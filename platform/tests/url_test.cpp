#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>

#include "result_checks.h"

namespace {

using platform::Url;

// Cases after the URL Standard's own test data, for the schemes parsed here.
TEST(UrlParse, SerialisesAsTheStandardDoes) {
    struct Case { std::string input; std::string href; };
    const Case cases[] = {
        // Trimming and tab/newline removal.
        {"http://example\t.\norg", "http://example.org/"},
        {std::string(1, '\0') + "\x1b\x04\x12 http://example.com/\x1f \r ", "http://example.com/"},
        {"h\tt\nt\rp://h\to\ns\rt:9\t0\n00/\tp\na\rt\th?q\tu\ne\rr\ty#f\tr\na\rg", "http://host:9000/path?query#frag"},
        // Scheme and slashes.
        {"HTTP://EXAMPLE.COM/PATH", "http://example.com/PATH"},
        {"http:/example.com/", "http://example.com/"},
        {"http:example.com/", "http://example.com/"},
        {"https:\\\\\\www.google.com\\foo", "https://www.google.com/foo"},
        {"http:\\\\www.google.com\\foo", "http://www.google.com/foo"},
        {"https://example.com", "https://example.com/"},
        // User info.
        {"http://user:pass@foo:21/bar;par?b#c", "http://user:pass@foo:21/bar;par?b#c"},
        {"https://test:@test", "https://test@test/"},
        {"https://:@test", "https://test/"},
        {"http://::@c@d:2", "http://:%3A%40c@d:2/"},
        {"http://&a:foo(b]c@d:2/", "http://&a:foo(b%5Dc@d:2/"},
        {"http://foo.com:b@d/", "http://foo.com:b@d/"},
        {"http://@www.example.com", "http://www.example.com/"},
        {"http://www.@pple.com", "http://www.@pple.com/"},
        {"http://a b:c d@h/", "http://a%20b:c%20d@h/"},
        // Ports.
        {"http://f:00000000000000/c", "http://f:0/c"},
        {"http://f:00000000000000000000080/c", "http://f/c"},
        {"http://f:/c", "http://f/c"},
        {"http://f:65535/c", "http://f:65535/c"},
        {"https://example.com:443/", "https://example.com/"},
        {"http://example.com:80", "http://example.com/"},
        {"https://example.com:80/", "https://example.com:80/"},
        {"http://example.com:443/", "http://example.com:443/"},
        // Domains.
        {"http://GOO.com", "http://goo.com/"},
        {"http://ex%41mple.com/", "http://example.com/"},
        {"http://09.com", "http://09.com/"},
        {"http://foo.0xg/", "http://foo.0xg/"},
        {"http://example.com./", "http://example.com./"},
        // IPv4, with the number rules.
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://192.0x00A80001", "http://192.168.0.1/"},
        {"http://0300.0250.0000.0001", "http://192.168.0.1/"},
        {"http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/"},
        {"http://4294967295/", "http://255.255.255.255/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://1.2.3.4./", "http://1.2.3.4/"},
        {"http://0x.0x.0/", "http://0.0.0.0/"},
        {"http://0xffffffff/", "http://255.255.255.255/"},
        // IPv6, with compression.
        {"http://[1:0::]", "http://[1::]/"},
        {"http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/"},
        {"http://[::127.0.0.1]", "http://[::7f00:1]/"},
        {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
        {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
        {"http://[2001:0DB8:0000:0000:0001:0000:0000:0001]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[::]/", "http://[::]/"},
        {"http://[0:0:1::]/", "http://[0:0:1::]/"},
        {"https://[::1]:443/", "https://[::1]/"},
        // Paths: dot segments, %2e forms, backslashes, percent-encoding.
        {"http://example.com/foo/../bar", "http://example.com/bar"},
        {"http://example.com/foo/./bar", "http://example.com/foo/bar"},
        {"http://example.com/foo/..", "http://example.com/"},
        {"http://example.com/foo/.", "http://example.com/foo/"},
        {"http://example.com/foo/%2e", "http://example.com/foo/"},
        {"http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2"},
        {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar"},
        {"http://example.com/foo/%2E%2e", "http://example.com/"},
        {"http://example.com////../..", "http://example.com//"},
        {"http://example.com/foo/bar//../..", "http://example.com/foo/"},
        {"http://example.com/foo/bar//..", "http://example.com/foo/bar/"},
        {"http://example.com/../../x", "http://example.com/x"},
        {"http://example.com\\foo\\..\\bar", "http://example.com/bar"},
        {"http://www/foo%2Ehtml", "http://www/foo%2Ehtml"},
        {"http://example.com/foo\t\xC2\x91%91", "http://example.com/foo%C2%91%91"},
        {"http://example.com/\"quotes\"", "http://example.com/%22quotes%22"},
        {"http://example.com/ab{c}d^e`f<g>h", "http://example.com/ab%7Bc%7Dd%5Ee%60f%3Cg%3Eh"},
        {"http://example.com/(%28:%3A%29)", "http://example.com/(%28:%3A%29)"},
        {"https://x/\x7f\xE0\xB8\x81", "https://x/%7F%E0%B8%81"},
        {std::string("https://x/\0y", 12), "https://x/%00y"},
        {"http://f:21/ b ? d # e ", "http://f:21/%20b%20?%20d%20#%20e"},
        // Query and fragment.
        {"http://example.com/?'\"<>`{}", "http://example.com/?%27%22%3C%3E`{}"},
        {"http://example.com/#'\"<>`{}", "http://example.com/#'%22%3C%3E%60{}"},
        {"http://example.com/?a=b&c=d#", "http://example.com/?a=b&c=d#"},
        {"http://example.com?", "http://example.com/?"},
        {"https://h/a?b?c#d#e", "https://h/a?b?c#d#e"},
        {"https://h/?\xE0\xB8\x81#\xE0\xB8\x81", "https://h/?%E0%B8%81#%E0%B8%81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        EXPECT_TRUE(succeeded(url)) << c.input;
        if (!url) continue;
        EXPECT_EQ(url->serialize(), c.href) << c.input;
        // A serialised URL parses to itself.
        auto again = Url::parse(url->serialize());
        EXPECT_TRUE(succeeded(again)) << c.href;
        if (!again) continue;
        EXPECT_EQ(again->serialize(), c.href);
    }
}

TEST(UrlParse, RefusesWithAFixedText) {
    struct Case { std::string input; std::string error; };
    const std::string url = "Invalid URL";
    const std::string scheme = "Unsupported URL scheme";
    const std::string host = "Invalid host";
    const std::string port = "Invalid port";
    const Case cases[] = {
        {"", url},
        {"   ", url},
        {"//example.com/", url},
        {"/path", url},
        {"example.com", url},
        {"1http://x/", url},
        {"http", url},
        {"http:", url},
        {"https://", url},
        {"http://?", url},
        {"http://#", url},
        {"http://a:b@/www.example.com", url},
        {"http://@/www.example.com", url},
        {"http:@:www.example.com", url},
        {"http://user@", url},
        {"https://x/\xFF", url},  // not UTF-8
        {"ftp://example.com/", scheme},
        {"file:///etc/passwd", scheme},
        {"javascript:alert(1)", scheme},
        {"mailto:a@b", scheme},
        {"ws://x/", scheme},
        {"http://f:b/c", port},
        {"http://f: /c", port},
        {"http://f:999999/c", port},
        {"http://f:65536/c", port},
        {"http://f:18446744073709551617/c", port},
        {"http://[1::2::3]/", host},
        {"http://[::1.2.3.]/", host},
        {"http://[::1.2.]/", host},
        {"http://[::1.2.3.4x]/", host},
        {"http://[0:1:2:3:4:5:6:7:8]/", host},
        {"http://[1:2:3:4:5:6:7]/", host},
        {"http://[::01.2.3.4]/", host},
        {"http://[::256.2.3.4]/", host},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", host},
        {"http://[:1]/", host},
        {"http://[1:]/", host},
        {"http://[www.google.com]/", host},
        {"http://[::1/", host},
        {"http://4294967296/", host},
        {"http://0xffffffff1/", host},
        {"http://10000000000/", host},
        {"http://256.256.256.256/", host},
        {"http://1.2.3.4.5/", host},
        {"http://foo.09/", host},
        {"http://foo.0x4/", host},
        {"http://1.2.3.08/", host},
        {"http://0..0x300/", host},
        {"http://%25/", host},
        {"http://hello%00/", host},
        {"http://a<b/", host},
        {"http://a^b/", host},
        {"http://a|b/", host},
        {"http://a%20b/", host},
        {"http://a%2fb/", host},
        {"http://%/", host},
        {"http://%C3%A9.com/", host},           // non-ASCII after decoding: no IDNA here
        {"http://\xC3\xA9xample.com/", host},
        {"http://%ff.com/", host},
        {"http://xn--nxasmq6b.com/", host},
        {"http://.xn--a/", host},
    };
    for (const auto& c : cases) {
        auto parsed = Url::parse(c.input);
        EXPECT_FALSE(parsed.ok()) << c.input << " gave " << parsed->serialize();
        if (parsed.ok()) continue;
        EXPECT_EQ(parsed.error().message, c.error) << c.input;
    }
}

TEST(UrlParse, ExposesComponents) {
    auto url = Url::parse("HTTPS://Us%65r:p%40ss@SignIn.Example.COM:8443/native-auth/approve?code=ABCD-EFGH#top");
    ASSERT_TRUE(succeeded(url));
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "Us%65r");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->host(), "signin.example.com");
    EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url->port_or_default(), 8443);
    EXPECT_EQ(url->host_port(), "signin.example.com:8443");
    EXPECT_EQ(url->path(), "/native-auth/approve");
    EXPECT_EQ(url->query(), std::optional<std::string>("code=ABCD-EFGH"));
    EXPECT_EQ(url->fragment(), std::optional<std::string>("top"));

    auto plain = Url::parse("https://drive.example:443/s/abc");
    ASSERT_TRUE(succeeded(plain));
    EXPECT_EQ(plain->port(), std::nullopt);
    EXPECT_EQ(plain->port_or_default(), 443);
    EXPECT_EQ(plain->host_port(), "drive.example");
    EXPECT_EQ(Url::parse("https://[::1]:9443/")->host_port(), "[::1]:9443");
    EXPECT_EQ(plain->username(), "");
    EXPECT_EQ(plain->password(), "");
    EXPECT_EQ(plain->query(), std::nullopt);
    EXPECT_EQ(plain->fragment(), std::nullopt);
    EXPECT_EQ(Url::parse("http://h")->port_or_default(), 80);

    // Present but empty is not absent.
    auto empty = Url::parse("https://h/p?#");
    ASSERT_TRUE(succeeded(empty));
    EXPECT_EQ(empty->query(), std::optional<std::string>(""));
    EXPECT_EQ(empty->fragment(), std::optional<std::string>(""));
    EXPECT_EQ(Url::parse("http://[::1]:8080/")->host(), "[::1]");
    EXPECT_EQ(Url::parse("http://0x7f.1/")->host(), "127.0.0.1");

    // User information: present even when empty.
    const std::pair<const char*, bool> userinfo[] = {
        {"https://h/", false},      {"https://@h/", true},          {"https://:@h/", true},
        {"https://u@h/", true},     {"https://:p@h/", true},        {"https://h/a@b", false},
        {"https://h/?a@b", false},  {"https://h/#@x", false},       {"https://h:443/", false},
    };
    for (const auto& [text, present] : userinfo) {
        auto parsed = Url::parse(text);
        EXPECT_TRUE(succeeded(parsed)) << text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->has_userinfo(), present) << text;
    }
}

TEST(FormUrlencoded, DecodesPairsAsTheStandardDoes) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case { std::string query; Pairs pairs; };
    const Case cases[] = {
        {"", {}},
        {"&&&", {}},
        {"code=ABCD-EFGH", {{"code", "ABCD-EFGH"}}},
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"a=1&a=2&a=1", {{"a", "1"}, {"a", "2"}, {"a", "1"}}},
        {"&a&=b&", {{"a", ""}, {"", "b"}}},
        {"a==b=", {{"a", "=b="}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"%2B=%26%3d", {{"+", "&="}}},
        {"a=%zz&b=%4&c=%", {{"a", "%zz"}, {"b", "%4"}, {"c", "%"}}},
        {"x=%E0%B8%81%e0%b8%82", {{"x", "\xE0\xB8\x81\xE0\xB8\x82"}}},
        {"x=\xE0\xB8\x81", {{"x", "\xE0\xB8\x81"}}},
        {"x=%FF", {{"x", "\xEF\xBF\xBD"}}},
        {"x=%E0%B8", {{"x", "\xEF\xBF\xBD"}}},                 // one replacement per broken sequence
        {"x=%C3%28", {{"x", "\xEF\xBF\xBD("}}},
        {"x=%ED%A0%80", {{"x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},  // encoded surrogate
        {"x=%00", {{"x", std::string("\0", 1)}}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::form_urlencoded_pairs(c.query), c.pairs) << c.query;
}

}  // namespace
