// Starting the stand-in services: cheap, with no child process of their own,
// and a wait for readiness that ends when the instance does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "dev_services.h"
#include "platform/https.h"
#include "result_checks.h"
#include "scratch.h"

namespace {

using namespace std::chrono_literals;
using dev::DevServices;

// Sets an environment variable for the test's life, then restores it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class StandInStartTest : public platform_test::ScratchTest {};

TEST_F(StandInStartTest, AnInstanceMakesItsCertificateWithoutTheOpensslTool) {
    // An openssl first on the PATH that fails whatever it is asked.
    write_text(dir() / "openssl", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(dir() / "openssl", std::filesystem::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const ScopedVariable path("PATH", dir().string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin"));
    auto started = DevServices::start();
    ASSERT_TRUE(succeeded(started));

    auto agent = platform::https::Agent::create({"Savoli-Test/1", 10s, 5s, {.pem = {}, .pem_file = started->ca_file()}});
    ASSERT_TRUE(succeeded(agent));
    platform::https::Request request;
    request.url = started->base_url() + "/native-auth/v1/session";
    auto reply = agent->fetch(request, 4096);
    ASSERT_TRUE(succeeded(reply)) << "its certificate was refused: ";
    EXPECT_EQ(reply->head.status, 401);
}

TEST_F(StandInStartTest, TheWaitForReadinessEndsWhenTheInstanceEnds) {
    auto started = DevServices::start({.ca_dir = dir().string()});  // no CA in it
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "the stand-in services stopped before they were ready");
}

}  // namespace
