/*
 * Answers listing requests on the worker thread, one at a time. For each it opens or reuses a
 * scoped session, lists the root folder, picks the folders that belong to the requested app, walks
 * them breadth-first and replies with sorted entries or a single error kind. The session is kept
 * between requests and dropped after an Access failure. Cancellation is polled between steps, so a
 * listing call already under way finishes before the flag is noticed. A lease is taken before the
 * cloud calls and tested again after the walk, so contents are handed over only while it is still
 * current.
 */
#include "cloud/cloud_worker.h"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <utility>

#include "cloud/drive_link.h"
#include "cloud/unicode_text.h"
#include "native_auth/scoped_client.h"
#include "platform/ascii_text.h"

namespace cloud {

namespace na = native_auth;
using platform::fail;

namespace {

constexpr std::string_view kPathSeparator = " / ";
// Ends with the separator, so an app folder's name is appended directly.
constexpr std::string_view kPathRoot = "Savoli / ";

// The scoped cloud session kept across requests. The client holds a share
// of the monitor too, so the monitor stops only when both are dropped.
struct HeldSession {
    na::SessionMonitorHandle monitor;
    na::ScopedClientHandle client;
};

struct WalkFolder {
    std::string id;
    std::string path;
};

using Outcome = std::variant<CloudErrorKind, CloudContents>;

// A new session for `account_id`, or why there is none.
platform::Result<HeldSession, CloudErrorKind> build_session(const MonitorStarter& start_monitor,
                                                            const std::string& account_id) {
    // A starter given in the start record takes the place of the real one.
    auto started = start_monitor ? start_monitor() : na::start_session_monitor();
    if (!started) return fail(auth_error_to_cloud_kind(started.error()));
    // The start can succeed and still yield no monitor, which counts as having no access.
    if (!started->has_value()) return fail(CloudErrorKind::Access);
    na::SessionMonitorHandle monitor = std::move(**started);
    const na::SessionSnapshot snapshot = na::read_session_snapshot(*monitor);
    // The monitor reports whichever account is signed in now, which may no longer be the one this
    // worker was started for; without this test the page could get another account's files.
    if (!snapshot.account || snapshot.account->id != account_id) return fail(CloudErrorKind::Access);
    auto client = na::new_scoped_client(monitor, na::ScopedService::Cloud);
    if (!client) return fail(auth_error_to_cloud_kind(client.error()));
    return HeldSession{std::move(monitor), std::move(*client)};
}

// The link for the folder button: the one app folder's own, when it is a
// share link, else the root's.
std::optional<std::string> pick_web_link(const std::vector<const Item*>& app_folders,
                                         const std::optional<std::string>& root_link) {
    if (app_folders.size() == 1 && app_folders[0]->link) {
        if (auto accepted = validate_drive_link(*app_folders[0]->link)) return accepted;
    }
    if (root_link) return validate_drive_link(*root_link);
    return std::nullopt;
}

// One request's walk over the app folders, breadth-first.
class Walk {
public:
    Walk(const FolderLister& list, const CloudRequest& request) : list_(list), request_(request) {}

