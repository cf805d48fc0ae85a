// What the assistant page and its worker thread hand each other: the request
// the page sends, the events the worker answers with, the summary of a
// target's context, and the link that ties a page to its worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/cancel.h"
#include "platform/channel.h"

namespace assistant {

// Where requests go.
enum class ChatTarget : std::uint8_t {
    Hub = 0,
    VideoEditor = 1,
    ImageEditor = 2,
    IllustrationEditor = 3,
};

// "desktop", "ravik", "kelto" or "linto".
std::string_view chat_target_app_id(ChatTarget target);
// "Savoli", "Ravik", "Kelto" or "Linto".
std::string_view chat_target_name(ChatTarget target);

// One step reported for the request in progress.
struct ActionStep {
    std::string label;  // at most 256 characters
    bool done = false;

    friend bool operator==(const ActionStep&, const ActionStep&) = default;
};

// Transcript positions found from the end: the last assistant entry that is
// not resolved (Undo last edit stands under it) and the last interrupted one
// that is not resolved (Try again stands under it).
struct TranscriptMarks {
    std::optional<std::size_t> undo_entry;
    std::optional<std::size_t> retry_entry;

    friend bool operator==(const TranscriptMarks&, const TranscriptMarks&) = default;
};

// One transcript item.
struct ChatItem {
    std::string text;
    std::vector<ActionStep> steps;
    bool is_user = false;
    bool is_error = false;
    bool resolved = false;

    friend bool operator==(const ChatItem&, const ChatItem&) = default;
};

enum class Tristate : std::uint8_t { Unknown = 0, Yes = 1, No = 2 };

// What the last request read from its target, for the workspace pane.
struct ContextSnapshot {
    std::optional<std::uint64_t> selected_count;
    std::string title;        // control characters removed, at most 200 characters
    std::string app_version;  // control characters removed, at most 32 characters
    Tristate dirty = Tristate::Unknown;
    Tristate has_document = Tristate::Unknown;
    ChatTarget target = ChatTarget::Hub;

    friend bool operator==(const ContextSnapshot&, const ContextSnapshot&) = default;
};

struct SendMessage {
    std::string text;
};
struct RetryTurn {};
struct UndoEdit {};
using RequestKind = std::variant<SendMessage, RetryTurn, UndoEdit>;

// One request from the page to its worker.
struct AssistantRequest {
    RequestKind kind;
    platform::CancelFlag cancel;  // the page keeps the other handle
    std::uint64_t seq = 0;        // every event of this request carries it
    ChatTarget target = ChatTarget::Hub;
};

// The text a finished request leaves: an answer or note, or a failure.
struct Message {
    std::string text;
};
struct Failure {
    std::string text;
};
using ReplyOutcome = std::variant<Message, Failure>;

struct StatusEvent {
    std::string text;
};
struct SnapshotEvent {
    ContextSnapshot snapshot;
};
struct StepEvent {
    ActionStep step;
};
struct FinishedEvent {
    ReplyOutcome outcome;
    bool retry_available = false;
    bool undo_available = false;
};

// What the worker sends back, tagged with the request's seq.
struct AssistantEvent {
    std::uint64_t seq = 0;
    std::variant<StatusEvent, SnapshotEvent, StepEvent, FinishedEvent> payload;
};

// Holds the cancel flag of the scoped client serving the request in
// progress, so that a stop reaches a call under way.
struct CancelSlot {
    std::mutex mutex;
    std::optional<platform::CancelFlag> flag;
};

// The page's end of its worker.
struct AssistantWorkerLink {
    platform::Sender<AssistantRequest> requests;  // capacity 1
    platform::Receiver<AssistantEvent> events;
    std::shared_ptr<CancelSlot> cancel_slot;
};

// Asks the window for a repaint; any thread may call it.
using RepaintRequest = std::function<void()>;

}  // namespace assistant
