/*
 * Produces the findings of one refresh in two passes over the app table and hands each to a
 * callback. Local checks for the installed copies come first, so the network requests for releases
 * cannot hold them up. The employee session is asked for at most once, between the passes, and its
 * answer is shared by the release checks. A callback that returns false ends the whole run.
 */
#include "packages/status_refresh.h"

#include <utility>

#include "packages/installed_state.h"
#include "packages/provenance.h"
#include "packages/release_feed.h"
#include "platform/result.h"

namespace packages {

namespace {


// A failed check and a copy without a known channel both end as Unknown; the error itself is
// dropped.
ProvenanceStatus provenance_of(const AppDescriptor& descriptor, const InstalledApp& copy) {
    auto channel = check_provenance(descriptor, copy);
    if (!channel || !channel->has_value()) return ProvenanceStatus::Unknown;
    return **channel == ReleaseChannel::Stable ? ProvenanceStatus::VerifiedStable : ProvenanceStatus::VerifiedEmployeeTest;
}

ProvenanceFinding check_installed(const AppDescriptor& descriptor, const RefreshInput& input) {
    auto installed = detect_installed_app(descriptor);
    // Must be worked out before `installed` is moved into the finding below. A failed detection
    // travels on in the finding, with provenance Unknown.
    const ProvenanceStatus provenance =
        installed && installed->has_value() ? provenance_of(descriptor, **installed) : ProvenanceStatus::Unknown;
    const auto count = input.install_counts.find(std::string(descriptor.id));
    return {descriptor.id, std::move(installed), provenance, count == input.install_counts.end() ? 0 : count->second};
}

// `session`: the pass's one session check, when it was made.
platform::Result<VerifiedRelease> check_release(const AppDescriptor& descriptor, const RefreshInput& input,
                                                const std::optional<platform::Status<std::string>>& session) {
    if (auto known = check_app_identity(descriptor); !known) return known.failure();
    if (input.automatic) {
        auto stable = fetch_stable_release(descriptor);
        // A failed stable request is reported as it is; only an empty answer, nothing published,
        // leads on to the employee-test channel.
        if (!stable) return stable.failure();
        if (stable->has_value()) return std::move(**stable);
        // The session must be present in automatic mode, which run_status_refresh ensures. Its
        // failure matters only now, so apps with a stable release are unaffected.
        if (!*session) return session->failure();
        return check_release_channel(descriptor, ReleaseChannel::EmployeeTest);
    }
    if (session && !*session) return session->failure();
    return check_release_channel(descriptor, input.channel);
}

}  // namespace

std::array<const AppDescriptor*, suite_app_count> provenance_pass_order() {
    std::array<const AppDescriptor*, suite_app_count> order{};
    std::size_t next = 0;
    // The table must hold this app exactly once: one slot here and fifteen from the loop fill the
    // sixteen.
    order[next++] = find_suite_app(video_editor_id);
    for (const AppDescriptor& row : suite_apps()) {
        if (row.id != video_editor_id) order[next++] = &row;
    }
    return order;
}

void run_status_refresh(const RefreshInput& input, const RefreshReports& reports,
                        const EmployeeSessionCheck& employee_session) {
    for (const AppDescriptor* descriptor : provenance_pass_order()) {
        if (!reports.provenance(check_installed(*descriptor, input))) return;
    }
    // One session check for the whole pass; the stable channel needs none.
    std::optional<platform::Status<std::string>> session;
    if (input.automatic || input.channel == ReleaseChannel::EmployeeTest) session = employee_session();
    // This pass follows the table's own order, without moving an app to the front.
    for (const AppDescriptor& descriptor : suite_apps()) {
        if (!reports.release({descriptor.id, check_release(descriptor, input, session)})) return;
    }
}

}  // namespace packages
