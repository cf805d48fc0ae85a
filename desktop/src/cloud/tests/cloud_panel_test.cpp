/*
 * Drives a cloud panel through repaints, header actions, cancel and reset with no thread behind
 * it, and checks its state after each step. The panel's launch hook gives the test a start record;
 * the test reads requests from that record and sends replies through it. A reply waits in the
 * channel until a repaint takes it, so tests that send one call update() before looking at the
 * state. The last test leaves the panel aside and checks that a link reaches its opener only under
 * a current lease.
 */
#include "cloud/cloud_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "packages/app_table.h"
#include "result_checks.h"
#include "test_lease.h"

namespace cloud {
namespace {

// Stands in for the worker thread: keeps each start record the panel hands
// over, so the test reads its requests and sends its replies.
class CloudPanelTest : public testing::Test {
protected:
    // A refused start returns an error and records nothing, so worker() then still means the last
    // one that did start.
    void SetUp() override {
        panel_.launch_worker = [this](CloudWorkerStart start) -> platform::Status<> {
            if (!can_start_) return platform::fail("no thread");
            workers_.push_back(std::make_unique<CloudWorkerStart>(std::move(start)));
            return {};
        };
    }

    // Needs at least one successful launch before it, as back() on an empty vector is undefined.
    CloudWorkerStart& worker() { return *workers_.back(); }

    // Takes what is queued without waiting, in the order sent. A later call therefore returns only
    // requests sent since this one.
    std::vector<CloudRequest> taken() {
        std::vector<CloudRequest> out;
        for (auto r = worker().requests.try_receive(); r; r = worker().requests.try_receive()) out.push_back(std::move(*r));
        return out;
    }

    void reply(std::uint64_t sequence, CloudErrorKind kind) { ASSERT_TRUE(succeeded(worker().replies.send({sequence, kind}))); }
    void reply_loaded(std::uint64_t sequence) {
        CloudContents contents;
        contents.lease = lease_.lease();
        contents.entries.push_back(CloudEntry{Item{}, "Savoli / x", "savoli / x / a"});
        ASSERT_TRUE(succeeded(worker().replies.send({sequence, std::move(contents)})));
    }

    // The panel gets the address of account_, so assigning to account_ changes who is signed in at
    // the next repaint.
    bool update() { return update_cloud_panel(panel_, &account_, repaint_); }

    std::optional<CloudErrorKind> failed() const {
        if (const auto* f = std::get_if<page_state::Failed>(&panel_.state)) return f->kind;
        return std::nullopt;
    }
    bool loaded() const { return std::holds_alternative<page_state::Loaded>(panel_.state); }

    CloudPanel panel_;
    native_auth::Account account_{"emp-0001", "Somying"};
    RepaintRequest repaint_ = [] {};
    // Earlier records stay here after a new launch, so a test can still look at the old worker's
    // channels. The unique_ptr keeps each record in place while the vector grows.
    std::vector<std::unique_ptr<CloudWorkerStart>> workers_;
    bool can_start_ = true;
    TestLease lease_;
};

TEST_F(CloudPanelTest, TheFirstRepaintSendsOneRequestForTheFirstApp) {
    EXPECT_TRUE(update());
    ASSERT_EQ(workers_.size(), 1u);
    EXPECT_EQ(worker().account_id, "emp-0001");
    const auto requests = taken();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sequence, 1u);
    EXPECT_EQ(requests[0].app.id, packages::suite_apps()[0].id);
    EXPECT_TRUE(panel_.awaiting_reply);
    // A repaint while a reply is awaited still draws, but must not send the request again.
    EXPECT_TRUE(update());
    EXPECT_TRUE(taken().empty());
}

TEST_F(CloudPanelTest, AnotherAppSupersedesTheRunningRequest) {
    update();
    // This copy shares its cancel flag with the panel's request, which is how the test sees the
    // flag raised later.
    const CloudRequest first = taken().at(0);
    panel_.search_text = "png";
    const std::size_t before = panel_.app_index;
    panel_.app_index = 3;
    // The app index is changed first and the old one passed in: 0 against 3 is what counts as a
    // change, with no refresh asked for.
    apply_cloud_header_actions(panel_, before, false, repaint_);
    EXPECT_TRUE(first.cancel.raised());
    EXPECT_TRUE(panel_.search_text.empty());
    const auto second = taken();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].sequence, 2u);
    EXPECT_EQ(second[0].app.id, packages::suite_apps()[3].id);
    EXPECT_FALSE(second[0].cancel.raised());
    reply(1, CloudErrorKind::BadData);  // the superseded request's answer
    update();
    EXPECT_TRUE(panel_.awaiting_reply);
    EXPECT_FALSE(failed());
}

TEST_F(CloudPanelTest, CancelThenRefreshDiscardsTheCancelledReply) {
    update();
    const CloudRequest first = taken().at(0);
    cancel_cloud_request(panel_);
    EXPECT_TRUE(first.cancel.raised());
    EXPECT_EQ(failed(), CloudErrorKind::Cancelled);
    EXPECT_FALSE(panel_.awaiting_reply);
    apply_cloud_header_actions(panel_, panel_.app_index, true, repaint_);
    // The request was 1 and the cancel used up 2, so the refresh is 3 and the late answer to 1
    // cannot match it.
    EXPECT_EQ(taken().at(0).sequence, 3u);
    reply(1, CloudErrorKind::Cancelled);
    update();
    EXPECT_TRUE(panel_.awaiting_reply);
    EXPECT_FALSE(failed());
    EXPECT_EQ(workers_.size(), 1u);  // the worker stays for the next request
}