    // Entries in walk order, or the failure that ends the request.
    platform::Result<WalkResult, CloudErrorKind> run(const std::string& root_id,
                                                                 const std::vector<const Item*>& app_folders) {
        // The root's id counts as seen from the start, so a folder that lists the root or an
        // earlier folder as its child is refused as BadData instead of sending the walk round in a
        // loop.
        seen_.insert(root_id);
        for (const Item* folder : app_folders) {
            if (!seen_.insert(folder->id).second) return fail(CloudErrorKind::BadData);
            queue_.push_back({folder->id, std::string(kPathRoot) + folder->name});
        }
        std::size_t listed = 0;
        while (!queue_.empty()) {
            WalkFolder folder = std::move(queue_.front());
            queue_.pop_front();
            if (request_.cancel.raised()) return fail(CloudErrorKind::Cancelled);
            // Tested with a folder in hand, so the result is marked partial only when something
            // was left unlisted; a walk that empties the queue exactly at the limit is complete.
            if (listed == kMaxWalkListings) {
                partial_ = true;
                break;
            }
            auto items = list_(folder.id);
            if (!items) return items.failure();
            ++listed;
            auto added = add_items(folder, *items);
            if (!added) return added.failure();
            // The entry limit was hit and partial_ is already set; what has been gathered so far
            // is still returned.
            if (!*added) break;
            // Published after each folder for the page's loading line, which needs no ordering
            // with other data.
            request_.progress->store(entries_.size(), std::memory_order_relaxed);
        }
        return WalkResult{std::move(entries_), partial_};
    }

private:
    // False when the entry limit ended the walk.
    platform::Result<bool, CloudErrorKind> add_items(const WalkFolder& folder, std::vector<Item>& items) {
        for (Item& item : items) {
            if (request_.cancel.raised()) return fail(CloudErrorKind::Cancelled);
            // Tested before adding, so a walk with exactly kMaxCloudEntries entries is not
            // partial; one more item makes it so.
            if (entries_.size() == kMaxCloudEntries) {
                partial_ = true;
                return false;
            }
            // The id is recorded before the path length is tested, so even an item skipped below
            // makes a later item with the same id a BadData failure.
            if (!seen_.insert(item.id).second) return fail(CloudErrorKind::BadData);
            // For "A.txt" in the folder "Savoli / Notes" the full path is "Savoli / Notes /
            // A.txt".
            std::string full_path = folder.path;
            full_path += kPathSeparator;
            full_path += item.name;
            // Drops this one item and goes on with its siblings. A folder dropped here is not
            // queued, so nothing beneath it is listed either.
            if (full_path.size() > kMaxEntryPathBytes) {
                partial_ = true;
                continue;
            }
            // Must come before the item is moved into its entry, because the queue needs its id.
            // Queuing at the back is what makes the walk breadth-first.
            if (item.isDir) queue_.push_back({item.id, full_path});
            // The key covers the whole path, so a search also finds files by the names of the
            // folders above them, while the entry's own path stops at the parent folder.
            std::string key = unicode_lower(full_path);
            entries_.push_back(CloudEntry{std::move(item), folder.path, std::move(key)});
        }
        return true;
    }

    // Both references must outlive the walk; walk_app_folders ensures this by running it to the
    // end within its own call.
    const FolderLister& list_;
    const CloudRequest& request_;
    std::deque<WalkFolder> queue_;
    // Ids of the root, the app folders and all items met so far, shared by the whole walk so that
    // duplicates across folders are caught too.
    std::unordered_set<std::string> seen_;
    std::vector<CloudEntry> entries_;
    bool partial_ = false;
};

class Worker {
public:
    explicit Worker(CloudWorkerStart start) : start_(std::move(start)) {}

