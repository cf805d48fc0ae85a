// The assistant page's state, kept in the application object and touched only
// on the UI thread. Built empty: no worker, Thai texts, the hub as target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assistant/assistant_records.h"
#include "assistant/chat_transcript.h"
#include "assistant/entry_heights.h"
#include "platform/cancel.h"
#include "platform/input_method.h"

namespace assistant {

struct AssistantPanel {
    std::optional<std::size_t> copied_item;  // transcript item whose text was last copied
    std::optional<ContextSnapshot> snapshot;  // what the last request read from its target
    std::optional<AssistantWorkerLink> worker;
    std::string account_id;                  // the account the conversation belongs to
    Transcript transcript;
    std::vector<ActionStep> steps;
    std::string composer;
    std::string status;
    platform::CancelFlag cancel;  // of the latest request
    std::uint64_t seq = 0;
    bool busy = false;
    bool retry_available = false;
    bool undo_available = false;
    bool composing = false;
    // What the window's input method did since the last repaint (Windows; none elsewhere).
    std::vector<platform::InputMethodNotice> window_ime;
    bool english = false;  // false: the page speaks Thai
    bool retrying = false;
    bool focus_composer = false;  // a starter put its prompt in; the composer takes keyboard focus once
    ChatTarget target = ChatTarget::Hub;
    EntryHeights entry_heights;  // the chat column's, so that it draws only the entries in view
    std::optional<std::pair<std::uint64_t, TranscriptMarks>> kept_marks;  // at a transcript revision
};

}  // namespace assistant
