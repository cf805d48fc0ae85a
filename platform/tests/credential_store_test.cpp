// Runs against the user's credential store: inside dev/with-secret-service on
// Linux (a Secret Service of its own), the Credential Manager on Windows.
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <string>

#include "credential_planting.h"
#include "result_checks.h"

namespace {

using platform::CredentialErrorKind;
using platform::CredentialName;
using platform::SecretBuffer;

constexpr std::string_view kService = "test.savoli.credential";

std::string pattern(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[i % 36]);
    return text;
}

// Each test has credentials of its own, named after it and gone before and
// after it: the Credential Manager of a Windows test run is shared by every
// test process and kept between runs.
class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override { remove_all(); }
    void TearDown() override { remove_all(); }

    CredentialName name() const { return {kService, user_}; }
    CredentialName second_name() const { return {kService, second_user_}; }

private:
    void remove_all() const {
        (void)platform::delete_credential(name());
        (void)platform::delete_credential(second_name());
    }

    std::string user_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string second_user_ = user_ + ".second";
};

TEST_F(CredentialStore, StoresReadsReplacesAndDeletes) {
    ASSERT_TRUE(succeeded(platform::open_credential_store()));

    auto none = platform::read_credential(name());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, CredentialErrorKind::NotFound);

    ASSERT_TRUE(succeeded(platform::write_credential(name(), SecretBuffer(std::string_view("first secret")))));
    auto first = platform::read_credential(name());
    ASSERT_TRUE(succeeded(first));
    EXPECT_EQ(first->view(), "first secret");

    ASSERT_TRUE(succeeded(platform::write_credential(name(), SecretBuffer(std::string_view("second")))));
    EXPECT_EQ(platform::read_credential(name())->view(), "second");

    // Another user name of the same service is another credential.
    auto other = platform::read_credential(second_name());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, CredentialErrorKind::NotFound);

    ASSERT_TRUE(succeeded(platform::delete_credential(name())));
    EXPECT_EQ(platform::read_credential(name()).error().kind, CredentialErrorKind::NotFound);
    EXPECT_EQ(platform::delete_credential(name()).error().kind, CredentialErrorKind::NotFound);
}

TEST_F(CredentialStore, SecretOverTheGenericCredentialLimitIsRefused) {
    ASSERT_TRUE(succeeded(platform::write_credential(name(), SecretBuffer(std::string_view("kept")))));
    const std::string at_limit = pattern(platform::max_credential_secret_bytes);
    ASSERT_TRUE(succeeded(platform::write_credential(second_name(), SecretBuffer(at_limit))));
    EXPECT_TRUE(platform::read_credential(second_name())->view() == at_limit);

    auto refused = platform::write_credential(name(), SecretBuffer(pattern(platform::max_credential_secret_bytes + 1)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CredentialErrorKind::Other);
    EXPECT_EQ(refused.error().message, platform::credential_too_large_message);
    EXPECT_EQ(platform::read_credential(name())->view(), "kept");
}

// Damaged entries, as another program might leave them: one too large to
// read is refused, and bytes that are no text come back as they are, for the
// caller to judge.
TEST_F(CredentialStore, StoredSecretIsReadOnlyUpToItsLimit) {
    const std::string at_limit = pattern(platform::max_credential_read_bytes);
    if (!platform_test::plant_credential(name(), at_limit)) GTEST_SKIP() << "the system keeps secrets within its limit";
    auto read = platform::read_credential(name());
    ASSERT_TRUE(succeeded(read));
    EXPECT_TRUE(read->view() == at_limit);

    ASSERT_TRUE(platform_test::plant_credential(name(), pattern(platform::max_credential_read_bytes + 1)));
    auto over = platform::read_credential(name());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, CredentialErrorKind::Other);
    EXPECT_EQ(over.error().message, platform::stored_credential_too_large_message);
}

TEST_F(CredentialStore, BytesThatAreNotTextComeBackAsStored) {
    const std::string damaged = "{\"access\":\"\xff\xfe";
    ASSERT_TRUE(platform_test::plant_credential(name(), damaged));
    auto read = platform::read_credential(name());
    ASSERT_TRUE(succeeded(read));
    EXPECT_TRUE(read->view() == damaged);
}

}  // namespace
