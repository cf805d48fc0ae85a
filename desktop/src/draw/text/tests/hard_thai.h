// The Thai strings unshaped Noto Sans Thai gets wrong (tone marks over upper
// vowels, marks against the tall strokes of ป ฝ ฟ, stacked marks, SARA AM),
// and a mixed label, each with the runs the layer shapes it in.
#pragma once

#include <string>
#include <vector>

namespace text_test {

struct HardString {
    std::string text;
    std::vector<std::string> runs;  // Thai, Latin, Thai, ... in order
};

inline const std::vector<HardString>& hard_thai() {
    static const std::vector<HardString> strings{
        {"ที่นี่มีน้ำ", {"ที่นี่มีน้ำ"}},
        {"ผู้ใช้ที่ลงชื่อเข้าใช้", {"ผู้ใช้ที่ลงชื่อเข้าใช้"}},
        {"ปั้น ฟ้า ป่า ฝั่ง ญาติ ฐาน", {"ปั้น ฟ้า ป่า ฝั่ง ญาติ ฐาน"}},
        {"ติดตั้งฟอนต์ไม่สำเร็จหรือยกเลิกแล้ว กรุณาลองใหม่", {"ติดตั้งฟอนต์ไม่สำเร็จหรือยกเลิกแล้ว กรุณาลองใหม่"}},
        {"ติดตั้ง Kelto 2.4 แล้ว", {"ติดตั้ง ", "Kelto 2.4 ", "แล้ว"}},
    };
    return strings;
}

}  // namespace text_test
