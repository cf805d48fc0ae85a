// Test support: the installed-copies scratch machine with the stand-in
// services started for this test and this process pointed at them.
#pragma once

#include <optional>

#include "started_services.h"
#include "installed_fixture.h"

namespace packages_test {

class ReleaseServiceFixture : public InstalledFixture {
protected:
    void SetUp() override {
        InstalledFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
    }

    std::optional<dev::DevServices> services_;
};

}  // namespace packages_test
