#include "app/inbox_events.h"

#include <string>
#include <utility>
#include <variant>

#include "packages/app_table.h"

namespace app {
namespace {

using project_open::InboxEvent;
using project_open::OpenRequest;
using project_open::PendingRequest;

// The head waits for the user when it was there before this hub started or
// when its file could not be read.
bool waits_for_user(const PendingRequest& request) { return request.is_leftover || !request.request.ok(); }

// The state a request starts in once it is the head.
HeadState new_head(const PendingRequest& request) {
    return waits_for_user(request) ? HeadState::WaitsForUser : HeadState::Ready;
}

// The head once its removal was sent, or could not be.
HeadState finishing(HeadState head, bool sent) {
    if (is_handed_off(head)) return sent ? HeadState::Confirming : HeadState::ConfirmationUnsaved;
    return sent ? HeadState::Dismissing : HeadState::DismissalUnsaved;
}

// The watcher removes the request's files. Its channel has room for as many
// names as requests can wait; a watcher that has ended finishes nothing.
void finish_at_once(DesktopState& hub, const std::string& name) {
    (void)project_open::send_finish_request(hub.project_open->finish_names, name);
}

void apply_request(DesktopState& hub, Frame& frame, PendingRequest request) {
    // A request came from a listing that worked: the inbox's failure is gone.
    if (hub.notice && hub.notice->starts_with(inbox_unreadable_prefix)) hub.notice.reset();
    frame.send_viewport_command(ViewportCommand::Show);
    frame.send_viewport_command(ViewportCommand::Focus);
    if (request.request.ok()) {
        const OpenRequest& open = request.request.value();
        if (const auto* launch = std::get_if<OpenRequest::Launch>(&open.value)) {
            // The id lives as the table's own text for the whole run.
            if (const packages::AppDescriptor* row = packages::find_suite_app(launch->app_id)) {
                hub.pending_launch = row->id;
            }
            finish_at_once(hub, request.name);
            return;
        }
        if (std::holds_alternative<OpenRequest::Focus>(open.value)) {
            finish_at_once(hub, request.name);
            return;
        }
    }
    if (hub.pending_requests.empty()) hub.head = new_head(request);
    hub.pending_requests.push_back(std::move(request));
    hub.page = Page::AllApps;
}

void apply_finished(DesktopState& hub, const InboxEvent::Finished& finished) {
    if (hub.pending_requests.empty() || hub.pending_requests.front().name != finished.name ||
        !is_finishing(hub.head)) {
        return;
    }
    if (!finished.result) {
        hub.head = held_for_user(hub.head);
        hub.notice = std::string(request_state_unsaved_prefix) + finished.result.error().message;
        return;
    }
    if (!is_handed_off(hub.head)) hub.notice = std::string(request_dismissed_notice);
    hub.pending_requests.pop_front();
    hub.head = hub.pending_requests.empty() ? HeadState::Ready : new_head(hub.pending_requests.front());
}

}  // namespace

void apply_inbox_events(DesktopState& hub, Frame& frame) {
    if (!hub.project_open) return;
    for (auto event = hub.project_open->events.try_receive(); event; event = hub.project_open->events.try_receive()) {
        if (auto* request = std::get_if<InboxEvent::Request>(&event->value)) {
            apply_request(hub, frame, std::move(request->pending));
        } else if (const auto* finished = std::get_if<InboxEvent::Finished>(&event->value)) {
            apply_finished(hub, *finished);
        } else if (const auto* error = std::get_if<InboxEvent::InboxError>(&event->value)) {
            hub.notice = std::string(inbox_unreadable_prefix) + error->message;
        }
    }
}

void finish_head_request(DesktopState& hub) {
    if (hub.pending_requests.empty() || !hub.project_open) {
        hub.head = finishing(hub.head, false);
        hub.notice = std::string(no_request_notice);
        return;
    }
    auto sent = project_open::send_finish_request(hub.project_open->finish_names, hub.pending_requests.front().name);
    hub.head = finishing(hub.head, sent.ok());
    if (!sent) hub.notice = sent.error().message;
}

}  // namespace app
