// Absolute URLs of the schemes "https" and "http", parsed and serialised as
// the WHATWG URL Standard does, and its application/x-www-form-urlencoded
// query decoder.
//
// Left out on purpose: every other scheme, relative references (there is no
// base URL), and IDNA. An ASCII domain is lower-cased; a host that holds
// non-ASCII text (also after percent-decoding) or a label starting "xn--"
// is refused with "Invalid host", since it cannot be checked without IDNA.
//
// Error texts: "Invalid URL" (no scheme, bad characters, not valid UTF-8,
// missing host), "Unsupported URL scheme", "Invalid host", "Invalid port".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

class Url {
public:
    // Leading and trailing C0 controls and spaces are trimmed, tabs and line
    // breaks anywhere are dropped, as the standard's parser does.
    static Result<Url> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }      // "https" or "http"
    const std::string& username() const { return username_; }  // percent-encoded
    const std::string& password() const { return password_; }
    // Whether the authority held an "@": RFC 3986 counts an empty user
    // information ("https://@h/", "https://:@h/") as present, though the
    // standard's serialisation drops it.
    bool has_userinfo() const { return has_userinfo_; }
    const std::string& host() const { return host_; }           // serialised; IPv6 in brackets
    // Absent when none was given or it was the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    std::uint16_t port_or_default() const;
    // The host with ":" and the port when one is given, as the standard's
    // host attribute gives it.
    std::string host_port() const;
    const std::string& path() const { return path_; }           // always starts with "/"
    // Without "?" / "#"; absent differs from present and empty.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The href: the standard's serialisation of the whole URL.
    std::string serialize() const;

private:
    Url() = default;
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    bool has_userinfo_ = false;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Name/value pairs of a query (without its "?"): split at "&", empty pieces
// skipped, "+" read as a space, percent escapes decoded (invalid ones kept as
// they are), bytes that do not form UTF-8 replaced with U+FFFD. Order and
// repeated names are kept.
std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view query);

}  // namespace platform
