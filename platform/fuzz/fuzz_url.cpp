// Fuzzes the URL parser: whatever parses must serialise to a text that parses
// to the same parts and serialises identically, and the parts must keep the
// invariants callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url.h"
#include "fuzz_require.h"

using fuzz::require;

namespace {

// Compares the eight parts one by one rather than as joined text, so a piece that moved from one
// part to another, say from path to query, counts as a difference.
bool same_parts(const platform::Url& a, const platform::Url& b) {
    return a.scheme() == b.scheme() && a.username() == b.username() && a.password() == b.password() &&
           a.host() == b.host() && a.port() == b.port() && a.path() == b.path() && a.query() == b.query() &&
           a.fragment() == b.fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = platform::Url::parse(text);
    // Refused input is an ordinary outcome; the checks below apply only to text the parser
    // accepts.
    if (!parsed) return 0;
    require(parsed->scheme() == "https" || parsed->scheme() == "http", "only http and https parse");
    require(!parsed->path().empty() && parsed->path().front() == '/', "the path starts with a slash");
    require(!parsed->host().empty(), "a special URL has a host");
    // Taking 80 for whatever is not https relies on the scheme check above.
    const std::uint16_t scheme_port = parsed->scheme() == "https" ? 443 : 80;
    // An absent port differs from any number and passes: https with no port or 8443 is accepted,
    // https with 443 is not.
    require(parsed->port() != scheme_port, "the scheme's default port is dropped");
    require(parsed->port_or_default() == parsed->port().value_or(scheme_port), "port_or_default falls back to the scheme's");

    const std::string once = parsed->serialize();
    auto reparsed = platform::Url::parse(once);
    // Must come before the checks below, which dereference the second result.
    require(reparsed.ok(), "a serialised URL parses");
    require(same_parts(*parsed, *reparsed), "a serialised URL parses to the same parts");
    require(reparsed->serialize() == once, "serialising is stable");
    return 0;
}
