/*
 * Asks the release service for an app's current release on a channel and returns it only after its
 * signed metadata has been verified. The stable check reads one feed, while the employee-test
 * check walks a table of feeds until one holds a release that has not expired. Both use the same
 * GET, which sorts a reply into no response, a bare status, a body or a failed read. Both fetch
 * the key and the time only once a body has arrived.
 */
#include "packages/release_feed.h"

#include <chrono>
#include <vector>

#include "packages/release_verify.h"
#include "settings/settings.h"

namespace packages {
namespace {

namespace https = platform::https;
using platform::fail;
using platform::Result;

constexpr std::chrono::seconds connect_timeout{10};

// Keeps the body of a 200 answer up to the read limit and stops there; of
// any other answer it keeps nothing, since only the status counts.
class FeedBody final : public https::BodySink {
public:
    void begin(std::uint16_t status) override { status_ = status; }

    bool accept(std::span<const unsigned char> chunk) override {
        // Returning false stops the transfer.
        if (status_ != 200) return false;
        // The body never grows past the limit, so this subtraction cannot wrap. With room for 100
        // bytes, a chunk of 150 leaves 100 stored and sets full_, while a chunk of exactly 100 is
        // accepted and leaves full_ unset.
        const std::size_t room = feed_read_limit - body_.size();
        const std::size_t taken = std::min(room, chunk.size());
        body_.insert(body_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken));
        if (taken < chunk.size()) {
            full_ = true;
            return false;
        }
        return true;
    }

    std::optional<std::uint16_t> status() const { return status_; }
    bool full() const { return full_; }
    std::vector<std::uint8_t>& body() { return body_; }

private:
    // Empty until begin runs, which tells get_feed whether any answer arrived.
    std::optional<std::uint16_t> status_;
    bool full_ = false;
    std::vector<std::uint8_t> body_;
};

struct FeedAnswer {
    enum class Kind { NoResponse, Status, Body, ReadFailed } kind = Kind::NoResponse;
    std::uint16_t status = 0;
    std::vector<std::uint8_t> body;  // Body: what the limit let through
};

// One GET. A reply whose status arrived counts as a response, whatever
// happened to its body afterwards.
FeedAnswer get_feed(https::Agent& agent, const std::string& url) {
    FeedBody sink;
    const https::Request request{https::Method::Get, url, {}, nullptr, {}, std::nullopt};
    auto sent = agent.send(request, sink);
    // A send that failed or was stopped by the sink carries no status of its own, so the one the
    // sink noted is used.
    const std::optional<std::uint16_t> status = sent ? std::optional(sent->status) : sink.status();
    if (!status) return {FeedAnswer::Kind::NoResponse, 0, {}};
    if (*status != 200) return {FeedAnswer::Kind::Status, *status, {}};
    // A stop at the read limit is the sink's own doing and not a read failure; the body cut there
    // goes on to verification.
    if (!sent && !sink.full()) return {FeedAnswer::Kind::ReadFailed, 200, {}};
    return {FeedAnswer::Kind::Body, 200, std::move(sink.body())};
}

std::string feed_base(std::string_view prefix, std::string_view id) {
    std::string url = settings::service_base();
    url.append(prefix).append(id).append("/").append(release_target).append("/");
    return url;
}

struct TestFeed {
    std::string_view name;
    InstallerKind installer;
};

// The order is the order of preference. The MSI feed has to stay last, because an expired release
// there ends the search and a feed placed after it would not be asked.
constexpr TestFeed test_feeds[] = {
    {"managed.json", InstallerKind::WindowsManagedZip},
    {"latest.json", InstallerKind::WindowsMsi},
};

struct KeyAndTime {
    ReleaseKey key;
    std::uint64_t now = 0;
};

// Called after the body has arrived, so expiry is judged by the time at that moment and not by the
// time before a slow request.
Result<KeyAndTime> key_and_time(const platform::WallClock& clock) {
    auto key = decode_release_key();
    if (!key) return key.failure();
    auto now = unix_now_secs(clock);
    if (!now) return now.failure();
    return KeyAndTime{*key, *now};
}

Result<VerifiedRelease> check_test_channel(const AppDescriptor& descriptor, const platform::WallClock& clock) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    https::Agent agent = release_http_agent(feed_timeout_secs);
    for (const TestFeed& feed : test_feeds) {
        FeedAnswer answer = get_feed(agent, test_feed_url(descriptor.id, feed.name));
        switch (answer.kind) {
            case FeedAnswer::Kind::NoResponse: return fail("Cannot reach employee TEST release service");
            case FeedAnswer::Kind::ReadFailed: return fail("Cannot read TEST metadata");
            case FeedAnswer::Kind::Status:
                // This continues the loop with the next feed, whereas the break of the Body case
                // only leaves the switch.
                if (answer.status == 404) continue;
                return fail("ตรวจสอบรุ่น TEST ไม่สำเร็จ · HTTP " + std::to_string(answer.status));
            case FeedAnswer::Kind::Body: break;
        }
        auto context = key_and_time(clock);
        if (!context) return context.failure();
        auto verified = verify_test_manifest(descriptor, answer.body, context->key, context->now);
        if (!verified) return verified.failure();
        // The signed kind must fit the feed it came from, so an MSI release served as managed.json
        // is refused even though its signature holds.
        if (verified->release.manifest.installer != installer_kind_text(feed.installer))
            return fail("TEST feed contains the wrong installer type");
        // Expiry comes back as a flag and not as a failure, which lets an expired managed release
        // lead on to the MSI feed.
        if (!verified->expired) return std::move(verified->release);
        // An expired managed release gives way to the MSI feed.
        if (feed.installer == InstallerKind::WindowsMsi) return fail(std::string(test_release_expired_message));
    }
    // Reached when every feed answered 404, or when the managed release had expired and the MSI
    // feed answered 404.
    return fail("ยังไม่มีรุ่นทดสอบพนักงานสำหรับโปรแกรมนี้");
}

}  // namespace

