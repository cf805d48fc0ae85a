/*
 * Checks the labels, column widths, search and messages of the cloud page by comparing whole
 * results with fixed expectations, so a change in wording, rounding or units shows up as a
 * failure. Items are built with only the members a case needs. Missing or unusable values are
 * expected to give a dash or the general word for a file, never an error.
 */
#include "cloud/cloud_page_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cloud {
namespace {

Item named(std::string name, bool dir = false, std::optional<std::string> mime = std::nullopt) {
    Item item;
    item.name = std::move(name);
    item.isDir = dir;
    item.mime = std::move(mime);
    return item;
}

TEST(CloudKindText, FirstRuleThatApplies) {
    struct Case { Item item; std::string expected; };
    // A folder is named as one even if its name has an extension. An extension that is empty,
    // longer than 12 bytes, hyphenated or in Thai letters is not shown, and the mime type decides
    // instead. Its match is case-sensitive, so "Image/png" ends at the general word, while "audio"
    // without a slash still counts.
    const Case cases[] = {
        {named("notes.txt", true), "โฟลเดอร์"},
        {named("picture.PNG"), "PNG"},
        {named("archive.tar.gz"), "GZ"},
        {named("clip", false, "video/mp4"), "วิดีโอ"},
        {named("pic", false, "image/png"), "ภาพ"},
        {named("song", false, "audio"), "เสียง"},
        {named("pic", false, "Image/png"), "ไฟล์"},
        {named("ends.", false, "image/png"), "ภาพ"},
        {named("x.abcdefghijklm", false, "audio/ogg"), "เสียง"},  // 13 bytes
        {named("x.abcdefghijkl"), "ABCDEFGHIJKL"},                 // 12 bytes
        {named("x.tar-gz", false, "video/x"), "วิดีโอ"},
        {named("x.ภาพ"), "ไฟล์"},
        {named("plain"), "ไฟล์"},
    };
    for (const Case& c : cases) EXPECT_EQ(cloud_kind_text(c.item), c.expected) << c.item.name;
}

TEST(CloudSizeText, DecimalUnitsFromTheByteCount) {
    // Units step by 1,000, and 1,499 / 1,000 = 1.499 rounds to 1.5. The unit is picked before
    // rounding, so 999,999 reads 1000.0 KB and not 1.0 MB. GB is the largest unit, even for 2^64-1
    // bytes.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 B"},         {999, "999 B"},          {1'000, "1.0 KB"},       {1'499, "1.5 KB"},
        {999'999, "1000.0 KB"}, {1'000'000, "1.0 MB"}, {1'000'000'000, "1.0 GB"}, {18'446'744'073'709'551'615u, "18446744073.7 GB"},
    };
    for (const auto& [bytes, expected] : cases) {
        Item item = named("f");
        item.size = bytes;
        EXPECT_EQ(cloud_size_text(item), expected) << bytes;
    }
    // An unknown size gives a dash, unlike a known size of 0, which gives "0 B".
    EXPECT_EQ(cloud_size_text(named("f")), "—");
    Item folder = named("d", true);
    // A folder shows the dash even when the service reports a size for it.
    folder.size = 10;
    EXPECT_EQ(cloud_size_text(folder), "—");
}

TEST(CloudDateText, ShapeOfTheFirstTenBytes) {
    // Only digits and hyphens in their places are checked, not the calendar, so "2024-13-99"
    // passes. Whatever follows the tenth byte is dropped unread.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"2024-05-01T10:00:00Z", "2024-05-01"}, {"2024-5-1", "—"},           {"2024-13-99", "2024-13-99"},
        {"2024-05-01", "2024-05-01"},           {"2024-05-0", "—"},           {"2024/05/01", "—"},
        {"2024-05-0\xC3\xA9", "—"},            {"2024-05-011\xCC\x81", "2024-05-01"}, {std::nullopt, "—"},
    };
    for (const auto& [at, expected] : cases) {
        Item item = named("f");
        item.updatedAt = at;
        EXPECT_EQ(cloud_date_text(item), expected) << at.value_or("none");
    }
    // Cutting after ten bytes would split this three-byte letter, so the dash also keeps broken
    // UTF-8 off the page.
    Item cut = named("f");
    cut.updatedAt = std::string("2024-05-0") + "\xE0\xB8\x81";  // the 10th byte opens a Thai letter
    EXPECT_EQ(cloud_date_text(cut), "—");
}

