/*
 * Decides whether a hub call may reach the cloud service, and sends it if so. check_cloud_call
 * cuts the text into path and query, finds the one table row that fits the path segments and the
 * method, and then applies that row's body limit and query names. Whatever no row describes is
 * refused, so a new endpoint needs a new row. cloud_api_call sends only what the resulting plan
 * holds.
 */
#include "native_auth/cloud_gate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "native_auth/text_checks.h"
#include "platform/url.h"

namespace native_auth {

using platform::fail;

namespace {

enum class Segment { Literal, Uuid, AppId, ChunkNumber };

// `literal` counts only for the Literal kind; the other kinds leave it empty.
struct SegmentRule {
    Segment kind = Segment::Literal;
    std::string_view literal;
};

constexpr SegmentRule lit(std::string_view text) { return {Segment::Literal, text}; }
constexpr SegmentRule kUuid{Segment::Uuid, {}};
constexpr SegmentRule kAppId{Segment::AppId, {}};
constexpr SegmentRule kChunk{Segment::ChunkNumber, {}};

// One bit for each method lets a row accept several, as kGet | kDelete does.
constexpr unsigned method_bit(ScopedMethod m) { return 1U << static_cast<unsigned>(m); }
constexpr unsigned kGet = method_bit(ScopedMethod::Get);
constexpr unsigned kPost = method_bit(ScopedMethod::Post);
constexpr unsigned kPut = method_bit(ScopedMethod::Put);
constexpr unsigned kDelete = method_bit(ScopedMethod::Delete);

// Rows are filled by position, so the order of these members matters. An empty `query_names` means
// no query name is accepted.
struct Row {
    std::vector<SegmentRule> segments;
    unsigned methods = 0;
    std::vector<std::string_view> query_names;
    std::size_t body_limit = kCloudBodyMaxBytes;
    bool binary = false;
};

// Built on the first call and kept for good, which lets find_row hand out pointers into it. No two
// rows accept the same path and method, so their order has no effect.
const std::vector<Row>& allow_list() {
    static const std::vector<Row> rows = {
        {{lit("folders")}, kPost, {}},
        {{lit("uploads")}, kPost, {}},
        {{lit("search")}, kGet, {"q"}},
        {{lit("list")}, kGet, {"folder", "view"}},
        {{lit("items"), kUuid}, kGet, {}},
        {{lit("uploads"), kUuid}, kGet | kDelete, {}},
        {{lit("app-folders"), kAppId}, kPost, {}},
        {{lit("uploads"), kUuid, lit("complete")}, kPost, {}},
        {{lit("items"), kUuid, lit("thumb")}, kGet, {"w", "v"}},
        {{lit("items"), kUuid, lit("content")}, kGet, {"dl", "v"}},
        {{lit("items"), kUuid, lit("versions")}, kGet, {}},
        {{lit("uploads"), kUuid, lit("chunks"), kChunk}, kPut, {}, kCloudChunkMaxBytes, true},
    };
    return rows;
}

// ASCII digits with an optional leading "+", as the standard unsigned parse
// reads them, within 32 bits and at most 999,999.
bool is_chunk_number(std::string_view text) {
    // std::from_chars takes no plus sign, so one is dropped here. The digit test then refuses a
    // second sign, and a lone "+" is caught as empty.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The error code must be tested as well as the value: for 4294967296 the parse reports out of
    // range and leaves n at 0, which would pass the limit. Leading zeros are accepted, so "0007"
    // counts as 7.
    return ec == std::errc() && end == text.data() + text.size() && n <= kCloudChunkNumberMax;
}

bool segment_matches(const SegmentRule& rule, std::string_view segment) {
    switch (rule.kind) {
        case Segment::Literal: return segment == rule.literal;
        case Segment::Uuid: return is_uuid_text(segment);
        case Segment::AppId: return is_suite_app_id(segment);
        case Segment::ChunkNumber: return is_chunk_number(segment);
    }
    return false;
}

// Returns null both for an unknown path and for a known path with another method.
const Row* find_row(const std::vector<std::string_view>& segments, ScopedMethod method) {
    for (const Row& row : allow_list()) {
        if (row.segments.size() != segments.size() || (row.methods & method_bit(method)) == 0) continue;
        bool all = true;
        for (std::size_t i = 0; i < segments.size() && all; ++i) all = segment_matches(row.segments[i], segments[i]);
        if (all) return &row;
    }
    return nullptr;
}

// Empty pieces are kept and the result always has at least one element. "folders/" gives "folders"
// and "", two segments, so it does not match the one-segment row. The views point into the
// caller's text.
std::vector<std::string_view> split_segments(std::string_view rest) {
    std::vector<std::string_view> segments;
    for (;;) {
        const auto slash = rest.find('/');
        segments.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) return segments;
        rest.remove_prefix(slash + 1);
    }
}

bool value_follows_rule(std::string_view name, std::string_view value) {
    if (value.size() > kCloudQueryValueMaxBytes) return false;
    if (name == "folder") return is_uuid_text(value);
    if (name == "view") return value == "mine";
    if (name == "dl") return value == "1";
    return true;  // "q", "w", "v": any text
}

// Names are permitted, not demanded: a search without "q" passes. A repeated name is refused,
// since it would leave open which of its values counts.
bool query_allowed(const Row& row, std::string_view query) {
    std::vector<std::string> seen;
    for (const auto& [name, value] : platform::form_urlencoded_pairs(query)) {
        if (std::find(row.query_names.begin(), row.query_names.end(), name) == row.query_names.end()) return false;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
        if (!value_follows_rule(name, value)) return false;
        seen.push_back(name);
    }
    return true;
}

bool range_allowed(const std::vector<std::string_view>& segments, const ByteRange& range) {
    // Relies on split_segments never returning an empty list, and on find_row having accepted the
    // path already.
    if (segments.back() != "content") return false;
    if (range.length > kCloudRangeMaxLength) return false;
    // Rules out wrap-around before the sum is formed: a start of 2^64 - 1 with length 2 would add
    // up to 1 and seem to fit. After that, start 100 with length 50 needs a total of at least 150.
    if (range.start > std::numeric_limits<std::uint64_t>::max() - range.length) return false;
    return range.start + range.length <= range.total && range.total <= kCloudRangeMaxTotal;
}

}  // namespace

