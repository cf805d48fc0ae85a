/*
 * Pins the exact wording of the workspace texts in English and Thai. The snapshot tests start from
 * one filled-in snapshot and change only the fields they are about, then compare what the pane and
 * the narrower strip show for it. The target tests go through the chat targets and compare title,
 * explanation and command note. A change of wording in the code under test has to be made here as
 * well.
 */
#include "assistant/workspace_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace assistant {
namespace {

// The fields not set here keep their defaults. The count test relies on this: its first check
// expects a fresh snapshot to have no selected count.
ContextSnapshot kelto_snapshot() {
    ContextSnapshot snapshot;
    snapshot.target = ChatTarget::ImageEditor;
    snapshot.app_version = "2.4.1";
    snapshot.title = "Poster.kel";
    snapshot.has_document = Tristate::Yes;
    return snapshot;
}

// The two places treat an empty title differently: the pane says that no title was supplied, while
// the strip ends after its last separator. Tristate::No is stronger than any title, so
// "Poster.kel" is not shown in either place. An unknown document state with an empty title reads
// the same as an open document without a title.
TEST(WorkspaceSnapshotTexts, DocumentLinesOfPaneAndStrip) {
    struct Case {
        const char* name;
        Tristate has_document;
        std::string title;
        bool english;
        std::string pane;
        std::string strip;
    };
    const Case cases[] = {
        {"a titled document", Tristate::Yes, "Poster.kel", true, "Poster.kel",
         "Last request · Kelto 2.4.1 · Poster.kel"},
        {"an empty title", Tristate::Yes, "", true, "Document title not supplied", "Last request · Kelto 2.4.1 · "},
        {"an empty title in Thai", Tristate::Unknown, "", false, "แอปไม่ได้ระบุชื่อเอกสาร",
         "จากคำขอล่าสุด · Kelto 2.4.1 · "},
        {"no document wins over the title", Tristate::No, "Poster.kel", true, "No document is open",
         "Last request · Kelto 2.4.1 · No document is open"},
        {"no document in Thai", Tristate::No, "", false, "ยังไม่มีเอกสารเปิดอยู่",
         "จากคำขอล่าสุด · Kelto 2.4.1 · ยังไม่มีเอกสารเปิดอยู่"},
    };
    for (const Case& c : cases) {
        // A fresh snapshot for each row, so nothing carries over from the row before.
        ContextSnapshot snapshot = kelto_snapshot();
        snapshot.has_document = c.has_document;
        snapshot.title = c.title;
        EXPECT_EQ(pane_document_line(snapshot, c.english), c.pane) << c.name;
        EXPECT_EQ(compact_snapshot_line(snapshot, c.english), c.strip) << c.name;
    }
    EXPECT_EQ(snapshot_app_line(kelto_snapshot()), "Kelto 2.4.1");
}

// An unknown state gives no chip at all, which is different from the chip that says there are no
// unsaved changes. For unsaved work in Thai the strip uses a shorter text than the pane.
TEST(WorkspaceSnapshotTexts, DirtyChipsDifferOnlyForUnsavedThaiInTheStrip) {
    struct Case {
        Tristate dirty;
        bool english;
        std::optional<std::string_view> pane;
        std::optional<std::string_view> strip;
    };
    const Case cases[] = {
        {Tristate::Unknown, true, std::nullopt, std::nullopt},
        {Tristate::Unknown, false, std::nullopt, std::nullopt},
        {Tristate::Yes, true, "Unsaved changes", "Unsaved changes"},
        {Tristate::Yes, false, "มีการแก้ไขที่ยังไม่บันทึก", "ยังไม่บันทึก"},
        {Tristate::No, true, "No unsaved changes", "No unsaved changes"},
        {Tristate::No, false, "ไม่มีการแก้ไขค้าง", "ไม่มีการแก้ไขค้าง"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ContextSnapshot snapshot = kelto_snapshot();
        snapshot.dirty = c.dirty;
        EXPECT_EQ(snapshot_dirty_chip(snapshot, c.english, SnapshotPlace::Pane), c.pane);
        EXPECT_EQ(snapshot_dirty_chip(snapshot, c.english, SnapshotPlace::Strip), c.strip);
    }
}

TEST(WorkspaceSnapshotTexts, TheCountShowsOnlyWhenPresent) {
    ContextSnapshot snapshot = kelto_snapshot();
    EXPECT_FALSE(snapshot_count_line(snapshot, true));
    // Zero is a count like any other and gets its line; only an absent value hides it.
    snapshot.selected_count = 0;
    EXPECT_EQ(snapshot_count_line(snapshot, true), "Selected: 0");
    // The largest 64-bit unsigned value, 2^64 - 1. It must come out with all 20 digits, which a
    // signed or narrower conversion on the way would spoil.
    snapshot.selected_count = 18446744073709551615ULL;
    EXPECT_EQ(snapshot_count_line(snapshot, false), "เลือกอยู่ 18446744073709551615");
}

// The editor flag selects which of the two explanations is expected. The note is separate from it:
// the video editor has the editor explanation but no note.
TEST(WorkspaceTargetTexts, TitleExplanationAndCommandNotePerTarget) {
    struct Case {
        ChatTarget target;
        std::string_view title;
        bool editor;
        std::optional<std::string_view> note;
    };
    // The last row casts 9, a value outside the targets named in this table, and expects the same
    // texts as for the hub, so an unexpected value still gets a usable pane.
    const Case cases[] = {
        {ChatTarget::Hub, "Find and open 16 apps", false, std::nullopt},
        {ChatTarget::VideoEditor, "Inspect and edit a project", true, std::nullopt},
        {ChatTarget::ImageEditor, "Layers and image adjustments", true,
         "29 reviewed commands; availability depends on the document and selection."},
        {ChatTarget::IllustrationEditor, "Objects, shapes, and arrangement", true,
         "34 reviewed commands; availability depends on the document and selection."},
        {static_cast<ChatTarget>(9), "Find and open 16 apps", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(workspace_target_title(c.target, true), c.title);
        EXPECT_EQ(workspace_target_explanation(c.target, true),
                  c.editor ? "The assistant checks the open document and its context when you send a request."
                           : "Choose a tool, check its installation, and launch installed apps.");
        EXPECT_EQ(workspace_commands_note(c.target, true), c.note);
    }
    // The table runs in English only; these lines sample the Thai side and the fixed captions.
    EXPECT_EQ(workspace_target_title(ChatTarget::IllustrationEditor, false), "วัตถุ รูปทรง และการจัดวาง");
    EXPECT_EQ(workspace_commands_note(ChatTarget::ImageEditor, false),
              "ตรวจสอบคำสั่งได้ 29 รายการ การใช้งานขึ้นกับเอกสารและสิ่งที่เลือก");
    EXPECT_EQ(workspace_texts(false).pane_caption, "พื้นที่ทำงาน");
    EXPECT_EQ(workspace_texts(true).strip_caption, "Workspace");
    EXPECT_EQ(workspace_texts(false).service_caption, "DEEPSEEK");
}

}  // namespace
}  // namespace assistant
