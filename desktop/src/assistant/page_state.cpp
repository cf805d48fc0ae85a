/*
 * Feeds what the worker reports into the panel, and clears or measures the panel for the page.
 * drain_assistant_events takes events without waiting and hands them to apply_assistant_event,
 * which ignores those whose sequence number is no longer the panel's. A reply event ends the
 * request by clearing busy; a closed channel does the same through apply_worker_gone. Both resets
 * drop the worker link, so the next request starts a new worker.
 */
#include "assistant/page_state.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "assistant/request_control.h"
#include "assistant/transcript.h"

namespace assistant {

namespace {

// The worker side is gone: what was running fails once, and the next send
// starts a new worker.
void apply_worker_gone(AssistantPanel& panel) {
    // After a stop busy is already false, so a worker that ends later leaves no failure in the
    // transcript.
    if (panel.busy) {
        append_assistant_message(panel.transcript, panel.steps, Failure{std::string(kWorkerGoneText)},
                                 panel.retrying);
    }
    panel.busy = false;
    panel.retry_available = false;
    panel.retrying = false;
    panel.worker.reset();
    panel.status.clear();
}

// What New chat and a target change both clear; the composer is the caller's.
void clear_conversation(AssistantPanel& panel) {
    panel.worker.reset();
    panel.transcript.clear();
    panel.steps.clear();
    panel.status.clear();
    panel.retry_available = false;
    panel.undo_available = false;
    panel.retrying = false;
    panel.copied_item.reset();
    panel.snapshot.reset();
}

}  // namespace

void apply_assistant_event(AssistantPanel& panel, AssistantEvent event) {
    // A stop and the next start both raise panel.seq, which makes late events of the earlier
    // request fail here.
    if (event.seq != panel.seq) return;
    std::visit(
        [&panel](auto&& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, StatusEvent>) {
                panel.status = std::move(payload.text);
            } else if constexpr (std::is_same_v<Payload, SnapshotEvent>) {
                if (payload.snapshot.target == panel.target) panel.snapshot = std::move(payload.snapshot);
            } else if constexpr (std::is_same_v<Payload, StepEvent>) {
                panel.steps.push_back(std::move(payload.step));
            } else {
                panel.busy = false;
                panel.retry_available = payload.retry_available;
                panel.undo_available = payload.undo_available;
                panel.status.clear();
                append_assistant_message(panel.transcript, panel.steps, std::move(payload.outcome), panel.retrying);
                panel.retrying = false;
            }
        },
        std::move(event.payload));
}

void drain_assistant_events(AssistantPanel& panel) {
    while (panel.worker) {
        auto event = panel.worker->events.try_receive();
        if (!event) {
            // An error other than Closed keeps the link for a later drain.
            if (event.error() == platform::ReceiveError::Closed) apply_worker_gone(panel);
            return;
        }
        apply_assistant_event(panel, std::move(*event));
    }
}

void apply_new_chat_reset(AssistantPanel& panel) {
    clear_conversation(panel);
    panel.composer.clear();
}

void apply_target_reset(AssistantPanel& panel) {
    // Stopping comes first: it needs the worker link to raise the slot's flag, and the note it
    // writes is then cleared with the rest.
    stop_assistant_request(panel);
    clear_conversation(panel);
}

bool is_wide_assistant_page(float available_width) { return available_width >= kWidePageMinWidth; }

AssistantColumns size_assistant_columns(bool wide, float available_width, float available_height) {
    AssistantColumns columns;
    columns.wide = wide;
    columns.height = std::max(available_height, kMinColumnSize);
    columns.pane_width = wide ? kPaneWidth : 0;
    columns.reserve = wide ? kPaneReserve : 0;
    // A wide page of 1040 leaves 1040 - 266 = 774 for the chat; the minimum of 220 keeps a very
    // narrow one from reaching zero or less.
    columns.chat_width = std::max(available_width - columns.reserve, kMinColumnSize);
    return columns;
}

ChatContentPlace place_chat_content(float chat_width) {
    ChatContentPlace place;
    place.width = std::min(chat_width, kChatContentMaxWidth);
    const float margin = std::max(0.0f, (chat_width - place.width) * 0.5f);
    // For a chat width of 900.05 the margin is 20.025; times 32 that is 640.8, which rounds to 641
    // and gives 20.03125.
    place.left_margin = std::round(margin * 32.0f) / 32.0f;
    return place;
}

std::optional<std::chrono::milliseconds> assistant_repaint_delay(const AssistantPanel& panel) {
    if (!panel.busy) return std::nullopt;
    return kBusyPageRepaint;
}

}  // namespace assistant
