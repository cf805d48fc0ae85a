// The cloud page's state, kept in the application object and touched only on
// the UI thread, and its traffic with the "savoli-my-cloud" worker: requests
// tagged with a sequence, stale replies dropped, the shown list dropped as
// soon as the session behind it lapses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/cloud_worker.h"
#include "native_auth/account.h"
#include "native_auth/session_monitor.h"
#include "platform/cancel.h"
#include "platform/channel.h"
#include "platform/result.h"

namespace cloud {

// The page's side of a running worker. Dropping it raises the latest
// request's flag, then closes both channels, so the worker ends on its own.
struct CloudWorkerLink {
    platform::Sender<CloudRequest> requests;
    platform::Receiver<CloudReply> replies;
    platform::CancelFlag cancel;  // of the latest request sent
    ProgressCounter progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::uint64_t sequence = 0;   // of the latest request sent

    CloudWorkerLink(platform::Sender<CloudRequest> sender, platform::Receiver<CloudReply> receiver)
        : requests(std::move(sender)), replies(std::move(receiver)) {}
    CloudWorkerLink(const CloudWorkerLink&) = delete;
    CloudWorkerLink& operator=(const CloudWorkerLink&) = delete;
    ~CloudWorkerLink() { cancel.raise(); }
};

namespace page_state {
struct Blank {};
struct Failed {
    CloudErrorKind kind = CloudErrorKind::BadData;
};
struct Loaded {
    CloudContents contents;
};
}  // namespace page_state

using CloudPageState = std::variant<page_state::Blank, page_state::Failed, page_state::Loaded>;

// Starts the worker thread with its start record; tests put a worker of
// their own in its place.
using CloudWorkerLauncher = std::function<platform::Status<>(CloudWorkerStart start)>;

// Starts "savoli-my-cloud" running cloud_worker_main.
platform::Status<> launch_cloud_worker(CloudWorkerStart start);

struct CloudPanel {
    std::optional<CloudWorkerLink> worker;
    std::string search_text;
    std::optional<std::string> account_id;  // the account the page was opened for
    CloudPageState state;
    std::size_t app_index = 0;  // row of the built-in table chosen, below 16
    bool awaiting_reply = false;

    // Not state: how the worker starts; a reset keeps it.
    CloudWorkerLauncher launch_worker = launch_cloud_worker;
};

// The GUI's repaint request, callable from the worker thread.
using RepaintRequest = std::function<void()>;

// Opens an accepted web-drive link in the default browser.
using DriveLinkOpener = std::function<platform::Status<>(std::string_view url)>;

void request_cloud_listing(CloudPanel& panel, const RepaintRequest& repaint);

// The first step of drawing the page; false when nobody is signed in and
// the page draws nothing.
bool update_cloud_panel(CloudPanel& panel, const native_auth::Account* signed_in, const RepaintRequest& repaint);

void apply_cloud_header_actions(CloudPanel& panel, std::size_t app_index_before, bool refresh_pressed,
                                const RepaintRequest& repaint);

void cancel_cloud_request(CloudPanel& panel);

// Every field back to its initial value; the worker thread ends.
void reset_cloud_panel(CloudPanel& panel);

// Opens `url` only while `lease` is current; true when it was handed on.
bool open_drive_link(const DriveLinkOpener& opener, std::string_view url, const native_auth::SessionLease& lease);

// The entries counter of the latest request; 0 without a worker link.
std::uint64_t cloud_progress(const CloudPanel& panel);

// While a reply is awaited the page is repainted this often, so that the
// loading line counts on and the reply shows; none otherwise.
inline constexpr std::chrono::milliseconds kAwaitingPageRepaint{200};
std::optional<std::chrono::milliseconds> cloud_repaint_delay(const CloudPanel& panel);

}  // namespace cloud
