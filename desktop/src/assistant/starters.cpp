/*
 * Keeps the ready-made requests and chooser texts as constant tables and picks from them by target
 * and language. The starter lookup hands out a view of a table with static storage, so nothing is
 * copied and the result stays valid for the life of the program. The chooser text is put together
 * from the target's name and the scope lookup, and the grid function is plain arithmetic. No
 * function here keeps state; a choice is stored in the caller's own variable.
 */
#include "assistant/starters.h"

#include <algorithm>

namespace assistant {

namespace {

// The array size is part of the type: a fifth entry would not compile, but a missing one would
// compile and leave a card with empty texts. The app count in the third prompt is plain text and
// is repeated in kHubThai, so a change has to be made in both.
constexpr std::array<Starter, kStartersPerScreen> kHubEnglish{{
    {"Find the right tool",
     "Match a creative task to an app",
     "Help me choose the right Savoli app for my creative work. Ask what you need to know first."},
    {"Open Ravik",
     "Continue your video editing work",
     "Open Savoli Ravik for me."},
    {"Explore the apps",
     "See what each app can do",
     "Explain all 16 Savoli apps in simple terms, grouped by the work they support."},
    {"Check my apps",
     "See what is installed on this device",
     "Which Savoli apps are installed on this device?"},
}};
// Entries stand in the same order as in kHubEnglish, so a card keeps its place and meaning when
// the language changes. The other language pairs below keep to this too.
constexpr std::array<Starter, kStartersPerScreen> kHubThai{{
    {"เลือกเครื่องมือให้งาน",
     "บอกงานที่ทำ แล้วหาแอปที่เหมาะ",
     "ฉันต้องการทำงานสร้างสรรค์ ช่วยถามสิ่งที่จำเป็นแล้วแนะนำโปรแกรม Savoli ที่เหมาะให้หน่อย"},
    {"เปิด Ravik",
     "ไปต่อกับงานตัดต่อวิดีโอ",
     "เปิด Savoli Ravik ให้ฉัน"},
    {"สำรวจทุกโปรแกรม",
     "ดูว่าแต่ละแอปช่วยทำอะไรได้",
     "สรุปโปรแกรม Savoli ทั้ง 16 ตัวแบบเข้าใจง่าย และจัดกลุ่มตามงานที่ทำได้"},
    {"ดูสถานะแอป",
     "ตรวจโปรแกรมที่ติดตั้งในเครื่อง",
     "มีโปรแกรม Savoli อะไรติดตั้งในเครื่องนี้แล้วบ้าง"},
}};
// Only the second prompt asks for a change to the project; the others read, list or plan.
constexpr std::array<Starter, kStartersPerScreen> kVideoEditorEnglish{{
    {"Explore this project",
     "Read the context before making changes",
     "Inspect and summarize my open Ravik project without making any changes."},
    {"Organize with a bin",
     "Create a place for your project assets",
     "Create a bin named New work in my open Ravik project."},
    {"Available actions",
     "Discover real commands from the editor",
     "Which commands can you use in my current Ravik project? Group them into a clear overview."},
    {"Plan the next steps",
     "Turn your goal into an editing workflow",
     "Inspect my open Ravik project, then ask about my goal and help plan the next steps without changing anything yet."},
}};
constexpr std::array<Starter, kStartersPerScreen> kVideoEditorThai{{
    {"สำรวจโปรเจกต์นี้",
     "อ่านบริบทก่อนเริ่มทำงาน",
     "ช่วยอ่านและสรุปโปรเจกต์ Ravik ที่ฉันเปิดอยู่ตอนนี้ โดยยังไม่เปลี่ยนงาน"},
    {"สร้างถาดจัดระเบียบ",
     "ตั้ง Bin สำหรับเก็บงานให้หาเจอง่าย",
     "สร้าง Bin ชื่อ งานใหม่ ในโปรเจกต์ Ravik ที่เปิดอยู่"},
    {"ดูคำสั่งที่ใช้ได้",
     "สำรวจความสามารถจากแอปจริง",
     "โปรเจกต์ Ravik นี้มีคำสั่งอะไรที่คุณใช้งานได้ตอนนี้บ้าง ช่วยจัดกลุ่มให้อ่านง่าย"},
    {"ช่วยวางขั้นตอนทำงาน",
     "คุยเป้าหมายและวางลำดับงาน",
     "ช่วยอ่านโปรเจกต์ Ravik ที่เปิดอยู่ แล้วถามเป้าหมายของฉันเพื่อวางขั้นตอนทำงาน โดยยังไม่เปลี่ยนงาน"},
}};
// The 50% and the 90 degrees stand in both the subtitle and the prompt. The card shows one and the
// composer receives the other, so they must be edited together.
constexpr std::array<Starter, kStartersPerScreen> kImageEditorEnglish{{
    {"Organize layers",
     "Create a named layer group",
     "Create a layer group named Heading in the open Kelto document."},
    {"Adjust opacity",
     "Set the selected layer to 50%",
     "Set the selected layer's opacity in Kelto to 50%."},
    {"Rotate the image",
     "Turn the document 90 degrees clockwise",
     "Rotate the open Kelto image 90 degrees clockwise."},
    {"Explore this document",
     "Inspect layers and available commands",
     "Inspect my open Kelto document and selection, then explain which edits you can perform without changing anything yet."},
}};
constexpr std::array<Starter, kStartersPerScreen> kImageEditorThai{{
    {"สร้างกลุ่มเลเยอร์",
     "จัดระเบียบงานโดยตั้งชื่อกลุ่ม",
     "สร้างกลุ่มเลเยอร์ชื่อ หัวข้อ ในเอกสาร Kelto ที่เปิดอยู่"},
    {"ปรับความทึบ",
     "เปลี่ยนเลเยอร์ที่เลือกเป็น 50%",
     "ปรับความทึบของเลเยอร์ที่เลือกใน Kelto เป็น 50%"},
    {"หมุนภาพ",
     "หมุนเอกสาร 90 องศาตามเข็ม",
     "หมุนภาพใน Kelto ที่เปิดอยู่ 90 องศาตามเข็มนาฬิกา"},
    {"สำรวจเลเยอร์",
     "อ่านงานและคำสั่งที่ใช้ได้จริง",
     "อ่านเอกสาร Kelto และสิ่งที่เลือกอยู่ แล้วบอกว่าคุณช่วยแก้ไขอะไรได้บ้าง โดยยังไม่เปลี่ยนงาน"},
}};
// The first prompt gives size and position and needs no selection; the other three act on objects
// the user has already selected.
constexpr std::array<Starter, kStartersPerScreen> kIllustrationEditorEnglish{{
    {"Draw a shape",
     "Create a rectangle with exact dimensions",
     "Draw a rectangle 200 wide and 100 high at position 0, 0 in the open Linto document."},
    {"Change the fill",
     "Give selected objects a blue fill",
     "Change the fill of the selected Linto objects to blue."},
    {"Align to the center",
     "Align the objects you have selected",
     "Align the selected Linto objects to the center."},
    {"Group the selection",
     "Keep selected objects together",
     "Group the selected objects in Linto."},
}};
constexpr std::array<Starter, kStartersPerScreen> kIllustrationEditorThai{{
    {"วาดรูปทรง",
     "สร้างสี่เหลี่ยมด้วยขนาดที่กำหนด",
     "วาดสี่เหลี่ยมกว้าง 200 สูง 100 ที่ตำแหน่ง 0, 0 ในเอกสาร Linto ที่เปิดอยู่"},
    {"เปลี่ยนสีวัตถุ",
     "เติมสีฟ้าให้สิ่งที่เลือก",
     "เปลี่ยนสีเติมของวัตถุที่เลือกใน Linto เป็นสีฟ้า"},
    {"จัดให้อยู่กึ่งกลาง",
     "จัดตำแหน่งวัตถุที่เลือก",
     "จัดวัตถุที่เลือกใน Linto ให้อยู่กึ่งกลาง"},
    {"รวมวัตถุเป็นกลุ่ม",
     "จัดสิ่งที่เลือกให้อยู่ด้วยกัน",
     "รวมวัตถุที่เลือกใน Linto เป็นกลุ่มเดียวกัน"},
}};

constexpr TextPair kHubScope{"All apps", "ทุกแอป"};
constexpr TextPair kEditorScope{"Open document", "งานที่เปิดอยู่"};

}  // namespace

// Both arms of each conditional are arrays of the same type, so it yields the table itself and not
// a temporary the span would outlive. The fixed extent makes a table of another size a compile
// error.
std::span<const Starter, kStartersPerScreen> conversation_starters(ChatTarget target, bool english) {
    switch (target) {
        case ChatTarget::VideoEditor: return english ? kVideoEditorEnglish : kVideoEditorThai;
        case ChatTarget::ImageEditor: return english ? kImageEditorEnglish : kImageEditorThai;
        case ChatTarget::IllustrationEditor: return english ? kIllustrationEditorEnglish : kIllustrationEditorThai;
        // Breaks instead of returning, so a value outside the enumerators ends at the hub's tables
        // as well. With no default label, a compiler that checks enum switches can report a newly
        // added target.
        case ChatTarget::Hub: break;
    }
    return english ? kHubEnglish : kHubThai;
}

std::string_view chat_target_scope(ChatTarget target, bool english) {
    switch (target) {
        case ChatTarget::VideoEditor:
        case ChatTarget::ImageEditor:
        case ChatTarget::IllustrationEditor: return kEditorScope.pick(english);
        case ChatTarget::Hub: break;
    }
    return kHubScope.pick(english);
}

std::string target_choice_text(ChatTarget target, bool english) {
    std::string text(chat_target_name(target));
    text += " · ";
    text += chat_target_scope(target, english);
    return text;
}

// The comparison has to come before the store, since afterwards the two are equal. Choosing the
// current target again leaves it untouched and returns false.
bool choose_target(ChatTarget& target, ChatTarget chosen) {
    if (chosen == target) return false;
    target = chosen;
    return true;
}

StarterGrid starter_grid(float available, float spacing, std::size_t count) {
    StarterGrid grid;
    // With 616 points available and a spacing of 16, each column is 300 wide and its text column
    // 300 - 28 = 272.
    grid.column_width = (available - spacing) / 2.0f;
    // The floor of 80 takes effect once a column is narrower than 108 points; column_width itself
    // has no floor.
    grid.content_width = std::max(grid.column_width - 2.0f * kStarterCardMargin, 80.0f);
    // Rounds up so that an odd last starter gets its own row: 4 starters give 2 rows, 3 also give
    // 2, and 0 give none.
    grid.rows = (count + kStartersPerRow - 1) / kStartersPerRow;
    return grid;
}

}  // namespace assistant
