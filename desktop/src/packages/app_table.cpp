/*
 * Serves the fixed catalog of suite apps from two compile-time tables: one with the descriptors,
 * one with the accent, minimum version and upgrade code of each app. Both are searched by id,
 * compared exactly, and the lookups hand out pointers or views into static data that stay valid
 * while the program runs. An unknown id gives null, nullopt or, for the accent, a default colour.
 */
#include "packages/app_table.h"

#include <algorithm>
#include <string>

namespace packages {

namespace {

using Category = AppCategory;

// Side-table values in the order of the rows.
struct SideRow {
    // The id is the key that ties a side row to its descriptor; lookups don't use the position. A
    // new app needs a row in both tables and a higher suite_app_count. With too few side rows the
    // array still compiles, and the rest are left with an empty id.
    std::string_view id;
    Rgb accent;
    std::string_view employee_auth_minimum;
    std::string_view upgrade_code;
};

constexpr std::array<AppDescriptor, suite_app_count> rows{{
    {"kelto", "Savoli Kelto", "ภาพถ่าย รีทัช และงานกราฟิก", "keltovorn", "Qx Kelto", Category::Pictures},
    {"ravik", "Savoli Ravik", "ตัดต่อวิดีโอและคำบรรยาย", "ravikvorn", "Qx Ravik", Category::VideoAndMotion},
    {"linto", "Savoli Linto", "วาดเวกเตอร์และออกแบบโลโก้", "lintovorn", "Qx Linto", Category::Design},
    {"sorel", "Savoli Tirsa", "ปรับแสง สี และจัดการภาพถ่าย", "sorelvorn", "Qx Sorel", Category::Pictures},
    {"duvan", "Savoli Duvan", "โมชั่นกราฟิกและเอฟเฟ็กต์", "pivravorn", "Qx Duvan", Category::VideoAndMotion},
    {"tembi", "Savoli Omber", "บันทึก ตัดต่อ และมิกซ์เสียง", "ombervorn", "Qx Tembi", Category::Sound},
    {"maveo", "Savoli Vandri", "จัดหน้าและงานสิ่งพิมพ์", "maveovorn", "Qx Maveo", Category::Design},
    {"qesk", "Savoli Azmet", "เอกสาร PDF และแบบฟอร์ม", "qeskvorn", "Qx Qesk", Category::Documents},
    {"wopu", "Savoli Ulvo", "ออกแบบหน้าจอและต้นแบบ", "wopuvorn", "Qx Wopu", Category::Design},
    {"gardo", "Savoli Jerro", "ระบายพื้นผิวโมเดลสามมิติ", "gardovorn", "Qx Gardo", Category::ThreeDAndCad},
    {"hulem", "Savoli Siben", "ออกแบบวัสดุสามมิติ", "hulemvorn", "Qx Hulem", Category::ThreeDAndCad},
    {"nisto", "Savoli Drumo", "เอกสารและงานเขียน", "nistovorn", "Qx Nisto", Category::Documents},
    {"brema", "Savoli Brema", "งานนำเสนอ", "bremavorn", "Qx Brema", Category::Documents},
    {"folin", "Savoli Nolta", "เขียนแบบและออกแบบ CAD", "folinvorn", "Qx Folin", Category::ThreeDAndCad},
    {"yatro", "Savoli Yatro", "ตารางคำนวณ", "yatrovorn", "Qx Yatro", Category::Documents},
    {"ezumi", "Savoli Zoram", "งานสร้างสรรค์ด้วย AI", "vorn-ezumi", "Qx Vorn", Category::Design},
}};

// The upgrade codes are built-in settings: each must be the one the suite's
// MSI packages of that app carry.
constexpr std::array<SideRow, suite_app_count> side_rows{{
    {"kelto", {0x31, 0xA8, 0xFF}, "0.9.26", "549447A6-CC13-46D8-84AB-75E562FF0A4D"},
    {"ravik", {0x99, 0x99, 0xFF}, "0.8.34", "9A9EC7FC-BB6C-4D1A-A6FF-CBBE8F348F05"},
    {"linto", {0xFF, 0x9A, 0x00}, "0.11.10", "1BF401D2-19C9-4A80-A456-2A90832250A9"},
    {"sorel", {0x31, 0xA8, 0xFF}, "0.8.8", "E0B2150C-9CE9-441C-937D-F77085BB08E4"},
    {"duvan", {0x99, 0x99, 0xFF}, "0.9.13", "C47DAB32-6827-4635-BE4F-9917E660BAAC"},
    {"tembi", {0x99, 0x99, 0xFF}, "0.6.14", "2F81FC92-AD8E-4C9F-91E0-3521148F9C97"},
    {"maveo", {0xFF, 0x33, 0x66}, "0.8.5", "B094857E-278D-42ED-B8A0-52BCD8525DB9"},
    {"qesk", {0xFA, 0x57, 0x52}, "0.7.8", "95F4F1F3-5D52-4080-848A-020135D4C3E8"},
    {"wopu", {0xFF, 0x61, 0xF6}, "0.15.4", "37B6DE9A-4DB6-4FB8-ACD9-86870430B94E"},
    {"gardo", {0x99, 0xE8, 0x3F}, "0.4.5", "5146585C-9160-4A3F-9E26-A2CDAD389908"},
    {"hulem", {0x99, 0xE8, 0x3F}, "0.2.6", "E40EFE05-F15E-4DD0-905F-9B07E2E440FC"},
    {"nisto", {0xB8, 0x9B, 0xFF}, "0.7.3", "1CB51D6F-7280-4C7A-A07D-A5237FEAA7E3"},
    {"brema", {0xF6, 0xAC, 0x57}, "0.7.5", "99E2285F-FD63-4395-9BBF-B90BE1EB29E3"},
    {"folin", {0x65, 0xCA, 0xDD}, "0.7.3", "F5F29693-0EF2-4E2D-B948-0636C115BE16"},
    {"yatro", {0x69, 0xC8, 0x93}, "0.7.6", "0E66F71D-54BD-40C3-A6E2-D197BB5BA4D4"},
    {"ezumi", {0xB8, 0x9B, 0xFF}, "0.5.2", "4DD30072-8E50-4A63-9324-1FFAE006973D"},
}};

// The same colour as the accent of "nisto" and "ezumi", so the colour alone does not tell that an
// id was unknown.
constexpr Rgb default_accent{0xB8, 0x9B, 0xFF};

// The three lookups of side values below go through here, and each decides for itself what null
// means to its caller.
const SideRow* find_side_row(std::string_view id) {
    const auto it = std::find_if(side_rows.begin(), side_rows.end(), [&](const SideRow& row) { return row.id == id; });
    return it == side_rows.end() ? nullptr : &*it;
}

}  // namespace

std::string_view category_chip_text(AppCategory category) {
    switch (category) {
        case AppCategory::Pictures: return "ภาพถ่าย";
        case AppCategory::VideoAndMotion: return "วิดีโอและโมชั่น";
        case AppCategory::Sound: return "เสียง";
        case AppCategory::Design: return "ออกแบบ";
        case AppCategory::Documents: return "เอกสาร";
        case AppCategory::ThreeDAndCad: return "สามมิติและ CAD";
        case AppCategory::All: return "ทั้งหมด";
    }
    // Reached by a value that none of the cases names; it gets the same text as All.
    return "ทั้งหมด";
}

// The order of the rows is the catalog order: initial_app_states makes its records by walking this
// array.
const std::array<AppDescriptor, suite_app_count>& suite_apps() { return rows; }

// The pointer refers to the static table, so callers must not free it, and must check it for null
// before use.
const AppDescriptor* find_suite_app(std::string_view id) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const AppDescriptor& row) { return row.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

// All four fields must match within one row, so values taken from different rows fail: the id of
// "kelto" with the exe_stem of "ravik" is refused, although the table holds both. Other descriptor
// fields, such as the category, are not compared. launch_installed_app runs this before it looks
// for the installed copy.
platform::Status<> check_app_identity(const AppDescriptor& descriptor) {
    const bool known = std::any_of(rows.begin(), rows.end(), [&](const AppDescriptor& row) {
        return row.id == descriptor.id && row.display_name == descriptor.display_name &&
               row.exe_stem == descriptor.exe_stem && row.label == descriptor.label;
    });
    if (!known) return platform::fail(unknown_app_identity_message);
    return {};
}

Rgb app_accent_color(std::string_view id) {
    const SideRow* row = find_side_row(id);
    return row != nullptr ? row->accent : default_accent;
}

std::optional<std::string_view> employee_auth_minimum(std::string_view id) {
    const SideRow* row = find_side_row(id);
    if (row == nullptr) return std::nullopt;
    // This is text, and its parts have to be compared as numbers: "0.11.10" is later than
    // "0.9.26", but a plain string comparison would put it first.
    return row->employee_auth_minimum;
}

std::optional<std::string_view> app_upgrade_code(std::string_view id) {
    const SideRow* row = find_side_row(id);
    if (row == nullptr) return std::nullopt;
    // The code has no braces around it, while Windows Installer calls expect a GUID in braces, so
    // a caller that passes it on there has to add them.
    return row->upgrade_code;
}

}  // namespace packages
