// Folder listings over HTTPS from the stand-in cloud drive, through the gate
// and the scoped-services client.
#include <gtest/gtest.h>

#include <string>

#include "cloud/cloud_listing.h"
#include "cloud_service_fixture.h"
#include "native_auth/cloud_gate.h"
#include "result_checks.h"

namespace cloud {
namespace {

using cloud_test::uuid_of;
using nlohmann::json;

// Gives each test a client and the root folder's id, read through that client; if either is
// missing, the fatal failure in SetUp keeps the test body from running. Tests then shape the
// service's tree or its faults, make a call, and look at the result or at the requests the service
// counted.
class CloudFetchTest : public cloud_test::CloudServiceTest {
protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that call, so without this check the
        // setup would go on with a service that did not start properly.
        if (HasFatalFailure()) return;
        client_ = cloud_client();
        ASSERT_TRUE(client_);
        root_ = root_id(*client_);
        ASSERT_FALSE(root_.empty());
    }

    // Requests the service has seen on the listing path. Reading the root id in SetUp must not add
    // to it, because tests below expect exactly 0 after a refused call.
    std::uint64_t listings() { return hits(std::string(native_auth::kCloudListingPath)); }

    native_auth::ScopedClientHandle client_;
    std::string root_;
};

// The service's order is kept: node 2 is declared before node 1 and must come back first. The
// request check then shows that one listing takes one request, with the folder id as its only
// query parameter.
TEST_F(CloudFetchTest, ListsTheRootAsTheServiceOrdersIt) {
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes",
                                       {{{"id", uuid_of(2)}, {"name", "Savoli Kelto"}, {"isDir", true}},
                                        {{"id", uuid_of(1)}, {"name", "notes.txt"}, {"size", 12}}}}}));
    auto items = fetch_cloud_listing(*client_, root_);
    ASSERT_TRUE(succeeded(items));
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].name, "Savoli Kelto");
    EXPECT_TRUE((*items)[0].isDir);
    EXPECT_EQ((*items)[1].size, 12u);
    const auto sent = counters().requests_to(std::string(native_auth::kCloudListingPath));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "folder=" + root_);
}

TEST_F(CloudFetchTest, AFolderListedAsArraysIsRead) {
    // Both the listing of folder 2 and the item in it are sent as arrays, so reading by position
    // is tried at both levels.
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes",
                                       {{{"id", uuid_of(2)}, {"name", "Savoli Kelto"}, {"isDir", true},
                                         {"listing_form", "array"}},
                                        {{"id", uuid_of(3)}, {"parent", uuid_of(2)}, {"name", "a.png"},
                                         {"form", "array"}}}}}));
    auto items = fetch_cloud_listing(*client_, uuid_of(2));
    ASSERT_TRUE(succeeded(items));
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].name, "a.png");
}

TEST_F(CloudFetchTest, AFolderIdThatIsNotUuidTextSendsNothing) {
    // Near misses of a 36-character id: one of 35, one of 37, and one of 36 with braces for its
    // first and last characters, which a check of the length alone would let through.
    for (const std::string& id : {root_.substr(1), root_ + "0", "{" + root_.substr(2) + "}"}) {
        SCOPED_TRACE(id);
        auto items = fetch_cloud_listing(*client_, id);
        EXPECT_FALSE(items);
        // Goes on to the next id after a wrong success, since there is no error to read then; an
        // ASSERT would end the test and hide the remaining ids.
        if (items) continue;
        EXPECT_EQ(items.error(), CloudErrorKind::BadData);
    }
    EXPECT_EQ(listings(), 0u);
}

TEST_F(CloudFetchTest, ARefusalOfTheGateSendsNothing) {
    // The refusal comes back as an AuthError, not a CloudErrorKind, because this calls the gate
    // directly instead of going through fetch_cloud_listing.
    auto refused = native_auth::cloud_api_call(*client_, native_auth::ScopedMethod::Get, "/cloud/v2/list/", {},
                                               std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), native_auth::AuthError::InvalidRequest);
    EXPECT_EQ(listings(), 0u);
}

