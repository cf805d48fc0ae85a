// The cloud page's fixed texts and the plain rules behind its table: the
// search filter, the column widths and the kind, size and date columns.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_listing.h"
#include "cloud/cloud_worker.h"

namespace cloud {

inline constexpr std::string_view kCloudTitle = "คลาวด์ของฉัน";
inline constexpr std::string_view kCloudSubtitle = "ไฟล์งานส่วนตัวใน Savoli";
inline constexpr std::string_view kCloudSearchHint = "ค้นหาชื่อไฟล์หรือโฟลเดอร์…";
inline constexpr std::string_view kCloudRefresh = "รีเฟรช";
inline constexpr std::string_view kCloudCancel = "ยกเลิก";
inline constexpr std::string_view kCloudFolderButton = "เปิดโฟลเดอร์ใน Drive";
inline constexpr std::string_view kCloudPartialNote = "แสดงรายการบางส่วน เปิดโฟลเดอร์ใน Drive เพื่อดูรายการทั้งหมด";
inline constexpr std::string_view kCloudNoAppFolder = "ยังไม่มีโฟลเดอร์ของโปรแกรมนี้ใน Savoli";
inline constexpr std::string_view kCloudEmptyFolder = "ยังไม่มีไฟล์ในโฟลเดอร์นี้";
inline constexpr std::string_view kCloudNoMatch = "ไม่พบไฟล์หรือโฟลเดอร์ที่ค้นหาในรายการที่โหลด";
inline constexpr std::string_view kCloudRowButton = "เปิดใน Drive";
inline constexpr std::array<std::string_view, 5> kCloudColumnTitles = {"ชื่อ / ตำแหน่ง", "ชนิด", "ขนาด", "แก้ไขล่าสุด",
                                                                       "เปิดไฟล์"};
inline constexpr std::string_view kCloudMissing = "—";

// "กำลังอ่านรายการคลาวด์ · {n} รายการ".
std::string cloud_loading_text(std::uint64_t entries);
// The number, then " รายการ".
std::string cloud_count_text(std::size_t matches);
std::string_view cloud_error_message(CloudErrorKind kind);

// References into `entries` whose key holds the trimmed, lower-cased search
// text, in the entries' order.
std::vector<const CloudEntry*> filter_cloud_entries(const std::vector<CloudEntry>& entries,
                                                    std::string_view search_text);

struct CloudColumnWidths {
    float table = 0;  // W: what the five cells and their gaps share
    float name = 0;
    float kind = 0;
    float size = 0;
    float modified = 0;
    float open = 0;
};

// From the page body's width, the scroll bar's width and the toolkit's
// horizontal item spacing.
CloudColumnWidths cloud_column_widths(float available, float scrollbar, float item_spacing);

std::string cloud_kind_text(const Item& item);
std::string cloud_size_text(const Item& item);
std::string cloud_date_text(const Item& item);

}  // namespace cloud