// The package download uses this agent too, with its own longer timeout; the limit for connecting
// stays at 10 seconds for both.
https::Agent release_http_agent(std::uint32_t timeout_seconds) {
    return https::Agent(https::AgentOptions{std::string(release_user_agent), std::chrono::seconds(timeout_seconds),
                                            connect_timeout, settings::trusted_roots()});
}

std::string stable_feed_url(std::string_view id) { return feed_base("/native-updates/", id) + "latest.json"; }

std::string test_feed_url(std::string_view id, std::string_view feed) {
    return feed_base("/native-test-updates/", id).append(feed);
}

Result<std::optional<VerifiedRelease>> fetch_stable_release(const AppDescriptor& descriptor,
                                                            const platform::WallClock& clock) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    https::Agent agent = release_http_agent(feed_timeout_secs);
    FeedAnswer answer = get_feed(agent, stable_feed_url(descriptor.id));
    switch (answer.kind) {
        case FeedAnswer::Kind::NoResponse: return fail("Cannot reach the Savoli release service");
        case FeedAnswer::Kind::ReadFailed: return fail("Cannot read release metadata");
        case FeedAnswer::Kind::Status:
            // A 404 means that nothing is published, which is a success without a release, so
            // callers can tell it from a service that failed.
            if (answer.status == 404) return std::optional<VerifiedRelease>();
            return fail("Savoli release service refused the request");
        case FeedAnswer::Kind::Body: break;
    }
    auto context = key_and_time(clock);
    if (!context) return context.failure();
    auto verified = verify_stable_manifest(descriptor, answer.body, context->key, context->now);
    if (!verified) return verified.failure();
    return std::optional<VerifiedRelease>(std::move(verified).value());
}

Result<VerifiedRelease> check_release_channel(const AppDescriptor& descriptor, ReleaseChannel channel,
                                              const platform::WallClock& clock) {
    if (channel == ReleaseChannel::EmployeeTest) return check_test_channel(descriptor, clock);
    auto stable = fetch_stable_release(descriptor, clock);
    if (!stable) return stable.failure();
    // Here a release is required, so the empty answer of the stable feed becomes a failure with
    // its own text.
    if (!*stable) return fail(std::string(nothing_published_message));
    return std::move(**stable);
}

}  // namespace packages
