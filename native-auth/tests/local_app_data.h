// A test whose LOCALAPPDATA is a fresh folder of its own, so that its
// "session.lock" is never another test's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "dev_services.h"

#include "scratch.h"

namespace native_auth_test {

class LocalAppDataTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("LOCALAPPDATA", dir().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LOCALAPPDATA");
        ScratchTest::TearDown();
    }

    std::filesystem::path sign_in_folder() const { return dir() / "Savoli" / "NativeAuth"; }
};

// The same, with a stand-in service of its own that the built-in settings
// point at for this process.
class ServiceTest : public LocalAppDataTest {
protected:
    void SetUp() override {
        LocalAppDataTest::SetUp();
        auto started = dev::DevServices::start();
        ASSERT_TRUE(started) << started.error().message;
        services_.emplace(std::move(started).value());
        services_->apply_to_environment();
    }

    void fault(const dev::Fault& f) {
        auto id = services_->set_fault(f);
        ASSERT_TRUE(id) << id.error().message;
    }

    std::uint64_t hits(const std::string& path) {
        auto counters = services_->counters();
        EXPECT_TRUE(counters);
        return counters ? counters->hits_of(path) : 0;
    }

    std::optional<dev::DevServices> services_;
};

}  // namespace native_auth_test
