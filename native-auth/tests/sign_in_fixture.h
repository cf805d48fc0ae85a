// A test against its own stand-in auth service over HTTPS, with its own
// LOCALAPPDATA. The service does not enforce its poll interval: the tests
// move the client's clock instead of waiting for it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "dev_services.h"
#include "local_app_data.h"
#include "native_auth/auth_client.h"
#include "native_auth/device_sign_in.h"
#include "result_checks.h"

namespace native_auth_test {

class SignInTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(succeeded(services_->configure({.enforce_interval = false})));
    }

public:
    dev::DevServices& services() { return *services_; }

    using ServiceTest::fault;
    using ServiceTest::hits;

    std::vector<dev::RecordedRequest> requests_to(std::string_view path) {
        auto counters = services_->counters();
        EXPECT_TRUE(succeeded(counters));
        return counters ? counters->requests_to(path) : std::vector<dev::RecordedRequest>{};
    }

    native_auth::SignInPrompt start() {
        auto prompt = native_auth::start_device_sign_in(client_, "Savoli Desktop");
        EXPECT_TRUE(succeeded(prompt));
        return prompt ? std::move(prompt).value() : native_auth::SignInPrompt{};
    }

    // Moves the client's clock on by `seconds` and lets the next poll go out.
    void advance(std::uint64_t seconds) {
        client_.created -= std::chrono::seconds(seconds);
        client_.next_poll_at = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    }

    // Advances just far enough for the pending sign-in's next request.
    void let_poll() {
        ASSERT_TRUE(client_.pending.has_value());
        const auto now = client_.now_secs();
        const auto earliest = client_.pending->earliest_poll;
        advance(earliest > now ? earliest - now : 0);
    }

    native_auth::PollOutcome poll_now(const native_auth::SignInPrompt& prompt) {
        let_poll();
        return native_auth::poll_device_sign_in(client_, prompt);
    }

    native_auth::AuthClient client_ = native_auth::new_auth_client();
};

inline const char* kind_name(native_auth::PollKind kind) {
    switch (kind) {
        case native_auth::PollKind::KeepPolling: return "KeepPolling";
        case native_auth::PollKind::SignedIn: return "SignedIn";
        case native_auth::PollKind::Failed: return "Failed";
    }
    return "?";
}

}  // namespace native_auth_test