TEST(CloudColumnWidths, NarrowBelowSevenHundredAndNeverNegative) {
    // The table gets the width less 14 + 24, here 699. The name column takes what the other four
    // columns and 32 for the gaps leave: 699 - 307 - 32 = 360.
    const auto narrow = cloud_column_widths(699 + 14 + 24, 14, 8);
    EXPECT_EQ(narrow.table, 699);
    EXPECT_EQ(narrow.kind, 60);
    EXPECT_EQ(narrow.open, 88);
    EXPECT_EQ(narrow.name, 699 - 307 - 32);
    // One unit wider switches all the fixed widths: 88 + 78 + 110 + 96 = 372, which leaves the
    // name 296, less than just below the break.
    const auto wide = cloud_column_widths(700 + 14 + 24, 14, 8);
    EXPECT_EQ(wide.kind, 88);
    EXPECT_EQ(wide.size, 78);
    EXPECT_EQ(wide.modified, 110);
    EXPECT_EQ(wide.open, 96);
    EXPECT_EQ(wide.name, 700 - 372 - 32);
    // 10 - 38 is negative, so both widths are held at 0.
    const auto tiny = cloud_column_widths(10, 14, 8);
    EXPECT_EQ(tiny.table, 0);
    EXPECT_EQ(tiny.name, 0);
}

CloudEntry entry(std::string key) {
    CloudEntry e;
    e.key = std::move(key);
    return e;
}

TEST(FilterCloudEntries, TrimmedLowerCaseSubstringOfTheKey) {
    const std::vector<CloudEntry> entries = {entry("savoli / kelto / a.png"), entry("savoli / kelto / photos"),
                                             entry("savoli / kelto / photos / b.jpg"), entry("savoli / kelto / c.txt")};
    // Copies the keys out of the returned pointers, which refer to `entries` and are good only
    // while that vector stays unchanged.
    const auto keys = [&](std::string_view search) {
        std::vector<std::string> out;
        for (const CloudEntry* e : filter_cloud_entries(entries, search)) out.push_back(e->key);
        return out;
    };
    EXPECT_EQ(keys("").size(), 4u);
    EXPECT_EQ(keys("   ").size(), 4u);
    // The bytes after "PNG " are U+3000, the ideographic space, so trimming must cover more than
    // ASCII spaces.
    EXPECT_EQ(keys("  PNG \xE3\x80\x80"), (std::vector<std::string>{"savoli / kelto / a.png"}));
    // A key includes its location, so searching for a folder's name finds the folder and also what
    // lies in it.
    EXPECT_EQ(keys("Photos"),
              (std::vector<std::string>{"savoli / kelto / photos", "savoli / kelto / photos / b.jpg"}));
    EXPECT_TRUE(keys("zzz").empty());
}

TEST(CloudPageTexts, LoadingCountAndMessages) {
    // Counts are written without a thousands separator.
    EXPECT_EQ(cloud_loading_text(1234), "กำลังอ่านรายการคลาวด์ · 1234 รายการ");
    EXPECT_EQ(cloud_count_text(20000), "20000 รายการ");
    EXPECT_EQ(cloud_error_message(CloudErrorKind::Access), "ยังตรวจสอบสิทธิ์คลาวด์ไม่ได้ ตรวจสถานะบัญชี Savoli แล้วลองใหม่");
    EXPECT_EQ(cloud_error_message(CloudErrorKind::Unreachable), "ติดต่อคลาวด์ไม่ได้ในขณะนี้ ลองใหม่เมื่อเชื่อมต่ออินเทอร์เน็ต");
    EXPECT_EQ(cloud_error_message(CloudErrorKind::BadData), "อ่านรายการจากคลาวด์ไม่สำเร็จ กรุณาลองรีเฟรช");
    EXPECT_EQ(cloud_error_message(CloudErrorKind::Cancelled), "ยกเลิกการโหลดรายการแล้ว");
}

}  // namespace
}  // namespace cloud
