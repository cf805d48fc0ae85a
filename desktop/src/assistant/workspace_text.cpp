/*
 * Chooses the wording of the workspace pane and strip from a language flag, a chat target and a
 * context snapshot. Fixed captions come from two constant tables, and texts that depend on the
 * target come from switches over literals. Texts that include snapshot data are built as new
 * strings the caller owns, while the returned views point at literals that live as long as the
 * program. No function keeps state, so they can be called in any order.
 */
#include "assistant/workspace_text.h"

namespace assistant {

namespace {

// The designated initialisers have to follow the declaration order of WorkspaceTexts. A field left
// out still compiles and becomes an empty view, so a new caption needs an entry in both tables.
constexpr WorkspaceTexts kEnglish{
    .pane_caption = "WORKSPACE",
    .strip_caption = "Workspace",
    .snapshot_caption = "LAST REQUEST SNAPSHOT",
    .no_snapshot = "Not inspected yet",
    .no_snapshot_hint = "Context appears after a request reaches the editor.",
    .captured_note = "Captured for the last request, not a live connection status.",
    .strip_last_request = "Last request",
    .starters_caption = "START WITH A TASK",
    .service_caption = "DEEPSEEK",
    .online_note = "An online connection is used for requests. Your editor stays open if the assistant is unavailable.",
};

constexpr WorkspaceTexts kThai{
    .pane_caption = "พื้นที่ทำงาน",
    .strip_caption = "พื้นที่ทำงาน",
    .snapshot_caption = "บริบทจากคำขอล่าสุด",
    .no_snapshot = "ยังไม่ได้อ่านบริบท",
    .no_snapshot_hint = "ข้อมูลจะปรากฏเมื่อส่งคำขอสำเร็จถึงแอป",
    .captured_note = "ข้อมูล ณ คำขอล่าสุด ไม่ใช่สถานะสดของแอป",
    .strip_last_request = "จากคำขอล่าสุด",
    .starters_caption = "เริ่มจากสิ่งที่ต้องการทำ",
    .service_caption = "DEEPSEEK",
    .online_note = "ใช้การเชื่อมต่อออนไลน์เมื่อส่งคำขอ งานของคุณยังเปิดอยู่ได้หากผู้ช่วยขัดข้อง",
};

// Returns one of its arguments unchanged and copies nothing. Pass only text that outlives the
// result, such as a literal; a view of a temporary string would dangle.
std::string_view pick(bool english, std::string_view en, std::string_view th) { return english ? en : th; }

// Shared by the pane's document line and the compact line, so that both name a missing document in
// the same words.
std::string_view no_document_text(bool english) { return pick(english, "No document is open", "ยังไม่มีเอกสารเปิดอยู่"); }

}  // namespace

const WorkspaceTexts& workspace_texts(bool english) { return english ? kEnglish : kThai; }

std::string_view workspace_target_title(ChatTarget target, bool english) {
    switch (target) {
        case ChatTarget::VideoEditor: return pick(english, "Inspect and edit a project", "อ่านและแก้ไขโปรเจกต์");
        case ChatTarget::ImageEditor: return pick(english, "Layers and image adjustments", "เลเยอร์และการปรับภาพ");
        case ChatTarget::IllustrationEditor:
            return pick(english, "Objects, shapes, and arrangement", "วัตถุ รูปทรง และการจัดวาง");
        // Hub leaves the switch for the return below, which also gives a value outside the
        // enumerators a text. With no default label, a compiler that warns about unhandled
        // enumerators can point out a newly added target.
        case ChatTarget::Hub: break;
    }
    return pick(english, "Find and open 16 apps", "ค้นหาและเปิด 16 แอป");
}

std::string_view workspace_target_explanation(ChatTarget target, bool english) {
    switch (target) {
        case ChatTarget::VideoEditor:
        case ChatTarget::ImageEditor:
        case ChatTarget::IllustrationEditor:
            return pick(english, "The assistant checks the open document and its context when you send a request.",
                        "ระบบจะอ่านบริบทและตรวจงานที่เปิดอยู่เมื่อคุณส่งคำขอ");
        case ChatTarget::Hub: break;
    }
    return pick(english, "Choose a tool, check its installation, and launch installed apps.",
                "ช่วยเลือกเครื่องมือ ดูสถานะแอป และเปิดแอปที่ติดตั้งแล้ว");
}

// The command counts are part of the literals in both languages and are not computed, so a changed
// count has to be edited in each string.
std::optional<std::string_view> workspace_commands_note(ChatTarget target, bool english) {
    switch (target) {
        case ChatTarget::ImageEditor:
            return pick(english, "29 reviewed commands; availability depends on the document and selection.",
                        "ตรวจสอบคำสั่งได้ 29 รายการ การใช้งานขึ้นกับเอกสารและสิ่งที่เลือก");
        case ChatTarget::IllustrationEditor:
            return pick(english, "34 reviewed commands; availability depends on the document and selection.",
                        "ตรวจสอบคำสั่งได้ 34 รายการ การใช้งานขึ้นกับเอกสารและสิ่งที่เลือก");
        case ChatTarget::Hub:
        case ChatTarget::VideoEditor: break;
    }
    return std::nullopt;
}

std::string pane_document_line(const ContextSnapshot& snapshot, bool english) {
    // This test comes first, so a snapshot that reports No shows the no-document text even if it
    // carries a title. Unknown goes on to the title: with an empty one the line reads "Document
    // title not supplied".
    if (snapshot.has_document == Tristate::No) return std::string(no_document_text(english));
    if (snapshot.title.empty()) return std::string(pick(english, "Document title not supplied", "แอปไม่ได้ระบุชื่อเอกสาร"));
    return snapshot.title;
}

std::string snapshot_app_line(const ContextSnapshot& snapshot) {
    return std::string(chat_target_name(snapshot.target)) + " " + snapshot.app_version;
}

std::optional<std::string_view> snapshot_dirty_chip(const ContextSnapshot& snapshot, bool english,
                                                    SnapshotPlace place) {
    switch (snapshot.dirty) {
        case Tristate::Unknown: return std::nullopt;
        case Tristate::No: return pick(english, "No unsaved changes", "ไม่มีการแก้ไขค้าง");
        // Yes leaves the switch because its wording also depends on the place, which the other two
        // states ignore.
        case Tristate::Yes: break;
    }
    if (place == SnapshotPlace::Strip) return pick(english, "Unsaved changes", "ยังไม่บันทึก");
    return pick(english, "Unsaved changes", "มีการแก้ไขที่ยังไม่บันทึก");
}

std::optional<std::string> snapshot_count_line(const ContextSnapshot& snapshot, bool english) {
    // Tests whether a count is present, not whether it is zero: a count of 0 still gives
    // "Selected: 0".
    if (!snapshot.selected_count) return std::nullopt;
    return std::string(pick(english, "Selected:", "เลือกอยู่")) + " " + std::to_string(*snapshot.selected_count);
}

std::string compact_snapshot_line(const ContextSnapshot& snapshot, bool english) {
    // Unlike the pane's line, an empty title gets no substitute text here, so the joined line then
    // ends with its separator.
    const std::string document = snapshot.has_document == Tristate::No
                                     ? std::string(no_document_text(english))
                                     : snapshot.title;
    // With version 2.1 and the title Poster, the English line is "Last request · ", the target's
    // name, then " 2.1 · Poster".
    return std::string(workspace_texts(english).strip_last_request) + " · " + snapshot_app_line(snapshot) + " · " +
           document;
}

}  // namespace assistant
