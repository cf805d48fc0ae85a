/*
 * Drives the page's state from the UI thread without ever waiting for the worker. A request blanks
 * the page, launches the worker if there is no link yet and sends a numbered message; the update
 * step, run at each drawing, polls for the reply with that number and turns it into a loaded or
 * failed state. The same step ties the panel to the signed-in account and drops a loaded list once
 * its lease is no longer current. Failures that leave the worker link in place let the next
 * request reuse it, while a dropped link makes the next request launch a new worker.
 */
#include "cloud/cloud_panel.h"

#include "packages/app_table.h"
#include "platform/thread.h"

namespace cloud {

namespace {

void fail_panel(CloudPanel& panel, CloudErrorKind kind) {
    panel.state = page_state::Failed{kind};
    panel.awaiting_reply = false;
}

bool is_blank(const CloudPanel& panel) { return std::holds_alternative<page_state::Blank>(panel.state); }

}  // namespace

platform::Status<> launch_cloud_worker(CloudWorkerStart start) {
    // The lambda is mutable because the start record it holds is moved on into the worker, which a
    // const capture would not allow.
    auto thread = platform::start_named_thread(std::string(kCloudWorkerThreadName),
                                               [start = std::move(start)]() mutable { cloud_worker_main(std::move(start)); });
    if (!thread) return thread.failure();
    thread->detach();  // it ends on its own once the page lets go of it
    return {};
}

void request_cloud_listing(CloudPanel& panel, const RepaintRequest& repaint) {
    if (!is_blank(panel)) panel.state = page_state::Blank{};
    if (!panel.worker) {
        if (!panel.account_id) return fail_panel(panel, CloudErrorKind::Access);
        auto requests = platform::make_unbounded_channel<CloudRequest>();
        auto replies = platform::make_unbounded_channel<CloudReply>();
        // The worker gets the receiving end for requests and the sending end for replies; the
        // panel keeps the two opposite ends.
        CloudWorkerStart start{std::move(requests.receiver), std::move(replies.sender), *panel.account_id, repaint, {}};
        if (!panel.launch_worker || !panel.launch_worker(std::move(start)))
            return fail_panel(panel, CloudErrorKind::Unreachable);
        // The link is stored after the launch has succeeded, so a failed start leaves no link and
        // the next request tries again.
        panel.worker.emplace(std::move(requests.sender), std::move(replies.receiver));
    }
    CloudWorkerLink& link = *panel.worker;
    const packages::AppDescriptor& app = packages::suite_apps()[panel.app_index];
    link.cancel.raise();  // the request before this one is superseded
    link.sequence += 1;
    // The new request needs a flag and a counter of its own: the old flag has just been raised,
    // and a walk still winding down may go on storing its count in the old counter.
    link.cancel = platform::CancelFlag();
    link.progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    CloudRequest request{link.sequence, link.cancel, link.progress, app};
    if (!link.requests.send(std::move(request))) {
        // The link is useless once a send fails, and dropping it lets the next request launch a
        // fresh worker.
        panel.worker.reset();
        return fail_panel(panel, CloudErrorKind::Unreachable);
    }
    panel.awaiting_reply = true;
}

bool update_cloud_panel(CloudPanel& panel, const native_auth::Account* signed_in, const RepaintRequest& repaint) {
    if (signed_in == nullptr) {
        if (panel.account_id) reset_cloud_panel(panel);
        return false;
    }
    // After a change of account the reset clears account_id, so the next branch adopts the new
    // account and asks for its listing in the same call.
    if (panel.account_id && *panel.account_id != signed_in->id) reset_cloud_panel(panel);
    if (!panel.account_id) {
        panel.account_id = signed_in->id;
        request_cloud_listing(panel, repaint);
    }
    if (panel.awaiting_reply && panel.worker) {
        // Reads past stale replies in one go: with sequence 3 current and replies 1, 2 and 3
        // waiting, the first two are skipped and the third is shown at once. An empty channel ends
        // the loop with the reply still awaited.
        for (;;) {
            auto reply = panel.worker->replies.try_receive();
            if (!reply) {
                if (reply.error() == platform::ReceiveError::Closed) fail_panel(panel, CloudErrorKind::Unreachable);
                break;
            }
            if (reply->sequence != panel.worker->sequence) continue;  // a superseded request's
            if (auto* kind = std::get_if<CloudErrorKind>(&reply->outcome))
                panel.state = page_state::Failed{*kind};
            else
                panel.state = page_state::Loaded{std::move(std::get<CloudContents>(reply->outcome))};
            panel.awaiting_reply = false;
            break;
        }
    }
    // Checked at every drawing, not just on arrival, because the session can lapse while the list
    // is on screen.
    if (const auto* loaded = std::get_if<page_state::Loaded>(&panel.state);
        loaded && !native_auth::is_lease_current(loaded->contents.lease)) {
        panel.worker.reset();
        panel.state = page_state::Failed{CloudErrorKind::Access};
    }
    return true;
}

void apply_cloud_header_actions(CloudPanel& panel, std::size_t app_index_before, bool refresh_pressed,
                                const RepaintRequest& repaint) {
    if (panel.app_index != app_index_before) {
        panel.search_text.clear();
        request_cloud_listing(panel, repaint);
    } else if (refresh_pressed) {
        request_cloud_listing(panel, repaint);
    }
}

void cancel_cloud_request(CloudPanel& panel) {
    if (panel.worker) {
        panel.worker->cancel.raise();
        // Moving the sequence on makes the cancelled request's reply stale even if it is already
        // in the channel. After cancelling request 4 the sequence is 5, and the next request goes
        // out as 6. The worker itself is kept.
        panel.worker->sequence += 1;
    }
    fail_panel(panel, CloudErrorKind::Cancelled);
}

void reset_cloud_panel(CloudPanel& panel) {
    panel.worker.reset();
    panel.state = page_state::Blank{};
    panel.search_text = std::string();
    panel.account_id.reset();
    panel.app_index = 0;
    panel.awaiting_reply = false;
}

bool open_drive_link(const DriveLinkOpener& opener, std::string_view url, const native_auth::SessionLease& lease) {
    // The lease is tested at the moment of opening, since it may have lapsed after the link was
    // drawn.
    if (!opener || !native_auth::is_lease_current(lease)) return false;
    return opener(url).ok();
}

std::uint64_t cloud_progress(const CloudPanel& panel) {
    // Relaxed order is enough, as the number is just displayed and no other data is read on the
    // strength of it.
    return panel.worker ? panel.worker->progress->load(std::memory_order_relaxed) : 0;
}

std::optional<std::chrono::milliseconds> cloud_repaint_delay(const CloudPanel& panel) {
    if (!panel.awaiting_reply) return std::nullopt;
    return kAwaitingPageRepaint;
}

}  // namespace cloud
