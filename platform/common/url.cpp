// The URL Standard's basic URL parser, reduced to absolute URLs of the two
// special schemes the hub reads. The input is checked to be UTF-8 first, so
// the state machine can work on bytes: every byte of a non-ASCII character is
// in every percent-encode set, which makes byte-wise encoding equal to the
// standard's code-point-wise encoding.
#include "platform/url.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// A missing scheme or an empty host is reported with this text; a host that was given but does not
// parse gets kInvalidHost.
constexpr const char* kInvalidUrl = "Invalid URL";
constexpr const char* kUnsupportedScheme = "Unsupported URL scheme";
constexpr const char* kInvalidHost = "Invalid host";
constexpr const char* kInvalidPort = "Invalid port";

// Lies outside 0 to 255, so no input byte can equal it. The at() functions cast each byte to
// unsigned char to keep that true, since a plain char of 0xFF may be -1.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// ---------------------------------------------------------------------------
// Percent-encoding

enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo };

bool in_query_set(unsigned char c) { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool in_path_set(unsigned char c) {
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

// '%' is in none of the sets, so escapes already in the input pass through unchanged and are not
// encoded twice.
bool must_encode(unsigned char c, EncodeSet set) {
    // Covers the bytes of non-ASCII characters too: U+00E9 arrives as C3 A9 and comes out as
    // "%C3%A9".
    if (c < 0x20 || c > 0x7E) return true;  // the C0 control percent-encode set
    switch (set) {
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::SpecialQuery: return in_query_set(c) || c == '\'';
        case EncodeSet::Path: return in_path_set(c);
        case EncodeSet::Userinfo:
            return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!must_encode(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure that both digits exist before they are read. A '%' without two hex
        // digits after it is kept as it is: "100%" and "%zz" come back unchanged.
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Hosts

bool is_forbidden_domain_byte(unsigned char c) {
    if (c <= 0x1F || c == 0x7F) return true;
    switch (c) {
        case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?':
        case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// The IPv4 number parser; values too large for any address saturate, which
// the callers refuse just as they would the exact value.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        // The size test above keeps a lone "0" decimal. "010" is octal and gives 8, and "08" is
        // refused because 8 is no octal digit.
        part.remove_prefix(1);
        radix = 8;
    }
    // 2^40 is above the largest limit parse_ipv4 uses, 2^32, and far enough below 2^64 that one
    // more multiplication by 16 cannot overflow.
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char ch : part) {
        const int c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_hex(c))
            digit = static_cast<unsigned>(hex_value(c));
        else if (radix == 10 && is_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        value = value >= kSaturated ? kSaturated : value * radix + digit;
    }
    return value;
}

// Decides by the last label alone whether a domain must be read as IPv4. One trailing dot is
// ignored, so "1.2.3.4." counts; "a.0x1" counts too and is then refused by parse_ipv4.
bool ends_in_number(std::string_view domain) {
    std::vector<std::string_view> parts = split(domain, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // All-digit labels such as "09" count as numbers although the number parser refuses them as
    // octal, so the host fails instead of passing as a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts = split(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(kInvalidHost);
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return fail(kInvalidHost);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail(kInvalidHost);
    // The limit is 2^32 for one part, 2^24 for two and 256 for four. The check on the number of
    // parts keeps the shift between 8 and 32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail(kInvalidHost);
    std::uint64_t address = numbers.back();
    // Part i goes to byte i from the top, so 127 at i = 0 is shifted by 24 bits. The limit on the
    // last part keeps the fields from overlapping, which makes adding enough.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out.push_back('.');
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// The IPv6 parser over the text between the brackets: the pieces, the next
// one to fill, and the piece where "::" stood.
class Ipv6Parser {
public:
    explicit Ipv6Parser(std::string_view input) : input_(input) {}

    Result<std::array<std::uint16_t, 8>> run();

private:
    int at(std::size_t i) const { return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof; }
    Status<> read_pieces();
    Status<> read_ipv4();
    Result<std::uint32_t> read_ipv4_number();
    Status<> place_compressed();

    std::string_view input_;
    std::size_t p_ = 0;
    std::array<std::uint32_t, 8> address_{};
    std::size_t piece_ = 0;
    // Index of the first piece after "::", empty while none has been seen. The piece counter skips
    // one place for it, so "::" stands for at least one zero piece.
    std::optional<std::size_t> compress_;
};

Result<std::array<std::uint16_t, 8>> Ipv6Parser::run() {
    // A leading ':' is only valid as part of "::", and read_pieces would take a single one for the
    // second half of a "::".
    if (at(p_) == ':') {
        if (at(p_ + 1) != ':') return fail(kInvalidHost);
        p_ += 2;
        compress_ = ++piece_;
    }
    if (auto read = read_pieces(); !read) return read.failure();
    if (auto placed = place_compressed(); !placed) return placed.failure();
    std::array<std::uint16_t, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) pieces[i] = static_cast<std::uint16_t>(address_[i]);
    return pieces;
}

// Hexadecimal pieces separated by ":", one "::" at most, until the end or
// an IPv4 address.
Status<> Ipv6Parser::read_pieces() {
    while (at(p_) != kEof) {
        // Refuses a ninth piece before address_ could be written past its end, and also a "::"
        // that follows eight pieces.
        if (piece_ == 8) return fail(kInvalidHost);
        if (at(p_) == ':') {
            // The first colon of "::" was consumed with the piece before it, so a colon found
            // where a piece should start is the second one.
            if (compress_) return fail(kInvalidHost);
            ++p_;
            compress_ = ++piece_;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex(at(p_))) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p_)));
            ++p_;
            ++length;
        }
        if (at(p_) == '.') {
            if (length == 0) return fail(kInvalidHost);
            p_ -= length;
            return read_ipv4();
        }
        if (at(p_) == ':') {
            ++p_;
            // A single colon at the end, as in "1:", is refused; "1::" passes because its second
            // colon is still to be read.
            if (at(p_) == kEof) return fail(kInvalidHost);
        } else if (at(p_) != kEof) {
            return fail(kInvalidHost);
        }
        address_[piece_] = value;
        ++piece_;
    }
    return {};
}

// An IPv4 address in the last two pieces, up to the end of the input.
Status<> Ipv6Parser::read_ipv4() {
    if (piece_ > 6) return fail(kInvalidHost);
    int numbers_seen = 0;
    while (at(p_) != kEof) {
        if (numbers_seen > 0) {
            if (at(p_) == '.' && numbers_seen < 4)
                ++p_;
            else
                return fail(kInvalidHost);
        }
        auto number = read_ipv4_number();
        if (!number) return number.failure();
        address_[piece_] = address_[piece_] * 0x100 + *number;
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_;
    }
    if (numbers_seen != 4) return fail(kInvalidHost);
    return {};
}

// One decimal number of the IPv4 address: no leading zero, at most 255.
Result<std::uint32_t> Ipv6Parser::read_ipv4_number() {
    if (!is_digit(at(p_))) return fail(kInvalidHost);
    std::optional<std::uint32_t> number;
    while (is_digit(at(p_))) {
        const auto digit = static_cast<std::uint32_t>(at(p_) - '0');
        if (!number)
            number = digit;
        else if (*number == 0)
            return fail(kInvalidHost);
        else
            number = *number * 10 + digit;
        // Checked after each digit, so the value cannot go past 2559 and a long run of digits
        // cannot overflow.
        if (*number > 255) return fail(kInvalidHost);
        ++p_;
    }
    return *number;
}

// The pieces read after "::" move to the end; without "::" all eight must
// have been given.
Status<> Ipv6Parser::place_compressed() {
    if (!compress_) {
        if (piece_ != 8) return fail(kInvalidHost);
        return {};
    }
    // For "::1" the counter is 2 and compress_ is 1, so one swap moves the 1 from piece 1 to piece
    // 7 and brings a zero back.
    std::size_t swaps = piece_ - *compress_;
    piece_ = 7;
    while (piece_ != 0 && swaps > 0) {
        std::swap(address_[piece_], address_[*compress_ + swaps - 1]);
        --piece_;
        --swaps;
    }
    return {};
}

// Writes the brackets as well, so the host can be put into a URL as it stands: seven zero pieces
// and a 1 give "[::1]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    // Starting at one leaves a single zero piece to be written as "0", and the strict comparison
    // below keeps the first of equally long runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before the run has already written its own colon, so only a run at the
            // very start needs both.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (static_cast<unsigned>(address[i]) >> shift) & 0xFu;
            // Leading zeros are skipped, but the last digit is written even when it is 0, so that
            // a zero piece gives "0".
            if (digit == 0 && !started && shift != 0) continue;
            started = true;
            out.push_back(kHex[digit]);
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// Brackets select IPv6. Other input is decoded first and checked afterwards, so "a%2Fb" is refused
// for its slash. A domain whose last label is a number has to parse as IPv4 or it fails.
Result<std::string> parse_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return fail(kInvalidHost);
        auto address = Ipv6Parser(input.substr(1, input.size() - 2)).run();
        if (!address) return address.failure();
        return serialize_ipv6(*address);
    }
    std::string domain = percent_decode(input);
    // Without IDNA only ASCII domains can be checked; bytes that are not
    // UTF-8 would decode to U+FFFD, which is not ASCII either.
    for (char& c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) return fail(kInvalidHost);
        c = ascii_lower(c);
    }
    if (domain.empty()) return fail(kInvalidHost);
    for (char c : domain)
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail(kInvalidHost);
    // Punycode labels are refused, since checking them needs IDNA. The text is in lower case by
    // now, so "XN--" is caught too.
    for (std::string_view label : split(domain, '.'))
        if (label.substr(0, 4) == "xn--") return fail(kInvalidHost);
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// ---------------------------------------------------------------------------
// Paths

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    const std::string lower = ascii_lower(s);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

