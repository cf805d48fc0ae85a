// The words of the workspace pane and of the compact strip that stands in
// for it on a narrow page, chosen by language, target and snapshot. Pure, so
// that the pane's texts can be checked without a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assistant/assistant_records.h"

namespace assistant {

// The fixed texts of the pane and the strip in one language.
struct WorkspaceTexts {
    std::string_view pane_caption;
    std::string_view strip_caption;
    std::string_view snapshot_caption;
    std::string_view no_snapshot;
    std::string_view no_snapshot_hint;
    std::string_view captured_note;
    std::string_view strip_last_request;
    std::string_view starters_caption;
    std::string_view service_caption;
    std::string_view online_note;
};

const WorkspaceTexts& workspace_texts(bool english);

// What the chosen target does, as the pane's title and explanation.
std::string_view workspace_target_title(ChatTarget target, bool english);
std::string_view workspace_target_explanation(ChatTarget target, bool english);
// The reviewed-commands note of the image and illustration editors; none for the others.
std::optional<std::string_view> workspace_commands_note(ChatTarget target, bool english);

enum class SnapshotPlace : bool { Pane, Strip };

// The pane's document line: no document, the title, or no title.
std::string pane_document_line(const ContextSnapshot& snapshot, bool english);
// The target's display name, a space and the app version.
std::string snapshot_app_line(const ContextSnapshot& snapshot);
// The unsaved or saved chip's text, none while unknown; the strip's unsaved text is shorter in Thai.
std::optional<std::string_view> snapshot_dirty_chip(const ContextSnapshot& snapshot, bool english,
                                                    SnapshotPlace place);
// "Selected: 3"; none without a count.
std::optional<std::string> snapshot_count_line(const ContextSnapshot& snapshot, bool english);
// The strip's one line: last request · target version · document (the title as it is, even empty).
std::string compact_snapshot_line(const ContextSnapshot& snapshot, bool english);

}  // namespace assistant
