// A test whose LOCALAPPDATA is a fresh folder of its own, so that its
// "session.lock" is never another test's.
#pragma once

#include <cstdlib>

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

}  // namespace native_auth_test