// ---------------------------------------------------------------------------
// The state machine

// One parse: the input after preprocessing, the position in it, and what the
// states have found so far. Each state reads the byte at the position (kEof
// past the end) and may step the position back to read a byte again.
class UrlParser {
public:
    static Result<Url> run(std::string_view text);

private:
    enum class State {
        SchemeStart,
        Scheme,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        PathStart,
        Path,
        Query,
        Fragment,
    };

    explicit UrlParser(std::string input) : input_(std::move(input)) {}

    Result<Url> parse();
    int at(std::ptrdiff_t i) const;
    Status<> step(int c);

    Status<> scheme_start(int c);
    Status<> scheme(int c);
    void special_authority_slashes(int c);
    void special_authority_ignore_slashes(int c);
    Status<> authority(int c);
    Status<> host(int c);
    Status<> port(int c);
    void path_start(int c);
    void path(int c);
    void query(int c);
    void fragment(int c);

    void take_userinfo();
    Status<> take_host();
    Status<> take_port();
    void take_segment(bool slash);

    const std::string input_;
    std::ptrdiff_t p_ = 0;
    State state_ = State::SchemeStart;
    Url url_;
    // Already percent-encoded and without slashes; an empty last entry stands for a trailing
    // slash.
    std::vector<std::string> segments_;
    // Shared by the scheme, authority, host, port and path states. Each leaves it empty for the
    // next one, which appends to what it finds.
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool password_token_seen_ = false;
    // While set, a ':' belongs to an IPv6 address and does not start the port.
    bool inside_brackets_ = false;
};

