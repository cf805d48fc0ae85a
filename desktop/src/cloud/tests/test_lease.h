// A session lease that tests can let lapse by moving its generation.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "manual_clock.h"
#include "native_auth/session_monitor.h"

namespace cloud {

// Sets up an account with a session cell, clock and generation counter from which leases are made.
// A lease carries the number 1, which matches the counter until lapse() stores 2.
struct TestLease {
    std::shared_ptr<dev::ManualClock> clock = std::make_shared<dev::ManualClock>();
    std::shared_ptr<native_auth::SnapshotCell> cell = std::make_shared<native_auth::SnapshotCell>();
    native_auth::MonitorGeneration generation = std::make_shared<std::atomic<std::uint64_t>>(1);

    TestLease() {
        cell->clock = clock;
        cell->snapshot.account = native_auth::Account{"emp-0001", "Somying"};
        cell->snapshot.valid_until = clock->now() + std::chrono::seconds(60);
    }
    native_auth::SessionLease lease() const {
        // The 60 seconds run from the clock's reading at this call, not from construction.
        return {1, cell, generation, clock->now() + std::chrono::seconds(60)};
    }
    void lapse() { generation->store(2); }
};

}  // namespace cloud
