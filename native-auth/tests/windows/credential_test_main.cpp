// The main of the Windows test programs that reach the Credential Manager.
// On Linux each case runs in a process with a Secret Service of its own,
// which starts empty; here a program's cases run in one process against the
// user's one store, so the hub's entries go before each case starts.
#include <gtest/gtest.h>

#include "windows/credential_clearing.h"
#include "native_auth/credential_storage.h"

namespace {

class EmptiedCredentialStore : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const auto removed = platform_test::remove_credentials_of(native_auth::kCredentialService);
        if (!removed) ADD_FAILURE() << "the hub's credentials could not be removed: " << removed.error().message;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EmptiedCredentialStore);  // the list owns it
    return RUN_ALL_TESTS();
}
