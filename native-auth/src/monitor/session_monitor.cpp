/*
 * Keeps a session's latest check result in a shared snapshot and hands out short leases on it. The
 * first check runs on the caller's thread and fixes the account id; the client then moves into a
 * detached thread that waits, checks and publishes in a loop. Snapshot reads and writes after the
 * start go through the cell's lock. Raising the lease generation ends the leases taken before it,
 * and the destructor raises it too, so a lease that outlives its monitor is refused.
 */
#include "native_auth/session_monitor.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/https.h"
#include "platform/thread.h"

namespace native_auth {

using platform::fail;
using platform::MonotonicDuration;
using platform::MonotonicInstant;

namespace {

using Candidate = platform::Result<SessionSnapshot, AuthError>;

// Keeps the sign-in agent's other options and changes just the two time-outs. At 5 s the overall
// limit stays below the 10 s between regular checks.
platform::https::AgentOptions monitor_agent_options() {
    auto options = auth_agent_options();
    options.overall_timeout = kMonitorOverallTimeout;
    options.connect_timeout = kMonitorConnectTimeout;
    return options;
}

// A failed check keeps its own error, a check that finds no session becomes AccessDenied, and a
// session already past its end becomes Expired.
Candidate candidate_of(SessionOutcome outcome, const AuthClient& client, MonotonicInstant now) {
    if (!outcome) return outcome.failure();
    if (!*outcome) return fail(AuthError::AccessDenied);
    return snapshot_deadline(client, **outcome, now);
}

// The account stays as it was. Setting the end to `now` is enough to make the snapshot lapse,
// since the end instant itself no longer counts as valid.
void mark_failed(SessionSnapshot& snapshot, AuthError error, MonotonicInstant now) {
    snapshot.valid_until = now;
    snapshot.state = fail(error);
}

// The caller holds the snapshot's lock.
void publish(SessionSnapshot& current, Candidate candidate, std::string_view first_account_id,
             MonotonicInstant now, std::atomic<std::uint64_t>& lease_generation) {
    // Leases taken before a lapse must not come back to life.
    if (!is_snapshot_current(current, now)) lease_generation.fetch_add(1);
    if (!candidate) {
        // After a lapse this is the second raise in one call. That does no harm, because leases
        // ask only whether the number is unchanged.
        lease_generation.fetch_add(1);
        mark_failed(current, candidate.error(), now);
        return;
    }
    // The id is compared with that of the first check, not the last, so a switch of account is
    // refused for as long as the monitor runs. The deadline is tested again because time may have
    // passed while waiting for the lock.
    if (candidate->account && candidate->account->id == first_account_id && candidate->valid_until > now) {
        // A renewal after a snapshot that was still current leaves the generation alone, so
        // earlier leases run on to their own ends.
        current = std::move(*candidate);
        return;
    }
    lease_generation.fetch_add(1);
    mark_failed(current, AuthError::AccessDenied, now);
}

// What the thread owns for its lifetime.
struct MonitorThread {
    platform::Receiver<MonitorStop> wake;
    std::string first_account_id;
    AuthClient client;
    std::shared_ptr<SnapshotCell> snapshot;
    MonitorGeneration check_generation;
    MonitorGeneration lease_generation;
    platform::CancelFlag cancel;
    std::function<SessionOutcome(AuthClient&)> validate;

