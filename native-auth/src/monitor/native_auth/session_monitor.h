// The session monitor: one thread, "savoli-session-validation", checks the
// signed-in session again and again and publishes the outcome as a snapshot,
// so that background jobs can ask cheaply whether their session still holds.
// A monitor lives as long as its last shared handle; releasing that handle
// stops it without waiting for the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "native_auth/account.h"
#include "native_auth/auth_client.h"
#include "native_auth/auth_error.h"
#include "native_auth/session.h"
#include "native_auth/session_check.h"
#include "platform/cancel.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace native_auth {

inline constexpr std::chrono::seconds kMonitorCheckInterval{10};
inline constexpr std::chrono::seconds kMonitorEarlyCheck{30};  // checks this long before the end
inline constexpr std::chrono::seconds kSnapshotMaxValidity{60};
inline constexpr std::chrono::milliseconds kMonitorOverallTimeout{5'000};
inline constexpr std::chrono::milliseconds kMonitorConnectTimeout{5'000};

struct SessionSnapshot {
    std::optional<Account> account;  // of the last success; kept through failures
    platform::MonotonicInstant valid_until{};
    platform::Status<AuthError> state;  // the last check's outcome
};

// The snapshot and what readers need to judge it: its lock and the clock.
struct SnapshotCell {
    std::mutex mutex;
    SessionSnapshot snapshot;
    std::shared_ptr<const platform::MonotonicClock> clock;
};

using MonitorGeneration = std::shared_ptr<std::atomic<std::uint64_t>>;

struct MonitorStop {};

struct SessionMonitor {
    platform::Sender<MonitorStop> wake;
    std::shared_ptr<SnapshotCell> snapshot;
    platform::CancelFlag cancel;          // also the monitor thread's client's flag
    MonitorGeneration check_generation;   // raised only when the monitor stops
    MonitorGeneration lease_generation;   // raised on a stop, a lapse or a failure

    SessionMonitor(platform::Sender<MonitorStop> wake_sender, std::shared_ptr<SnapshotCell> cell,
                   platform::CancelFlag cancel_flag);
    SessionMonitor(const SessionMonitor&) = delete;
    SessionMonitor& operator=(const SessionMonitor&) = delete;
    ~SessionMonitor();  // stop_session_monitor
};

using SessionMonitorHandle = std::shared_ptr<SessionMonitor>;

// A short-lived proof that the session held when it was taken.
struct SessionLease {
    std::uint64_t generation = 0;
    std::shared_ptr<SnapshotCell> snapshot;
    MonitorGeneration lease_generation;
    platform::MonotonicInstant valid_until{};
};

// What the monitor reads time from and checks the session with; tests give
// their own clock and check.
struct MonitorSeam {
    std::shared_ptr<const platform::MonotonicClock> clock;
    std::function<SessionOutcome(AuthClient&)> validate;
};

MonitorSeam real_monitor_seam();

// Validates once on the calling thread (30 s time-outs) and then starts the
// thread; no session starts nothing.
platform::Result<std::optional<SessionMonitorHandle>, AuthError> start_session_monitor();
platform::Result<std::optional<SessionMonitorHandle>, AuthError> start_session_monitor(MonitorSeam seam);

// A snapshot valid for what the session has left, at most 60 s from `now`.
platform::Result<SessionSnapshot, AuthError> snapshot_deadline(const AuthClient& client,
                                                               const ValidatedSession& session,
                                                               platform::MonotonicInstant now);

// How long the thread waits before its next check.
platform::MonotonicDuration monitor_wait(const SessionSnapshot& snapshot, platform::MonotonicInstant now);

bool is_snapshot_current(const SessionSnapshot& snapshot, platform::MonotonicInstant now);

SessionSnapshot read_session_snapshot(const SessionMonitor& monitor);
bool is_session_current(const SessionMonitor& monitor);
std::optional<SessionLease> lease_session(const SessionMonitor& monitor);
bool is_lease_current(const SessionLease& lease);

// The lease for a client of the scoped services, made when `lease_generation`
// read `generation`, whose cancel flag is `cancel`.
platform::Result<SessionLease, AuthError> current_lease(const SessionMonitor& monitor,
                                                        const platform::CancelFlag& cancel,
                                                        std::uint64_t generation);

// `is_lease_current`, with the lease given up.
bool assistant_lease_current(SessionLease&& lease);

}  // namespace native_auth
