// The "savoli-my-cloud" thread behind the cloud page: it answers the newest
// listing request waiting with every file and folder below the chosen app's
// folders, walked breadth-first within fixed limits, or with why it could
// not. It keeps one scoped cloud session across requests and only reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/cloud_listing.h"
#include "native_auth/auth_error.h"
#include "native_auth/session_monitor.h"
#include "packages/app_table.h"
#include "platform/cancel.h"
#include "platform/channel.h"
#include "platform/result.h"

namespace cloud {

inline constexpr std::size_t kMaxCloudEntries = 20'000;
inline constexpr std::size_t kMaxWalkListings = 2'000;
inline constexpr std::size_t kMaxEntryPathBytes = 8'192;
inline constexpr std::string_view kCloudWorkerThreadName = "savoli-my-cloud";

using ProgressCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct CloudRequest {
    std::uint64_t sequence = 0;
    platform::CancelFlag cancel;
    ProgressCounter progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    packages::AppDescriptor app;
};

// One row of the page's table.
struct CloudEntry {
    Item item;
    std::string location;  // "Savoli / <app folder> / ..." of the folder holding the item
    std::string key;       // lower case of location + " / " + name: sort and search key
};

struct CloudContents {
    std::vector<CloudEntry> entries;     // sorted by key, then id
    std::optional<std::string> web_link;  // already accepted as a share link
    bool app_folder_found = false;
    bool partial = false;                 // a limit was reached or a path was too long
    native_auth::SessionLease lease;      // links open only while this holds
};

struct CloudReply {
    std::uint64_t sequence = 0;
    std::variant<CloudErrorKind, CloudContents> outcome;
};

// How the worker starts a session monitor: the real one, or in a test one
// on a clock of its own.
using MonitorStarter =
    std::function<platform::Result<std::optional<native_auth::SessionMonitorHandle>, native_auth::AuthError>()>;

struct CloudWorkerStart {
    platform::Receiver<CloudRequest> requests;
    platform::Sender<CloudReply> replies;
    std::string account_id;             // the only account this thread serves
    std::function<void()> request_repaint;  // callable from this thread
    MonitorStarter start_monitor;       // empty: start_session_monitor()
};

// Lists one folder: fetch_cloud_listing on the worker's client.
using FolderLister = std::function<platform::Result<std::vector<Item>, CloudErrorKind>(std::string_view folder_id)>;

struct WalkResult {
    std::vector<CloudEntry> entries;  // in walk order
    bool partial = false;
};

// The breadth-first walk below the app folders, within the limits on
// listings, entries and path length. Stores the entry count into the
// request's progress after each listing.
platform::Result<WalkResult, CloudErrorKind> walk_app_folders(const FolderLister& list, const CloudRequest& request,
                                                              const std::string& root_id,
                                                              const std::vector<const Item*>& app_folders);

// The thread's loop; returns when the request channel closes or a reply
// cannot be delivered.
void run_cloud_worker(CloudWorkerStart start);
void cloud_worker_main(CloudWorkerStart start);

// The walk's sort: by key, then by id, comparing bytes.
void sort_cloud_entries(std::vector<CloudEntry>& entries);

// Whether a root folder's name belongs to `app`: its display name, or an
// older name of two apps, in any ASCII letter case.
bool is_app_folder_name(const packages::AppDescriptor& app, std::string_view name);

}  // namespace cloud
