// The "savoli-my-cloud" worker over HTTPS against the stand-in cloud drive,
// with a Secret Service of its own.
#include "cloud/cloud_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cloud_service_fixture.h"
#include "native_auth/scoped_http.h"
#include "platform/thread.h"
#include "result_checks.h"

namespace cloud {
namespace {

using cloud_test::uuid_of;
using nlohmann::json;

const std::string kApp = uuid_of(0xA00);
const std::string kListPath(native_auth::kCloudListingPath);

json folder(const std::string& id, const std::string& name, const std::string& parent = "root") {
    return {{"id", id}, {"parent", parent}, {"name", name}, {"isDir", true}};
}
json file(const std::string& id, const std::string& name, const std::string& parent) {
    return {{"id", id}, {"parent", parent}, {"name", name}, {"isDir", false}};
}

// Runs the real worker loop on a thread of its own and speaks to it through two channels: the test
// holds the sending end for requests and the receiving end for replies. The two counters are
// atomic because the worker's thread raises them while the test reads them.
class CloudWorkerTest : public cloud_test::CloudServiceTest {
protected:
    void TearDown() override {
        // The order matters: joining first would wait for a worker that is still waiting for
        // requests. The join must also come before the base class tears down, because the worker's
        // callbacks use this fixture.
        requests_.reset();  // the worker finds its channel closed and ends
        if (thread_.joinable()) thread_.join();
        CloudServiceTest::TearDown();
    }

    // Call it once in a test, as assigning over a thread that is still joinable ends the process.
    void start_worker(const std::string& account = cloud_test::kFirstAccount) {
        auto requests = platform::make_unbounded_channel<CloudRequest>();
        auto replies = platform::make_unbounded_channel<CloudReply>();
        CloudWorkerStart start{std::move(requests.receiver), std::move(replies.sender), account,
                               [this] { repaints_.fetch_add(1); }, [this] {
                                   // Counted before the start is tried, so a failed start counts
                                   // too. The monitor runs on the fixture's manual clock.
                                   monitors_started_.fetch_add(1);
                                   native_auth::MonitorSeam seam = native_auth::real_monitor_seam();
                                   seam.clock = clock_;
                                   return native_auth::start_session_monitor(std::move(seam));
                               }};
        // The lambda is mutable so that it can give the start record, with the worker's ends of
        // both channels, over to the worker.
        auto thread = platform::start_named_thread(std::string(kCloudWorkerThreadName),
                                                   [start = std::move(start)]() mutable {
                                                       cloud_worker_main(std::move(start));
                                                   });
        ASSERT_TRUE(succeeded(thread));
        thread_ = std::move(*thread);
        requests_.emplace(std::move(requests.sender));
        replies_.emplace(std::move(replies.receiver));
    }

    // Each request gets its own cancel flag and progress counter. The app id must be in the suite
    // table.
    CloudRequest request(std::uint64_t sequence, std::string_view app_id = "kelto") {
        CloudRequest r;
        r.sequence = sequence;
        r.app = *packages::find_suite_app(app_id);
        return r;
    }

    void send(CloudRequest r) { ASSERT_TRUE(succeeded(requests_->send(std::move(r)))); }

    CloudReply next_reply() {
        // A wait that runs out is recorded as a failure and gives sequence 0, which no test sends,
        // so the caller can go on without touching an empty result.
        auto reply = replies_->receive_for(std::chrono::seconds(120));
        EXPECT_TRUE(succeeded(reply));
        return reply ? std::move(*reply) : CloudReply{0, CloudErrorKind::BadData};
    }

    // The reply to one request sent now.
    CloudReply ask(std::string_view app_id = "kelto") {
        // Numbers start at 1. A test that also sends requests by hand has to set sequence_ itself
        // to keep them from repeating.
        const std::uint64_t sequence = ++sequence_;
        send(request(sequence, app_id));
        CloudReply reply = next_reply();
        EXPECT_EQ(reply.sequence, sequence);
        return reply;
    }

    // Empty for a reply with contents, so a test asserts on this before it calls contents().
    static std::optional<CloudErrorKind> failure(const CloudReply& reply) {
        if (const auto* kind = std::get_if<CloudErrorKind>(&reply.outcome)) return *kind;
        return std::nullopt;
    }
    // Throws if the reply is a failure. The reference points into the reply, which has to outlive
    // it.
    static const CloudContents& contents(const CloudReply& reply) { return std::get<CloudContents>(reply.outcome); }