TEST_F(CloudPanelTest, AStaleAndACurrentReplyAreHandledInOneRepaint) {
    update();
    apply_cloud_header_actions(panel_, panel_.app_index, true, repaint_);  // sequence 2
    // Both replies are queued before a single update(), so the panel has to pass over the stale
    // one and go on to the current one in the same repaint.
    reply(1, CloudErrorKind::BadData);
    reply_loaded(2);
    update();
    EXPECT_TRUE(loaded());
    EXPECT_FALSE(panel_.awaiting_reply);
}

TEST_F(CloudPanelTest, ALapsedLeaseDropsTheListAndTheWorker) {
    update();
    taken();
    reply_loaded(1);
    update();
    ASSERT_TRUE(loaded());
    // No reply arrives after this; the repaint itself has to notice that the lease behind the
    // loaded list has ended.
    lease_.lapse();
    update();
    EXPECT_EQ(failed(), CloudErrorKind::Access);
    EXPECT_FALSE(panel_.worker);
    // With no wait, an open but empty channel would give another error. Closed shows that the
    // panel has let go of its sending end.
    EXPECT_TRUE(workers_.back()->requests.receive_for(std::chrono::milliseconds(0)).error() ==
                platform::ReceiveError::Closed);
    apply_cloud_header_actions(panel_, panel_.app_index, true, repaint_);
    EXPECT_EQ(workers_.size(), 2u);
    // Numbering starts again with each worker. That is unambiguous because the new worker has
    // channels of its own, where no old reply can turn up.
    EXPECT_EQ(taken().at(0).sequence, 1u);
}

TEST_F(CloudPanelTest, AResetStartsOverWithTheFirstAppAndANewWorker) {
    update();
    panel_.search_text = "x";
    panel_.app_index = 5;
    // Taken before the reset, so that the raised flag can be seen on a request the panel has
    // already forgotten.
    const CloudRequest first = taken().at(0);
    reset_cloud_panel(panel_);
    EXPECT_TRUE(first.cancel.raised());
    EXPECT_TRUE(panel_.search_text.empty());
    EXPECT_EQ(panel_.app_index, 0u);
    EXPECT_FALSE(panel_.account_id);
    EXPECT_FALSE(panel_.awaiting_reply);
    EXPECT_TRUE(workers_[0]->requests.receive_for(std::chrono::milliseconds(0)).error() ==
                platform::ReceiveError::Closed);
    update();
    EXPECT_EQ(workers_.size(), 2u);
    EXPECT_EQ(taken().at(0).sequence, 1u);
}

TEST_F(CloudPanelTest, AnotherAccountEndsTheOldWorker) {
    update();
    taken();
    account_ = {"emp-0002", "Somchai"};
    update();
    // The first record is still in the list, so two records mean one new launch for the new
    // account.
    ASSERT_EQ(workers_.size(), 2u);
    EXPECT_EQ(workers_[1]->account_id, "emp-0002");
    EXPECT_EQ(taken().at(0).sequence, 1u);
}

TEST_F(CloudPanelTest, NoAccountDrawsNothingAndResets) {
    update();
    EXPECT_FALSE(update_cloud_panel(panel_, nullptr, repaint_));
    EXPECT_FALSE(panel_.account_id);
    EXPECT_FALSE(panel_.worker);
    // With the account gone, asking for a listing fails as Access and starts no worker.
    request_cloud_listing(panel_, repaint_);
    EXPECT_EQ(failed(), CloudErrorKind::Access);
}

TEST_F(CloudPanelTest, AWorkerThatCannotStartOrHasEndedIsUnreachable) {
    can_start_ = false;
    update();
    EXPECT_EQ(failed(), CloudErrorKind::Unreachable);
    EXPECT_FALSE(panel_.worker);
    can_start_ = true;
    apply_cloud_header_actions(panel_, panel_.app_index, true, repaint_);
    ASSERT_TRUE(panel_.awaiting_reply);
    workers_.back()->replies = platform::Sender<CloudReply>(workers_.back()->replies);  // still open
    workers_.back()->requests.close();  // the worker has ended
    // No update() comes between, so it is the failed send on the closed request channel that turns
    // the panel to Unreachable.
    apply_cloud_header_actions(panel_, panel_.app_index, true, repaint_);
    EXPECT_EQ(failed(), CloudErrorKind::Unreachable);
    EXPECT_FALSE(panel_.worker);
}

TEST_F(CloudPanelTest, AClosedReplyChannelWhileWaitingIsUnreachable) {
    update();
    workers_.back()->replies.close();
    update();
    EXPECT_EQ(failed(), CloudErrorKind::Unreachable);
    EXPECT_TRUE(panel_.worker);  // kept until the next request finds it gone
}

TEST(OpenDriveLink, OnlyUnderACurrentLease) {
    TestLease lease;
    std::vector<std::string> opened;
    const DriveLinkOpener opener = [&](std::string_view url) -> platform::Status<> {
        opened.emplace_back(url);
        return {};
    };
    EXPECT_TRUE(open_drive_link(opener, "https://drive.savol/s/abcdef", lease.lease()));
    // The lease is taken while current and used after the lapse: holding one is not enough, it is
    // checked when the link is opened.
    const auto held = lease.lease();
    lease.lapse();
    EXPECT_FALSE(open_drive_link(opener, "https://drive.savol/s/ghijkl", held));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://drive.savol/s/abcdef"}));
}

}  // namespace
}  // namespace cloud