namespace {

// Trim C0 controls and spaces at both ends, drop tabs and line breaks.
std::string preprocess(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and would be
    // trimmed as if they were controls.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

bool ends_authority(int c) { return c == kEof || c == '/' || c == '?' || c == '#' || c == '\\'; }

}  // namespace

Result<Url> UrlParser::run(std::string_view text) {
    // Checked before anything is removed; preprocess takes out only ASCII bytes, so the text stays
    // valid UTF-8.
    if (!utf8::is_valid(text)) return fail(kInvalidUrl);
    return UrlParser(preprocess(text)).parse();
}

Result<Url> UrlParser::parse() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    // The states also run once past the last byte, with kEof. A state that hands kEof on to the
    // next one steps back, which puts p_ below n and keeps the loop going; without that step the
    // next state would not run.
    for (p_ = 0;; ++p_) {
        if (auto stepped = step(at(p_)); !stepped) return stepped.failure();
        if (p_ >= n) break;
    }
    // Input that ends before the path (for example "https:") never reached a host.
    if (url_.host_.empty()) return fail(kInvalidUrl);
    for (const std::string& segment : segments_) url_.path_ += "/" + segment;
    return std::move(url_);
}

int UrlParser::at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
}

Status<> UrlParser::step(int c) {
    switch (state_) {
        case State::SchemeStart: return scheme_start(c);
        case State::Scheme: return scheme(c);
        case State::SpecialAuthoritySlashes: special_authority_slashes(c); break;
        case State::SpecialAuthorityIgnoreSlashes: special_authority_ignore_slashes(c); break;
        case State::Authority: return authority(c);
        case State::Host: return host(c);
        case State::Port: return port(c);
        case State::PathStart: path_start(c); break;
        case State::Path: path(c); break;
        case State::Query: query(c); break;
        case State::Fragment: fragment(c); break;
    }
    return {};
}

