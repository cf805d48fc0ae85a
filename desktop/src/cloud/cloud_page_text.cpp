/*
 * Turns listing items and panel values into the strings, column widths and row selection that the
 * cloud page shows. Every function works from its arguments and fixed constants, so nothing has to
 * be called in a set order. The kind, size and date functions test the item's optional fields and
 * fall back to a fixed text when one is absent or unfit. The filter hands back pointers into the
 * caller's vector, so that vector must stay alive and unchanged while the matches are in use.
 */
#include "cloud/cloud_page_text.h"

#include <algorithm>
#include <cstdio>

#include "cloud/unicode_text.h"
#include "native_auth/text_checks.h"

namespace cloud {

namespace {

constexpr float kWideTable = 700;
constexpr std::size_t kMaxExtensionBytes = 12;
constexpr std::size_t kDateBytes = 10;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A continuation byte never starts a character.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string cloud_loading_text(std::uint64_t entries) {
    return "กำลังอ่านรายการคลาวด์ · " + std::to_string(entries) + " รายการ";
}

std::string cloud_count_text(std::size_t matches) { return std::to_string(matches) + " รายการ"; }

std::string_view cloud_error_message(CloudErrorKind kind) {
    switch (kind) {
        case CloudErrorKind::Access: return "ยังตรวจสอบสิทธิ์คลาวด์ไม่ได้ ตรวจสถานะบัญชี Savoli แล้วลองใหม่";
        case CloudErrorKind::Unreachable: return "ติดต่อคลาวด์ไม่ได้ในขณะนี้ ลองใหม่เมื่อเชื่อมต่ออินเทอร์เน็ต";
        case CloudErrorKind::BadData: return "อ่านรายการจากคลาวด์ไม่สำเร็จ กรุณาลองรีเฟรช";
        case CloudErrorKind::Cancelled: return "ยกเลิกการโหลดรายการแล้ว";
    }
    // Reached by a value outside the four enumerators, which would otherwise run off the end of
    // the function.
    return "อ่านรายการจากคลาวด์ไม่สำเร็จ กรุณาลองรีเฟรช";
}

std::vector<const CloudEntry*> filter_cloud_entries(const std::vector<CloudEntry>& entries,
                                                    std::string_view search_text) {
    // The entries' keys were lower-cased by the same unicode_lower, so a plain byte search is
    // enough to ignore case.
    const std::string query = unicode_lower(native_auth::trim_white_space(search_text));
    std::vector<const CloudEntry*> matches;
    // An empty query keeps every entry, so the final size is known; for other queries the count is
    // not known yet.
    matches.reserve(query.empty() ? entries.size() : 0);
    for (const CloudEntry& entry : entries)
        if (query.empty() || entry.key.find(query) != std::string::npos) matches.push_back(&entry);
    return matches;
}

CloudColumnWidths cloud_column_widths(float available, float scrollbar, float item_spacing) {
    CloudColumnWidths w;
    w.table = std::max(0.0f, available - scrollbar - 24);
    if (w.table < kWideTable) {
        w.kind = 60, w.size = 65, w.modified = 94, w.open = 88;
    } else {
        w.kind = 88, w.size = 78, w.modified = 110, w.open = 96;
    }
    // Five cells have four gaps between them. With 800 available, a scroll bar of 10 and spacing
    // of 8, the table is 766, the fixed columns take 372, the gaps 32, and the name gets 362.
    w.name = std::max(0.0f, w.table - (w.kind + w.size + w.modified + w.open) - 4 * item_spacing);
    return w;
}

std::string cloud_kind_text(const Item& item) {
    if (item.isDir) return "โฟลเดอร์";
    if (const auto dot = item.name.rfind('.'); dot != std::string::npos) {
        const std::string_view extension = std::string_view(item.name).substr(dot + 1);
        // A name ending in a dot, or a tail that is too long or holds a space or non-ASCII byte,
        // is not taken as an extension, and the MIME type decides instead.
        if (!extension.empty() && extension.size() <= kMaxExtensionBytes &&
            std::all_of(extension.begin(), extension.end(), is_ascii_alnum)) {
            std::string upper(extension);
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            return upper;
        }
    }
    if (item.mime) {
        // Without a slash, find gives npos and the whole string is compared.
        const std::string_view top = std::string_view(*item.mime).substr(0, item.mime->find('/'));
        if (top == "image") return "ภาพ";
        if (top == "video") return "วิดีโอ";
        if (top == "audio") return "เสียง";
    }
    return "ไฟล์";
}

std::string cloud_size_text(const Item& item) {
    if (item.isDir || !item.size) return std::string(kCloudMissing);
    const std::uint64_t s = *item.size;
    if (s < 1'000) return std::to_string(s) + " B";
    // Units are decimal: 1,500 bytes shows as "1.5 KB" and 1,234,567 as "1.2 MB".
    const auto scaled = [s](double unit, const char* name) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(s) / unit, name);
        return std::string(text);
    };
    if (s < 1'000'000) return scaled(1e3, "KB");
    if (s < 1'000'000'000) return scaled(1e6, "MB");
    return scaled(1e9, "GB");
}

std::string cloud_date_text(const Item& item) {
    if (!item.updatedAt || item.updatedAt->size() < kDateBytes) return std::string(kCloudMissing);
    const std::string& at = *item.updatedAt;
    // Refuses text whose tenth byte is followed by a continuation byte, since cutting there would
    // split a character.
    if (at.size() > kDateBytes && !starts_character(at[kDateBytes])) return std::string(kCloudMissing);
    for (std::size_t i = 0; i < kDateBytes; ++i) {
        // Positions 4 and 7 must be hyphens and the rest digits, so "2024-05-01T10:00:00Z" gives
        // "2024-05-01".
        const bool ok = (i == 4 || i == 7) ? at[i] == '-' : is_digit(at[i]);
        if (!ok) return std::string(kCloudMissing);
    }
    return at.substr(0, kDateBytes);
}

}  // namespace cloud