    void run() {
        for (;;) {
            // Blocks until a request comes; a failed receive ends the thread's loop, which is how
            // dropping the page's link stops the worker.
            auto taken = start_.requests.receive();
            if (!taken) break;
            CloudRequest request = std::move(*taken);
            // Only the newest request waiting is answered.
            for (auto newer = start_.requests.try_receive(); newer; newer = start_.requests.try_receive())
                request = std::move(*newer);
            Outcome outcome = handle(request);
            // A session that gave no access is not reused, so the next request builds a new one.
            // Other failures, such as Unreachable or Cancelled, keep it.
            if (std::holds_alternative<CloudErrorKind>(outcome) &&
                std::get<CloudErrorKind>(outcome) == CloudErrorKind::Access)
                session_.reset();
            // A reply that cannot be sent means the page has let go of its end, so there is nobody
            // left to work for.
            if (!start_.replies.send(CloudReply{request.sequence, std::move(outcome)})) break;
            // Asked for after the send, so the reply is already waiting when the page is drawn.
            if (start_.request_repaint) start_.request_repaint();
        }
        session_.reset();
    }

private:
    Outcome handle(const CloudRequest& request) {
        if (request.cancel.raised()) return CloudErrorKind::Cancelled;
        // Building a session is skipped while the held one is current, so a refresh or a change of
        // app goes straight to the listing.
        if (!session_ || !na::is_session_current(*session_->monitor)) {
            auto built = build_session(start_.start_monitor, start_.account_id);
            if (!built) return built.error();
            session_ = std::move(*built);
        }
        if (request.cancel.raised()) return CloudErrorKind::Cancelled;
        // Taken before the cloud calls so that the test at the end covers the whole time the data
        // was being read.
        auto lease = na::lease_session(*session_->monitor);
        if (!lease) return CloudErrorKind::Access;
        na::ScopedClient& client = *session_->client;
        auto root = na::ensure_cloud_session(client);
        if (!root) return auth_error_to_cloud_kind(root.error());
        if (request.cancel.raised()) return CloudErrorKind::Cancelled;
        auto root_items = fetch_cloud_listing(client, root->id);
        if (!root_items) return root_items.error();

        // These pointers lead into root_items, which must stay unchanged until the walk is over.
        std::vector<const Item*> app_folders;
        for (const Item& item : *root_items)
            if (item.isDir && is_app_folder_name(request.app, item.name)) app_folders.push_back(&item);

        CloudContents contents;
        contents.web_link = pick_web_link(app_folders, root->link);
        // Lets the page tell a missing app folder from one that is there but empty, as both give
        // no entries.
        contents.app_folder_found = !app_folders.empty();
        const FolderLister list = [&client](std::string_view id) { return fetch_cloud_listing(client, id); };
        auto walked = walk_app_folders(list, request, root->id, app_folders);
        if (!walked) return walked.error();
        contents.entries = std::move(walked->entries);
        contents.partial = walked->partial;
        sort_cloud_entries(contents.entries);
        if (request.cancel.raised()) return CloudErrorKind::Cancelled;
        // A session that lapsed during the walk turns the finished result into an Access failure,
        // which also makes run drop the session.
        if (!na::is_lease_current(*lease)) return CloudErrorKind::Access;
        contents.lease = std::move(*lease);
        return contents;
    }

    CloudWorkerStart start_;
    std::optional<HeldSession> session_;
};

}  // namespace

// A folder belongs to the app if its whole name equals the display name or, for two apps, one
// further fixed name. Just ASCII letters are compared without regard to case, and a longer name
// that merely contains the display name does not match.
bool is_app_folder_name(const packages::AppDescriptor& app, std::string_view name) {
    if (platform::equals_ignoring_ascii_case(name, app.display_name)) return true;
    if (app.id == "tembi" && platform::equals_ignoring_ascii_case(name, "savoli tembi")) return true;
    return app.id == "sorel" && platform::equals_ignoring_ascii_case(name, "savoli sorel");
}

void sort_cloud_entries(std::vector<CloudEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const CloudEntry& a, const CloudEntry& b) {
        // Ids are unique within a walk, so they settle equal keys, such as two files of the same
        // name in one folder, and the order does not depend on how the service listed them.
        if (a.key != b.key) return a.key < b.key;
        return a.item.id < b.item.id;
    });
}

platform::Result<WalkResult, CloudErrorKind> walk_app_folders(const FolderLister& list, const CloudRequest& request,
                                                              const std::string& root_id,
                                                              const std::vector<const Item*>& app_folders) {
    return Walk(list, request).run(root_id, app_folders);
}

void run_cloud_worker(CloudWorkerStart start) { Worker(std::move(start)).run(); }

void cloud_worker_main(CloudWorkerStart start) { run_cloud_worker(std::move(start)); }

}  // namespace cloud
