// A signed-in employee against the stand-in services over HTTPS, with a
// Secret Service of its own (run inside dev/with-secret-service), and the
// cloud tree the stand-in lists for that employee.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "dev_services.h"
#include "local_app_data.h"
#include "manual_clock.h"
#include "native_auth/credential_storage.h"
#include "native_auth/scoped_client.h"
#include "native_auth/session_monitor.h"
#include "result_checks.h"
#include "stored_sign_in.h"

namespace cloud_test {

inline const std::string kFirstAccount = "emp-0001";
inline const std::string kSecondAccount = "emp-0002";

// A UUID text made from a small number, so tests can name their items.
inline std::string uuid_of(unsigned n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", n);
    return text;
}

class CloudServiceTest : public native_auth_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(succeeded(native_auth::delete_credentials()));
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
    }

    // A session monitor on a clock the test holds.
    native_auth::SessionMonitorHandle start_monitor() {
        native_auth::MonitorSeam seam = native_auth::real_monitor_seam();
        seam.clock = clock_;
        auto started = native_auth::start_session_monitor(std::move(seam));
        EXPECT_TRUE(started && started->has_value());
        if (!started || !started->has_value()) return nullptr;
        EXPECT_TRUE(clock_->await_wait(std::chrono::seconds(10)));
        return std::move(**started);
    }

    native_auth::ScopedClientHandle cloud_client() {
        if (!monitor_) monitor_ = start_monitor();
        if (!monitor_) return nullptr;
        auto made = native_auth::new_scoped_client(monitor_, native_auth::ScopedService::Cloud);
        EXPECT_TRUE(succeeded(made));
        return made ? std::move(*made) : nullptr;
    }

    // The id of the signed-in employee's cloud root.
    std::string root_id(native_auth::ScopedClient& client) {
        auto root = native_auth::ensure_cloud_session(client);
        EXPECT_TRUE(succeeded(root));
        return root ? root->id : std::string();
    }

    // Use with ASSERT_NO_FATAL_FAILURE.
    void set_tree(nlohmann::json tree, const std::string& account = kFirstAccount) {
        tree["account_id"] = account;
        auto set = services_->control("cloud-tree", tree.dump());
        ASSERT_TRUE(succeeded(set));
    }

    std::shared_ptr<dev::ManualClock> clock_ = std::make_shared<dev::ManualClock>();
    native_auth::SessionMonitorHandle monitor_;
};

}  // namespace cloud_test