Status<> UrlParser::scheme_start(int c) {
    if (!is_alpha(c)) return fail(kInvalidUrl);  // no scheme, and no base to resolve against
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = State::Scheme;
    return {};
}

Status<> UrlParser::scheme(int c) {
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(ascii_lower(static_cast<char>(c)));
    } else if (c == ':') {
        if (buffer_ != "https" && buffer_ != "http") return fail(kUnsupportedScheme);
        url_.scheme_ = std::move(buffer_);
        buffer_.clear();
        state_ = State::SpecialAuthoritySlashes;
    } else {
        return fail(kInvalidUrl);
    }
    return {};
}

void UrlParser::special_authority_slashes(int c) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && at(p_ + 1) == '/')
        ++p_;
    else
        --p_;
}

void UrlParser::special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p_;
    }
}

Status<> UrlParser::authority(int c) {
    if (c == '@') {
        take_userinfo();
    } else if (ends_authority(c)) {
        if (at_sign_seen_ && buffer_.empty()) return fail(kInvalidUrl);
        // The host is read again from the start of what followed the last "@".
        p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
    } else {
        buffer_.push_back(static_cast<char>(c));
    }
    return {};
}

// The text before an "@" is user information; a later "@" makes the earlier
// ones part of it.
void UrlParser::take_userinfo() {
    // "%40" is an encoded "@" and passes append_encoded unchanged. From "a@b@c" the username
    // becomes "a%40b" and the host "c".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    url_.has_userinfo_ = true;
    for (char b : buffer_) {
        // Only the first ":" separates name and password; later ones fall through and are stored
        // as "%3A".
        if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
        }
        append_encoded(password_token_seen_ ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                       EncodeSet::Userinfo);
    }
    buffer_.clear();
}

Status<> UrlParser::host(int c) {
    if (c == ':' && !inside_brackets_) {
        if (auto taken = take_host(); !taken) return taken;
        state_ = State::Port;
    } else if (ends_authority(c)) {
        --p_;
        if (auto taken = take_host(); !taken) return taken;
        state_ = State::PathStart;
    } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(static_cast<char>(c));
    }
    return {};
}

Status<> UrlParser::take_host() {
    if (buffer_.empty()) return fail(kInvalidUrl);
    auto host = parse_host(buffer_);
    if (!host) return host.failure();
    url_.host_ = std::move(*host);
    buffer_.clear();
    return {};
}

