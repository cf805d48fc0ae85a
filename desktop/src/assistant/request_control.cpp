/*
 * Drives the assistant worker from the UI thread. A request is refused while one runs; otherwise
 * start_worker supplies a thread if the panel has no link, the sequence number rises, and the
 * request goes into a channel with room for one. Stopping raises the cancel flags and the sequence
 * number without waiting, so an abandoned worker may live on for a while. The shared count of live
 * workers limits how many can; an AssistantWorkerStart holds one place in it until destroyed.
 */
#include "assistant/request_control.h"

#include <limits>
#include <utility>

#include "assistant/assistant_worker.h"
#include "assistant/transcript.h"

namespace assistant {

namespace {

void raise_seq(AssistantPanel& panel) {
    // Stops at the largest value; wrapping to 0 would bring back numbers that old events may
    // carry.
    if (panel.seq != std::numeric_limits<std::uint64_t>::max()) ++panel.seq;
}

// A compare-and-swap loop, so that two starts can never both take the last place.
bool take_worker_place() {
    auto& live = live_assistant_workers();
    std::uint64_t count = live.load();
    while (count < kMaxLiveAssistantWorkers) {
        // A failed exchange loads the current value into count, so the limit is tested again. One
        // start moves the count from 1 to 2; the next finds 2 and is refused.
        if (live.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
}

platform::Status<std::string> start_worker(AssistantPanel& panel, const RepaintRequest& repaint,
                                           const AssistantWorkerSeam& seam) {
    std::string account = panel.account_id;
    // The place taken here belongs to the AssistantWorkerStart made below, whose destructor gives
    // it back.
    if (!take_worker_place()) return platform::fail(std::string(kStoppingText));
    auto requests = platform::make_bounded_channel<AssistantRequest>(1);
    auto events = platform::make_unbounded_channel<AssistantEvent>();
    auto slot = std::make_shared<CancelSlot>();
    AssistantWorkerLink link{std::move(requests.sender), std::move(events.receiver), slot};
    // Shared so that the thread body, a copyable function, can own it; it is
    // released with the body, also when the thread never starts.
    auto start = std::make_shared<AssistantWorkerStart>(std::move(requests.receiver), std::move(events.sender),
                                                        std::move(account), repaint, std::move(slot));
    auto started = seam.start_thread(std::string(kAssistantThreadName), kAssistantStackBytes,
                                     [start, body = seam.body]() mutable {
                                         body(*start);
                                         // Releases the start when the body returns, not when the
                                         // thread's function object happens to be destroyed.
                                         start.reset();
                                     });
    if (!started) {
        // A count of 1 means that no copy of the thread function still holds the start, so its
        // contents can be moved out.
        if (start.use_count() == 1) drop_assistant_worker(std::move(*start));
        return platform::fail(std::string(kCannotStartText));
    }
    panel.worker.emplace(std::move(link));
    return {};
}

}  // namespace

std::atomic<std::uint64_t>& live_assistant_workers() {
    static std::atomic<std::uint64_t> live{0};
    return live;
}

AssistantWorkerStart::AssistantWorkerStart(platform::Receiver<AssistantRequest> request_end,
                                           platform::Sender<AssistantEvent> event_end, std::string account,
                                           RepaintRequest repaint_request, std::shared_ptr<CancelSlot> slot)
    : requests(std::move(request_end)),
      events(std::move(event_end)),
      account_id(std::move(account)),
      repaint(std::move(repaint_request)),
      cancel_slot(std::move(slot)) {}

// The place moves with the contents: the source's flag becomes false, so two destructors don't
// lower the count twice for one worker.
AssistantWorkerStart::AssistantWorkerStart(AssistantWorkerStart&& other) noexcept
    : requests(std::move(other.requests)),
      events(std::move(other.events)),
      account_id(std::move(other.account_id)),
      repaint(std::move(other.repaint)),
      cancel_slot(std::move(other.cancel_slot)),
      holds_place_(std::exchange(other.holds_place_, false)) {}

AssistantWorkerStart::~AssistantWorkerStart() {
    // The place goes back before the channels close: a page that sees its
    // events end may start the next worker at once.
    if (holds_place_) live_assistant_workers().fetch_sub(1);
}

platform::Status<std::string> start_assistant_request(AssistantPanel& panel, RequestKind kind,
                                                      const RepaintRequest& repaint,
                                                      const AssistantWorkerSeam& seam) {
    if (panel.busy) return platform::fail(std::string(kBusyText));
    if (!panel.worker) {
        if (auto started = start_worker(panel, repaint, seam); !started) return started;
    }
    raise_seq(panel);
    // A flag raised by an earlier stop must not cancel the new request.
    panel.cancel = platform::CancelFlag();
    panel.retrying = std::holds_alternative<RetryTurn>(kind);
    if (std::holds_alternative<SendMessage>(kind)) {
        panel.undo_available = false;
        panel.snapshot.reset();
    } else if (std::holds_alternative<UndoEdit>(kind)) {
        panel.steps.clear();
    }
    AssistantRequest request{std::move(kind), panel.cancel, panel.seq, panel.target};
    // Fails at once when the channel is full or closed; busy is set only after the request was
    // taken.
    if (!panel.worker->requests.try_send(std::move(request))) return platform::fail(std::string(kStoppingText));
    panel.busy = true;
    panel.retry_available = false;
    panel.status = kPreparingText;
    return {};
}

void stop_assistant_request(AssistantPanel& panel) {
    if (!panel.busy) return;
    panel.cancel.raise();
    if (panel.worker) {
        // The worker replaces the slot's flag from its own thread, hence the lock.
        std::lock_guard lock(panel.worker->cancel_slot->mutex);
        if (panel.worker->cancel_slot->flag) panel.worker->cancel_slot->flag->raise();
    }
    raise_seq(panel);
    panel.busy = false;
    panel.retry_available = false;
    const std::string_view note = panel.english ? kStopNoteEnglish : kStopNoteThai;
    append_assistant_message(panel.transcript, panel.steps, Message{std::string(note)}, false);
    panel.retrying = false;
    panel.status.clear();
}

void reset_assistant_for_account(AssistantPanel& panel, std::optional<std::string_view> account_id) {
    if (account_id && *account_id == panel.account_id) return;
    // Stopping must precede the clearing below, so that its note goes too and the worker link is
    // still there to signal.
    stop_assistant_request(panel);
    panel.worker.reset();
    panel.transcript.clear();
    panel.steps.clear();
    panel.account_id = account_id ? std::string(*account_id) : std::string();
    panel.snapshot.reset();
    panel.composer.clear();
    panel.copied_item.reset();
    panel.retry_available = false;
    panel.undo_available = false;
}

}  // namespace assistant
