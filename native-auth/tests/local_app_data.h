// A test whose LOCALAPPDATA is a fresh folder of its own, so that its
// "session.lock" is never another test's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dev_services.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "stand_in.h"
#include "started_services.h"

#include "scratch.h"

namespace native_auth_test {

class LocalAppDataTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        platform::set_env("LOCALAPPDATA", platform::path_to_utf8(dir()));
    }
    void TearDown() override {
        platform::unset_env("LOCALAPPDATA");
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
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
    }

    void fault(const dev::Fault& f) { ASSERT_NO_FATAL_FAILURE(add_fault(*services_, f)); }
    dev::Counters counters() { return counters_of(*services_); }
    std::uint64_t hits(const std::string& path) { return counters().hits_of(path); }

    std::optional<dev::DevServices> services_;
};

}  // namespace native_auth_test