    void run() {
        const platform::MonotonicClock& clock = *snapshot->clock;
        for (;;) {
            MonotonicDuration wait{};
            {
                // The lock covers only the reading of the snapshot. Holding it through the wait
                // would block every reader until the next check.
                std::lock_guard lock(snapshot->mutex);
                wait = monitor_wait(snapshot->snapshot, clock.now());
            }
            auto woken = platform::receive_within(wake, clock, wait);
            // A message or a closed channel ends the thread. Any other error, such as the wait
            // running out, leads on to the next check.
            if (woken || woken.error() == platform::ReceiveError::Closed) return;
            if (cancel.raised()) return;

            // Read before the check starts, so that a stop at any moment during it shows up as a
            // different number afterwards.
            const std::uint64_t generation = check_generation->load();
            // The snapshot counts from the end of the check: the clock is read after it.
            SessionOutcome outcome = validate(client);
            Candidate candidate = candidate_of(std::move(outcome), client, clock.now());
            if (cancel.raised()) return;

            std::lock_guard lock(snapshot->mutex);
            // A check under way when the monitor stopped publishes nothing.
            if (check_generation->load() != generation) continue;
            publish(snapshot->snapshot, std::move(candidate), first_account_id, clock.now(), *lease_generation);
        }
    }
};

}  // namespace

// Both counters sit behind shared pointers because the thread and the leases may go on reading
// them after the monitor is gone.
SessionMonitor::SessionMonitor(platform::Sender<MonitorStop> wake_sender, std::shared_ptr<SnapshotCell> cell,
                               platform::CancelFlag cancel_flag)
    : wake(std::move(wake_sender)),
      snapshot(std::move(cell)),
      cancel(std::move(cancel_flag)),
      check_generation(std::make_shared<std::atomic<std::uint64_t>>(0)),
      lease_generation(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

SessionMonitor::~SessionMonitor() {
    // The order matters: a check that returns after this publishes nothing,
    // and the thread sees the cancel before it could start another.
    check_generation->fetch_add(1);
    // Leases still held elsewhere share this counter and the snapshot cell, so is_lease_current
    // keeps working for them and now answers no.
    lease_generation->fetch_add(1);
    cancel.raise();
    (void)wake.try_send(MonitorStop{});
}

MonitorSeam real_monitor_seam() {
    return MonitorSeam{
        .clock = std::make_shared<platform::SteadyClock>(),
        .validate = [](AuthClient& client) { return validate_session(client); },
    };
}

platform::Result<std::optional<SessionMonitorHandle>, AuthError> start_session_monitor() {
    return start_session_monitor(real_monitor_seam());
}

// There are three results to tell apart: an error, an empty optional when nobody is signed in, and
// a running monitor. A caller must look at both the result and the optional inside it.
platform::Result<std::optional<SessionMonitorHandle>, AuthError> start_session_monitor(MonitorSeam seam) {
    AuthClient client = new_auth_client();
    auto outcome = seam.validate(client);
    if (!outcome) return outcome.failure();
    if (!*outcome) return std::optional<SessionMonitorHandle>();
    auto first = snapshot_deadline(client, **outcome, seam.clock->now());
    if (!first) return first.failure();
    std::string first_account_id = first->account->id;

    // Swapped only after the first check, which needs the longer time-outs, and before the client
    // moves into the thread.
    client.agent = platform::https::Agent(monitor_agent_options());
    auto channel = platform::make_unbounded_channel<MonitorStop>();
    auto cell = std::make_shared<SnapshotCell>();
    cell->snapshot = std::move(*first);
    cell->clock = seam.clock;
    auto monitor = std::make_shared<SessionMonitor>(std::move(channel.sender), cell, client.cancel);

    // The thread shares the monitor's parts but holds no handle to the monitor itself. A handle
    // here would keep the monitor alive for good, and the destructor that tells the thread to stop
    // would never run.
    MonitorThread body{
        .wake = std::move(channel.receiver),
        .first_account_id = std::move(first_account_id),
        .client = std::move(client),
        .snapshot = std::move(cell),
        .check_generation = monitor->check_generation,
        .lease_generation = monitor->lease_generation,
        .cancel = monitor->cancel,
        .validate = std::move(seam.validate),
    };
    auto thread = platform::start_named_thread("savoli-session-validation",
                                               [body = std::move(body)]() mutable { body.run(); });
    // Returning here releases the only handle, so the monitor is destroyed along with its channel
    // end.
    if (!thread) return fail(AuthError::ServiceUnavailable);
    thread->detach();
    return std::optional<SessionMonitorHandle>(std::move(monitor));
}

platform::Result<SessionSnapshot, AuthError> snapshot_deadline(const AuthClient& client,
                                                               const ValidatedSession& session,
                                                               MonotonicInstant now) {
    const std::uint64_t client_now = client.now_secs();
    // This must come before the subtraction, which is unsigned: with an end of 100 and a clock of
    // 101 it would wrap to a huge number and be capped to a full 60 s.
    if (session.valid_until <= client_now) return fail(AuthError::Expired);
    // The time left is carried over to the monotonic clock, not the end time, as the two clocks
    // share no starting point. A session with 3600 s left gives 60 s, one with 45 s left gives 45
    // s.
    const std::uint64_t left = std::min<std::uint64_t>(session.valid_until - client_now,
                                                       static_cast<std::uint64_t>(kSnapshotMaxValidity.count()));
    return SessionSnapshot{
        .account = session.account,
        .valid_until = now + std::chrono::seconds(left),
        .state = {},
    };
}

MonotonicDuration monitor_wait(const SessionSnapshot& snapshot, MonotonicInstant now) {
    const MonotonicDuration regular = kMonitorCheckInterval;
    // A failed check leaves an end that has already passed, so without this line the next test
    // would return zero and the thread would repeat failing checks without a pause.
    if (!snapshot.state || !snapshot.account) return regular;
    if (snapshot.valid_until <= now + kMonitorEarlyCheck) return MonotonicDuration::zero();
    // With 60 s left the early check is 30 s away, so the regular 10 s wins. With 35 s left the
    // wait is 5 s. The line above keeps this difference above zero.
    return std::min(regular, snapshot.valid_until - now - MonotonicDuration(kMonitorEarlyCheck));
}

bool is_snapshot_current(const SessionSnapshot& snapshot, MonotonicInstant now) {
    return snapshot.state.ok() && snapshot.account.has_value() && now < snapshot.valid_until;
}

SessionSnapshot read_session_snapshot(const SessionMonitor& monitor) {
    std::lock_guard lock(monitor.snapshot->mutex);
    return monitor.snapshot->snapshot;
}

bool is_session_current(const SessionMonitor& monitor) {
    // The clock is read after the copy is taken, so a snapshot that runs out in between is
    // reported as lapsed.
    const SessionSnapshot copy = read_session_snapshot(monitor);
    return is_snapshot_current(copy, monitor.snapshot->clock->now());
}

// Reads the cell directly because read_session_snapshot would lock the same mutex again, and
// std::mutex must not be locked twice by one thread. Under this one lock, publish cannot slip a
// new snapshot in between the generation and the deadline.
std::optional<SessionLease> lease_session(const SessionMonitor& monitor) {
    SnapshotCell& cell = *monitor.snapshot;
    std::lock_guard lock(cell.mutex);
    if (!is_snapshot_current(cell.snapshot, cell.clock->now())) return std::nullopt;
    return SessionLease{
        .generation = monitor.lease_generation->load(),
        .snapshot = monitor.snapshot,
        .lease_generation = monitor.lease_generation,
        .valid_until = cell.snapshot.valid_until,
    };
}

bool is_lease_current(const SessionLease& lease) {
    SnapshotCell& cell = *lease.snapshot;
    std::lock_guard lock(cell.mutex);
    const MonotonicInstant now = cell.clock->now();
    // The generation catches a failure even if a later check succeeded. The lease's own end is not
    // extended by renewals: taken at 0 s with 60 s to run, it ends at 60 s although a check at 10
    // s moved the snapshot's end to 70 s.
    return lease.lease_generation->load() == lease.generation && now < lease.valid_until &&
           is_snapshot_current(cell.snapshot, now);
}

platform::Result<SessionLease, AuthError> current_lease(const SessionMonitor& monitor,
                                                        const platform::CancelFlag& cancel,
                                                        std::uint64_t generation) {
    // Tested first so that a cancelled client gets Cancelled and not the AccessDenied that a
    // raised generation would give.
    if (cancel.raised()) return fail(AuthError::Cancelled);
    if (monitor.lease_generation->load() != generation) return fail(AuthError::AccessDenied);
    auto lease = lease_session(monitor);
    if (!lease) return fail(AuthError::AccessDenied);
    // The generation is compared again because lease_session records whatever number it finds. If
    // the caller expects 3 and it rises to 4 after the first test, the lease holds 4 and looks
    // current by itself; only this comparison refuses it.
    if (monitor.lease_generation->load() != generation || !is_lease_current(*lease))
        return fail(AuthError::AccessDenied);
    return std::move(*lease);
}

bool assistant_lease_current(SessionLease&& lease) {
    // Moving into a local gives up the lease's shared pointers on return, whatever the answer, so
    // the caller needs a new lease to ask again.
    const SessionLease given_up = std::move(lease);
    return is_lease_current(given_up);
}

}  // namespace native_auth