std::string replace_cloud_prefix(std::string_view text) {
    std::string out(text);
    if (const auto at = out.find(kCloudHubPrefix); at != std::string::npos)
        out.replace(at, kCloudHubPrefix.size(), kCloudServicePrefix);
    return out;
}

platform::Result<CloudCallPlan, AuthError> check_cloud_call(ScopedService service, ScopedMethod method,
                                                            std::string_view text, std::size_t body_size,
                                                            const std::optional<ByteRange>& range) {
    const auto refuse = fail(AuthError::InvalidRequest);
    if (service != ScopedService::Cloud) return refuse;
    const auto question = text.find('?');
    const std::string_view path = text.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view{} : text.substr(question + 1);
    if (!path.starts_with(kCloudHubPrefix)) return refuse;
    // An escape in the path could hide a slash, as "%2F" does, so the segments matched here might
    // differ from those the service sees. The query may hold escapes, because it is checked
    // decoded.
    if (path.find_first_of("#%\\") != std::string_view::npos) return refuse;
    if (has_control_character(text)) return refuse;
    const auto segments = split_segments(path.substr(kCloudHubPrefix.size()));
    // Four is the length of the longest row; a longer row in the table would need this raised too.
    if (segments.size() > 4) return refuse;
    const Row* row = find_row(segments, method);
    if (row == nullptr) return refuse;
    if (text.size() > kCloudTextMaxBytes) return refuse;
    // The limit depends on the row, so the row has to be found first: 16,777,216 bytes for a
    // chunk, 65,536 for the others.
    if (body_size > row->body_limit) return refuse;
    if (!query_allowed(*row, query)) return refuse;
    if (range && !range_allowed(segments, *range)) return refuse;
    // The path was required to start with the prefix, so the first occurrence replaced is the one
    // at the front, and a later one in the query stays as it is.
    return CloudCallPlan{.path = replace_cloud_prefix(text), .binary = row->binary};
}

platform::Result<ScopedResponse, AuthError> cloud_api_call(ScopedClient& client, ScopedMethod method,
                                                           std::string_view text,
                                                           std::span<const unsigned char> body,
                                                           const std::optional<ByteRange>& range) {
    auto plan = check_cloud_call(client.service, method, text, body.size(), range);
    if (!plan) return plan.failure();
    // Sends the plan's path, not `text`, which is still in the hub's namespace.
    return call_scoped_service(client, method, plan->path, body, plan->binary, range);
}

}  // namespace native_auth
