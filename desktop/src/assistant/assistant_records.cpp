/*
 * Gives each chat target its fixed app id and display name, falling back to the hub's for a value
 * outside the enumeration.
 */
#include "assistant/assistant_records.h"

#include "packages/app_table.h"

namespace assistant {

std::string_view chat_target_app_id(ChatTarget target) {
    switch (target) {
        case ChatTarget::Hub: return "desktop";
        case ChatTarget::VideoEditor: return packages::video_editor_id;
        case ChatTarget::ImageEditor: return "kelto";
        case ChatTarget::IllustrationEditor: return "linto";
    }
    // The switch has no default, so a compiler can warn when a new target lacks a case.
    return "desktop";
}

std::string_view chat_target_name(ChatTarget target) {
    switch (target) {
        case ChatTarget::Hub: return "Savoli";
        case ChatTarget::VideoEditor: return "Ravik";
        case ChatTarget::ImageEditor: return "Kelto";
        case ChatTarget::IllustrationEditor: return "Linto";
    }
    return "Savoli";
}

}  // namespace assistant
