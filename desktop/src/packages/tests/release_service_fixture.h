// Test support: the installed-copies scratch machine with the stand-in
// services started for this test and this process pointed at them.
#pragma once

#include <optional>
#include <utility>

#include "dev_services.h"
#include "installed_fixture.h"
#include "result_checks.h"

namespace packages_test {

class ReleaseServiceFixture : public InstalledFixture {
protected:
    void SetUp() override {
        InstalledFixture::SetUp();
        auto started = dev::DevServices::start();
        ASSERT_TRUE(succeeded(started));
        services_.emplace(std::move(started).value());
        services_->apply_to_environment();
    }

    std::optional<dev::DevServices> services_;
};

}  // namespace packages_test