TEST_F(CloudFetchTest, StatusesMapToKinds) {
    // Only 401 and 403 count as a matter of access, and 429, 500 and 503 as a service that may
    // answer later. The rest are bad data, even 204, which is a success code but not a listing.
    const struct { int status; CloudErrorKind kind; } cases[] = {
        {204, CloudErrorKind::BadData},     {404, CloudErrorKind::BadData},     {418, CloudErrorKind::BadData},
        {401, CloudErrorKind::Access},      {403, CloudErrorKind::Access},      {429, CloudErrorKind::Unreachable},
        {500, CloudErrorKind::Unreachable}, {503, CloudErrorKind::Unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Removes the previous row's fault, so that each status is answered by its own row.
        ASSERT_TRUE(succeeded(services_->clear_faults()));
        fault({.path = std::string(native_auth::kCloudListingPath), .kind = dev::FaultKind::Status,
               .status = c.status, .body = "{}"});
        auto items = fetch_cloud_listing(*client_, root_);
        EXPECT_FALSE(items) << c.status;
        if (items) continue;
        EXPECT_EQ(items.error(), c.kind) << c.status;
    }
}

TEST_F(CloudFetchTest, ABadBodyIsBadData) {
    fault({.path = std::string(native_auth::kCloudListingPath), .kind = dev::FaultKind::Malformed});
    auto items = fetch_cloud_listing(*client_, root_);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), CloudErrorKind::BadData);
}

// Ordinary items of about 300 bytes: 20,000 of them are about 6 MB, far
// over the 2 MiB cap of other scoped calls.
TEST_F(CloudFetchTest, TwentyThousandOrdinaryItemsLoadAndOneMoreIsBadData) {
    const std::string app = uuid_of(2);
    const std::string big = uuid_of(3);
    // Two sibling folders, one at the limit and one a single item over it, so both sides are tried
    // against the same tree.
    ASSERT_NO_FATAL_FAILURE(set_tree(
        {{"nodes",
          {{{"id", app}, {"name", "Savoli Kelto"}, {"isDir", true}},
           {{"id", big}, {"name", "Savoli Ravik"}, {"isDir", true}}}},
         {"generate",
          {{{"kind", "files"}, {"parent", app}, {"count", 20'000}, {"style", "ordinary"}},
           {{"kind", "files"}, {"parent", big}, {"count", 20'001}, {"style", "ordinary"}}}}}));
    auto items = fetch_cloud_listing(*client_, app);
    ASSERT_TRUE(succeeded(items));
    EXPECT_EQ(items->size(), 20'000u);
    // One item too many refuses the whole listing; it is not cut down to the first 20,000.
    auto over = fetch_cloud_listing(*client_, big);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), CloudErrorKind::BadData);
}

TEST_F(CloudFetchTest, OtherScopedPathsStillRefuseOneByteOverTwoMebibytes) {
    const std::string search = "/cloud/savoli/v1/search";
    // 2 MiB is 2 * 1,048,576 = 2,097,152 bytes, so this body is one byte over and the call below
    // sends exactly the cap, which must still pass.
    fault({.path = search, .kind = dev::FaultKind::Body, .status = 200, .size = 2'097'153});
    auto over = native_auth::call_scoped_service(*client_, native_auth::ScopedMethod::Get, search + "?q=x", {},
                                                 false, std::nullopt);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), native_auth::AuthError::InvalidResponse);
    ASSERT_TRUE(succeeded(services_->clear_faults()));
    fault({.path = search, .kind = dev::FaultKind::Body, .status = 200, .size = 2'097'152});
    auto at = native_auth::call_scoped_service(*client_, native_auth::ScopedMethod::Get, search + "?q=x", {}, false,
                                               std::nullopt);
    ASSERT_TRUE(succeeded(at));
    EXPECT_EQ(at->body.size(), 2'097'152u);
}

TEST_F(CloudFetchTest, AForeignParentIdIsBadData) {
    // With no "parent" the node is listed under the root, while the "parentId" it reports names
    // another folder. That single mismatch refuses the whole listing.
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes",
                                       {{{"id", uuid_of(2)}, {"name", "x"}, {"parentId", uuid_of(9)}}}}}));
    auto items = fetch_cloud_listing(*client_, root_);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), CloudErrorKind::BadData);
}

}  // namespace
}  // namespace cloud