    std::optional<platform::Sender<CloudRequest>> requests_;
    std::optional<platform::Receiver<CloudReply>> replies_;
    std::thread thread_;
    std::atomic<int> repaints_{0};
    std::atomic<int> monitors_started_{0};
    std::uint64_t sequence_ = 0;
};

// The other app's folder, the file inside it and the loose file at the root must all be left out,
// which leaves three of the seven nodes.
TEST_F(CloudWorkerTest, WalksTheAppFoldersAndSortsTheEntries) {
    const std::string sub = uuid_of(0xA01);
    ASSERT_NO_FATAL_FAILURE(set_tree(
        {{"nodes",
          {folder(kApp, "SAVOLI KELTO"), folder(uuid_of(0xB00), "Savoli Ravik"), file(uuid_of(0xB01), "x", "root"),
           file(uuid_of(0xA02), "Zeta.PNG", kApp), folder(sub, "Άλμπουμ ΟΔΟΣ", kApp),
           file(uuid_of(0xA03), "alpha.txt", sub), file(uuid_of(0xB02), "other", uuid_of(0xB00))}}}));
    ASSERT_NO_FATAL_FAILURE(start_worker());
    const CloudReply reply = ask();
    ASSERT_FALSE(failure(reply));
    const CloudContents& got = contents(reply);
    EXPECT_TRUE(got.app_folder_found);
    EXPECT_FALSE(got.partial);
    ASSERT_EQ(got.entries.size(), 3u);
    EXPECT_EQ(got.entries[0].item.name, "Zeta.PNG");
    EXPECT_EQ(got.entries[0].location, "Savoli / SAVOLI KELTO");
    // The key is the location and the name joined, then lowercased. Keys sort by bytes, so
    // "zeta.png" comes before the Greek name, and the sub-folder before the file inside it.
    EXPECT_EQ(got.entries[0].key, "savoli / savoli kelto / zeta.png");
    EXPECT_EQ(got.entries[1].key, "savoli / savoli kelto / άλμπουμ οδος");
    EXPECT_EQ(got.entries[2].location, "Savoli / SAVOLI KELTO / Άλμπουμ ΟΔΟΣ");
    EXPECT_EQ(got.entries[2].key, "savoli / savoli kelto / άλμπουμ οδος / alpha.txt");
    EXPECT_TRUE(native_auth::is_lease_current(got.lease));
    // The stand-in's root link is a share link of the web drive: no app
    // folder has a link of its own.
    ASSERT_TRUE(got.web_link);
    EXPECT_TRUE(got.web_link->starts_with("https://" + services_->webdrive_host() + "/s/"));
    ASSERT_FALSE(failure(ask()));  // taken only after the first reply's repaint
    EXPECT_GE(repaints_.load(), 1);
}

// An app folder's own link is used only if it is the one folder that matches and its link is
// accepted; otherwise the root's link stands in.
TEST_F(CloudWorkerTest, WebLinkComesFromTheOneAppFolderOrTheRoot) {
    const std::string host = "https://" + services_->webdrive_host() + "/s/";
    json one = folder(kApp, "Savoli Kelto");
    one["link"] = host + "appfolder1";
    json legacy = folder(uuid_of(0xA10), "savoli tembi");
    legacy["link"] = host + "legacy01";
    json bad = folder(uuid_of(0xA20), "Savoli Ravik");
    bad["link"] = host + uuid_of(0xA20);  // 36 characters: refused
    ASSERT_NO_FATAL_FAILURE(set_tree({{"root_link", host + "rootlink"},
                                      {"nodes",
                                       {one, legacy, bad, folder(uuid_of(0xA11), "Savoli Omber"),
                                        file(uuid_of(0xA12), "b", uuid_of(0xA11)),
                                        file(uuid_of(0xA13), "a", uuid_of(0xA10))}}}));
    ASSERT_NO_FATAL_FAILURE(start_worker());
    EXPECT_EQ(contents(ask("kelto")).web_link, host + "appfolder1");
    // The folder is found but its link is refused, so the answer falls back to the root's link and
    // is not a failure.
    EXPECT_EQ(contents(ask("ravik")).web_link, host + "rootlink");
    // With two matching folders neither link is preferred, but the entries of both are merged into
    // one sorted list.
    const CloudReply both = ask("tembi");  // "Savoli Omber" and the older "savoli tembi"
    EXPECT_EQ(contents(both).web_link, host + "rootlink");
    ASSERT_EQ(contents(both).entries.size(), 2u);
    EXPECT_EQ(contents(both).entries[0].key, "savoli / savoli omber / b");
    EXPECT_EQ(contents(both).entries[1].key, "savoli / savoli tembi / a");
    // An app with no folder yet is a normal, complete and empty answer.
    const CloudReply none = ask("wopu");
    EXPECT_FALSE(contents(none).app_folder_found);
    EXPECT_TRUE(contents(none).entries.empty());
    EXPECT_FALSE(contents(none).partial);
    EXPECT_EQ(contents(none).web_link, host + "rootlink");
}

TEST_F(CloudWorkerTest, OnlyTheNewestWaitingRequestIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(start_worker());
    // Holds only the first listing, which keeps the worker busy while further requests pile up
    // behind it.
    auto held = services_->set_fault({.path = kListPath, .kind = dev::FaultKind::Hold, .once = true});
    ASSERT_TRUE(succeeded(held));
    send(request(1));
    // Waits until request 1 is being worked on. Without this the worker could find all four
    // waiting and pass over 1 as well.
    ASSERT_TRUE(succeeded(services_->await_held(*held)));
    send(request(2));
    send(request(3));
    send(request(4));
    ASSERT_TRUE(succeeded(services_->release(*held)));
    EXPECT_EQ(next_reply().sequence, 1u);
    EXPECT_EQ(next_reply().sequence, 4u);
    send(request(5));
    EXPECT_EQ(next_reply().sequence, 5u);  // nothing for 2 and 3 came in between
}

TEST_F(CloudWorkerTest, ARaisedCancelCallsNothing) {
    ASSERT_NO_FATAL_FAILURE(start_worker());
    CloudRequest r = request(1);
    // Raised before sending, so the worker sees it as soon as it takes the request. It still
    // replies, but starts no monitor, opens no session and lists nothing.
    r.cancel.raise();
    send(std::move(r));
    const CloudReply reply = next_reply();
    EXPECT_EQ(failure(reply), CloudErrorKind::Cancelled);
    EXPECT_EQ(monitors_started_.load(), 0);
    EXPECT_TRUE(counters().requests_to("/cloud/savoli/v1/session").empty());
    EXPECT_EQ(hits(kListPath), 0u);
}

TEST_F(CloudWorkerTest, TwentyThousandEntriesAreCompleteAndOneMoreIsPartial) {
    const std::string sub = uuid_of(0xA01);
    // 19,999 generated files and the sub-folder make exactly 20,000 entries.
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes", {folder(kApp, "Savoli Kelto"), folder(sub, "sub", kApp)}},
                                      {"generate", {{{"kind", "files"}, {"parent", kApp}, {"count", 19'999}}}}}));
    ASSERT_NO_FATAL_FAILURE(start_worker());
    CloudRequest first = request(1);
    // Copied before the request is moved away; both copies share one counter, so the total can be
    // read after the reply.
    const ProgressCounter progress = first.progress;
    send(std::move(first));
    const CloudReply exact = next_reply();
    ASSERT_FALSE(failure(exact));
    EXPECT_EQ(contents(exact).entries.size(), 20'000u);
    EXPECT_FALSE(contents(exact).partial);
    EXPECT_EQ(progress->load(), 20'000u);
    // The sub-folder is listed although the limit is already reached: only its empty listing shows
    // that nothing is missing.
    EXPECT_EQ(hits(kListPath), 3u);  // the root, the app folder and its sub-folder

    // The same tree with one file in the sub-folder comes to 20,001, so one entry is dropped and
    // the list is marked partial.
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes",
                                       {folder(kApp, "Savoli Kelto"), folder(sub, "sub", kApp),
                                        file(uuid_of(0xA02), "one more", sub)}},
                                      {"generate", {{{"kind", "files"}, {"parent", kApp}, {"count", 19'999}}}}}));
    // Request 1 was sent by hand, so ask() has to go on with 2.
    sequence_ = 1;
    const CloudReply over = ask();
    ASSERT_FALSE(failure(over));
    EXPECT_EQ(contents(over).entries.size(), 20'000u);
    EXPECT_TRUE(contents(over).partial);
}

// A path that is too long costs only that entry and whatever lies below it. The rest is still
// returned, marked partial.
TEST_F(CloudWorkerTest, PathsOverEightKibibytesAreLeftOut) {
    // "Savoli / Savoli Kelto" is 21 bytes; eight folders of 1,000-byte names
    // bring a folder's path to 8,045, so a name of 144 bytes makes 8,192.
    std::vector<json> nodes = {folder(kApp, "Savoli Kelto")};
    std::string parent = kApp;
    for (unsigned i = 0; i < 8; ++i) {
        const std::string id = uuid_of(0xC00 + i);
        // 999 letters and one digit make the 1,000 bytes; the sum holds only while i has a single
        // digit.
        nodes.push_back(folder(id, std::string(999, 'd') + std::to_string(i), parent));
        parent = id;
    }
    nodes.push_back(file(uuid_of(0xD00), std::string(144, 'k'), parent));
    nodes.push_back(file(uuid_of(0xD01), std::string(145, 'x'), parent));
    // At 8,193 bytes this folder is left out and never listed, so the file "inside" cannot appear
    // either.
    nodes.push_back(folder(uuid_of(0xD02), std::string(145, 'y'), parent));
    nodes.push_back(file(uuid_of(0xD03), "inside", uuid_of(0xD02)));
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes", nodes}}));
    ASSERT_NO_FATAL_FAILURE(start_worker());
    const CloudReply reply = ask();
    ASSERT_FALSE(failure(reply));
    const auto& entries = contents(reply).entries;
    EXPECT_TRUE(contents(reply).partial);
    ASSERT_EQ(entries.size(), 9u);  // eight folders and the 8,192-byte file
    const auto kept = std::find_if(entries.begin(), entries.end(), [](const CloudEntry& e) { return e.item.id == uuid_of(0xD00); });
    ASSERT_NE(kept, entries.end());
    EXPECT_EQ(kept->key.size(), 8'192u);
    EXPECT_EQ(hits(kListPath), 10u);  // the root, the app folder, eight folders; not the one left out
}

TEST_F(CloudWorkerTest, ARepeatedIdOrACycleIsBadData) {
    const std::string sub = uuid_of(0xA01);
    json twice = file(uuid_of(0xA02), "twice", kApp);
    // The file now shows up in both the app folder and its sub-folder, under one id.
    twice["also_in"] = {sub};
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes", {folder(kApp, "Savoli Kelto"), folder(sub, "sub", kApp), twice}}}));
    ASSERT_NO_FATAL_FAILURE(start_worker());
    EXPECT_EQ(failure(ask()), CloudErrorKind::BadData);

    json app = folder(kApp, "Savoli Kelto");
    // Following this link would go round for ever; the app folder's id coming back is what stops
    // the walk. The same worker answers, so the first BadData did not end it.
    app["also_in"] = {sub};  // the sub-folder lists its own parent
    json listed_here = folder(sub, "sub", kApp);
    ASSERT_NO_FATAL_FAILURE(set_tree({{"nodes", {app, listed_here}}}));
    EXPECT_EQ(failure(ask()), CloudErrorKind::BadData);
}

TEST_F(CloudWorkerTest, AFailureDeepInTheWalkGivesItsKindAndNoEntries) {
    const std::string sub = uuid_of(0xA01);
    json failing = folder(sub, "sub", kApp);
    // The app folder itself lists without trouble, so file "a" is already known when the
    // sub-folder fails. The reply carries the failure alone, not a partial list.
    failing["listing_status"] = 503;
    ASSERT_NO_FATAL_FAILURE(
        set_tree({{"nodes", {folder(kApp, "Savoli Kelto"), file(uuid_of(0xA02), "a", kApp), failing}}}));
    ASSERT_NO_FATAL_FAILURE(start_worker());
    EXPECT_EQ(failure(ask()), CloudErrorKind::Unreachable);
}

TEST_F(CloudWorkerTest, AccessDropsTheSessionAndTheNextRequestBuildsANewOne) {
    ASSERT_NO_FATAL_FAILURE(start_worker());
    ASSERT_FALSE(failure(ask()));
    // A second request over the same session, to show that it is reused and not built for each
    // request.
    ASSERT_FALSE(failure(ask()));
    EXPECT_EQ(monitors_started_.load(), 1);  // kept while current
    // Refuses just the next listing, so the request after it can succeed with a new session.
    fault({.path = kListPath, .kind = dev::FaultKind::Status, .status = 403, .body = "{}", .once = true});
    EXPECT_EQ(failure(ask()), CloudErrorKind::Access);
    // Read after the refusal, so that the difference covers only what the next request causes.
    const auto issued_before = counters().capabilities_issued.size();
    ASSERT_FALSE(failure(ask()));
    EXPECT_EQ(monitors_started_.load(), 2);
    EXPECT_EQ(counters().capabilities_issued.size(), issued_before + 1);
}

// The fixture signs in the first account while the worker is told to serve the second. The
// mismatch has to be found before anything is listed.
TEST_F(CloudWorkerTest, AnotherAccountsSignInIsAccess) {
    ASSERT_NO_FATAL_FAILURE(start_worker(cloud_test::kSecondAccount));
    EXPECT_EQ(failure(ask()), CloudErrorKind::Access);
    EXPECT_EQ(hits(kListPath), 0u);
}

}  // namespace
}  // namespace cloud
