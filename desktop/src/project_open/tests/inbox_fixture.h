// An inbox folder of its own per test, with helpers to look into it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "scratch.h"

namespace project_open_test {

// What a submitter reads when the inbox holds too many requests.
inline constexpr const char* too_many_waiting = "มีคำขอเปิดงานรออยู่มาก กรุณาเปิด Savoli Desktop เพื่อตรวจสอบ";

class InboxTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        inbox_ = dir() / "Savoli Desktop" / "project-open";
        std::filesystem::create_directories(inbox_);
    }

    const std::filesystem::path& inbox() const { return inbox_; }

    // Entry names ending in `suffix`, sorted.
    std::vector<std::string> entries_ending(const std::string& suffix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(inbox_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(suffix)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A project file that exists, for requests that must validate.
    std::filesystem::path make_project(const std::string& stem) const {
        const auto path = dir() / platform::path_from_utf8(stem + ".rkproj");
        write_text(path, "project");
        return path;
    }

private:
    std::filesystem::path inbox_;
};

}  // namespace project_open_test
