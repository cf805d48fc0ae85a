#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "assistant/assistant_worker.h"
#include "assistant/transcript.h"

namespace assistant {

void run_assistant_worker(AssistantWorkerStart& start, const RequestSeam& seam) {
    auto client = std::make_unique<HubChatClient>(new_hub_chat_client(start.account_id));
    for (;;) {
        auto received = start.requests.receive();
        if (!received) break;
        AssistantRequest request = std::move(*received);
        std::optional<ReplyOutcome> outcome;
        try {
            outcome = run_assistant_request(*client, request, start.events, start.repaint, *start.cancel_slot, seam);
            if (const auto* failure = std::get_if<Failure>(&*outcome))
                push_history_note(client->history, failure->text);
        } catch (...) {
            // Handled below: whatever the request left is not trusted.
            outcome.reset();
        }
        {
            std::lock_guard lock(start.cancel_slot->mutex);
            start.cancel_slot->flag.reset();
        }
        if (!outcome) {
            client = std::make_unique<HubChatClient>(new_hub_chat_client(start.account_id));
            outcome = Failure{std::string(kWorkerFaultText)};
        }
        // A page that is gone no longer reads it.
        (void)start.events.try_send(AssistantEvent{
            request.seq, FinishedEvent{std::move(*outcome), client->checkpoint.has_value(), client->undo_available}});
        if (start.repaint) start.repaint();
    }
    client.reset();
}

void drop_assistant_worker(AssistantWorkerStart start) {
    // Its destructor gives the place back before the members close the channels.
    (void)start;
}

}  // namespace assistant
