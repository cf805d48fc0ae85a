// Test support: the HTTPS agent against a stand-in services instance of
// its own, over real TLS on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dev_services.h"
#include "started_services.h"
#include "platform/https.h"
#include "result_checks.h"

namespace https_agent_test {

using namespace std::chrono_literals;
using dev::DevServices;
using dev::Fault;
using dev::FaultKind;
using platform::https::AcceptEncoding;
using platform::https::Agent;
using platform::https::AgentOptions;
using platform::https::BodySink;
using platform::https::ByteRange;
using platform::https::Method;
using platform::https::Request;
using platform::https::TransportErrorKind;

inline constexpr std::size_t cap = 16384;

inline std::string text(const platform::SecretBuffer& b) { return std::string(b.view()); }

inline std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

class HttpsAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dev::start_services(services));
    }

    Agent agent(std::chrono::milliseconds overall = 10s) const {
        auto made = Agent::create(AgentOptions{"Savoli-Test/1", overall, 5s, {.pem = {}, .pem_file = services->ca_file()}});
        EXPECT_TRUE(succeeded(made));
        return std::move(made).value();
    }

    std::string url(std::string_view path) const { return services->base_url() + std::string(path); }

    Request get(std::string_view path) const {
        Request r;
        r.url = url(path);
        return r;
    }

    void fault(const Fault& f) {
        auto set = services->set_fault(f);
        ASSERT_TRUE(succeeded(set));
    }

    std::optional<DevServices> services;
};

}  // namespace https_agent_test
