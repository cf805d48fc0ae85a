// The worker with the real sign-in operations and the real clock, against the
// stand-in service; runs inside dev/with-secret-service.
#include "auth/auth_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dev_services.h"
#include "local_app_data.h"
#include "native_auth/credential_storage.h"
#include "result_checks.h"

namespace auth {
namespace {

// Each test starts without stored credentials, so that a session left by an earlier test can't
// turn the first event into SignedIn.
class AuthWorkerServiceTest : public native_auth_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(succeeded(native_auth::delete_credentials()));
    }

    // The next applied event, within a generous real limit; the device
    // sign-in waits out the service's 5 s poll interval.
    std::optional<AuthEvent> next_event(AuthWorkerHandle& handle) {
        // 30,000 rounds of at least 1 ms each allow 30 seconds or more, after which the caller
        // gets no event.
        for (int i = 0; i < 30'000; ++i) {
            auto events = take_current_auth_events(handle);
            if (!events.empty()) {
                // Only the first event is returned and others in the batch would be lost, so the
                // tests rely on the worker sending one event per step.
                EXPECT_EQ(events.size(), 1u);
                return std::move(events.front());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
};

TEST_F(AuthWorkerServiceTest, SignsInThroughTheBrowserAndOutAgain) {
    auto started = start_auth_worker();
    ASSERT_TRUE(succeeded(started));
    AuthWorkerHandle handle = std::move(*started);
    // Waits for the start-up result before sending Start. A command sent sooner would raise the
    // generation, and this event could be dropped as stale.
    auto first = next_event(handle);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<auth_event::SignedOut>(*first));

    send_auth_command(handle, AuthCommand::Start);
    auto waiting = next_event(handle);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(std::holds_alternative<auth_event::Waiting>(*waiting));
    const auto& prompt = std::get<auth_event::Waiting>(*waiting);
    EXPECT_NE(prompt.verification_uri_complete.find(prompt.user_code), std::string::npos);
    ASSERT_TRUE(succeeded(services_->approve(prompt.user_code)));

    auto signed_in = next_event(handle);
    ASSERT_TRUE(signed_in);
    ASSERT_TRUE(std::holds_alternative<auth_event::SignedIn>(*signed_in));
    EXPECT_EQ(std::get<auth_event::SignedIn>(*signed_in).account.id, "emp-0001");
    auto stored = native_auth::load_credentials();
    // Checks two things: that loading succeeded and that credentials were found.
    ASSERT_TRUE(stored && *stored);

    send_auth_command(handle, AuthCommand::SignOut);
    // The worker sends this event after the sign-out operation has returned, so the credentials
    // and counters can be read without a further wait.
    auto signed_out = next_event(handle);
    ASSERT_TRUE(signed_out);
    EXPECT_TRUE(std::holds_alternative<auth_event::SignedOut>(*signed_out));
    auto gone = native_auth::load_credentials();
    ASSERT_TRUE(succeeded(gone));
    EXPECT_FALSE(gone->has_value());
    auto counted = services_->counters();
    ASSERT_TRUE(succeeded(counted));
    EXPECT_EQ(counted->revokes, 1u);
    // Polled every second by the worker, but asked only once the service's
    // interval had passed, by which time the approval was in.
    EXPECT_EQ(counted->hits_of("/native-auth/v1/poll"), 1u);
    ASSERT_EQ(counted->sign_ins.size(), 1u);
    // Spelled out instead of using kDeviceName, so that a change to the constant makes this test
    // fail.
    EXPECT_EQ(counted->sign_ins[0].device_name, "Savoli Desktop");
}

TEST_F(AuthWorkerServiceTest, AStoredSessionIsAnnouncedAtStartUp) {
    {
        // The handle's scope ends with this block, which tells the first worker to quit without
        // signing out, so the credentials stay stored.
        auto first = start_auth_worker();
        ASSERT_TRUE(succeeded(first));
        AuthWorkerHandle handle = std::move(*first);
        // Takes the start-up event off the queue so that the next one read belongs to Start.
        ASSERT_TRUE(next_event(handle));
        send_auth_command(handle, AuthCommand::Start);
        auto waiting = next_event(handle);
        ASSERT_TRUE(waiting && std::holds_alternative<auth_event::Waiting>(*waiting));
        ASSERT_TRUE(succeeded(services_->approve(std::get<auth_event::Waiting>(*waiting).user_code)));
        auto signed_in = next_event(handle);
        ASSERT_TRUE(signed_in && std::holds_alternative<auth_event::SignedIn>(*signed_in));
    }
    // This worker has a new client and is sent no command, so it can announce the account only
    // from what the first sign-in stored.
    auto second = start_auth_worker();
    ASSERT_TRUE(succeeded(second));
    AuthWorkerHandle handle = std::move(*second);
    auto first = next_event(handle);
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<auth_event::SignedIn>(*first));
    EXPECT_EQ(std::get<auth_event::SignedIn>(*first).account.id, "emp-0001");
}

}  // namespace
}  // namespace auth