Status<> UrlParser::port(int c) {
    if (is_digit(c)) {
        buffer_.push_back(static_cast<char>(c));
    } else if (ends_authority(c)) {
        if (auto taken = take_port(); !taken) return taken;
        state_ = State::PathStart;
        --p_;
    } else {
        return fail(kInvalidPort);
    }
    return {};
}

// The digits read, if any; the scheme's default port is left out.
Status<> UrlParser::take_port() {
    if (buffer_.empty()) return {};
    std::uint32_t port = 0;
    for (char d : buffer_) {
        port = port * 10 + static_cast<std::uint32_t>(d - '0');
        // Checked inside the loop, so a long run of digits is refused before the number can
        // overflow.
        if (port > 65535) return fail(kInvalidPort);
    }
    const std::uint32_t default_port = url_.scheme_ == "https" ? 443 : 80;
    // For ":443" under https nothing is stored, so the URL serializes the same with and without
    // it; port_or_default supplies the number.
    if (port != default_port) url_.port_ = static_cast<std::uint16_t>(port);
    buffer_.clear();
    return {};
}

void UrlParser::path_start(int c) {
    state_ = State::Path;
    if (c != '/' && c != '\\') --p_;
}

void UrlParser::path(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        take_segment(c == '/' || c == '\\');
        if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
        } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
        }
    } else {
        append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
    }
}

// A segment ended by a slash (`slash`) or by the end of the path; dot
// segments are resolved as they come.
void UrlParser::take_segment(bool slash) {
    // "/a/../b" drops the "a" and gives "/b", while "/.." has nothing to drop and stays at the
    // root. When the path ends on dots, an empty segment keeps the trailing slash: "/a/b/.." gives
    // "/a/".
    if (is_double_dot(buffer_)) {
        if (!segments_.empty()) segments_.pop_back();
        if (!slash) segments_.emplace_back();
    } else if (is_single_dot(buffer_)) {
        if (!slash) segments_.emplace_back();
    } else {
        segments_.push_back(buffer_);
    }
    buffer_.clear();
}

void UrlParser::query(int c) {
    if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::Fragment;
    } else if (c != kEof) {
        append_encoded(*url_.query_, static_cast<unsigned char>(c), EncodeSet::SpecialQuery);
    }
}

// No byte ends the fragment; a second "#" is stored as it stands.
void UrlParser::fragment(int c) {
    if (c != kEof) append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
}

Result<Url> Url::parse(std::string_view text) { return UrlParser::run(text); }

std::uint16_t Url::port_or_default() const {
    if (port_) return *port_;
    return scheme_ == "https" ? 443 : 80;
}

std::string Url::host_port() const {
    if (!port_) return host_;
    return host_ + ":" + std::to_string(*port_);
}

std::string Url::serialize() const {
    std::string out = scheme_ + "://";
    // A password without a name is written as ":p@". The parts were encoded while parsing, so they
    // are joined without further escaping.
    if (!username_.empty() || !password_.empty()) {
        out += username_;
        if (!password_.empty()) out += ":" + password_;
        out += "@";
    }
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
    out += path_;
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

// ---------------------------------------------------------------------------
// application/x-www-form-urlencoded

namespace {

// Pluses are replaced before decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
// b+c".
std::string decode_form_component(std::string_view text) {
    std::string plus_as_space(text);
    for (char& c : plus_as_space)
        if (c == '+') c = ' ';
    const std::string bytes = percent_decode(plus_as_space);
    // UTF-8 decode without BOM: each ill-formed subpart becomes U+FFFD.
    return utf8::replace_invalid(bytes);
}

}  // namespace

// Order and duplicate names are kept. "a=1&&b&a=2=3" gives a with "1", b with an empty value, and
// a with "2=3": empty pieces are skipped and only the first "=" splits.
std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view piece : split(query, '&')) {
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        const std::string_view name = piece.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return pairs;
}

}  // namespace platform
