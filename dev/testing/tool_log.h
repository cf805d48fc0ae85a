// Test support: the stand-in Windows tools with their log. SystemRoot points
// at the stand-ins and SAVOLI_TOOL_LOG at a file in a fresh temporary folder,
// so a test reads what the tools were asked; both are unset again after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace dev {

class ToolLog {
public:
    ToolLog(const std::filesystem::path& windows_tools, const std::string& prefix) {
        auto made = platform::TempDir::create_in(std::filesystem::temp_directory_path(), {prefix + "-", ""});
        EXPECT_TRUE(static_cast<bool>(made)) << "no folder for the tool log";
        if (made) folder_.emplace(std::move(*made));
        path_ = folder() / "tool.log";
        platform::set_env("SAVOLI_TOOL_LOG", platform::path_to_utf8(path_));
        platform::set_env("SystemRoot", platform::path_to_utf8(windows_tools));
    }
    ~ToolLog() {
        platform::unset_env("SAVOLI_TOOL_LOG");
        platform::unset_env("SystemRoot");
    }
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

    const std::filesystem::path& folder() const {
        static const std::filesystem::path none;
        return folder_ ? folder_->path() : none;
    }
    void clear() const {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    bool nothing_recorded() const { return !std::filesystem::exists(path_); }

    // The log once it holds `lines` whole lines (the tools run on their own);
    // after about 10 s, whatever it holds.
    std::string with_lines(std::size_t lines) const {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(path_);
            std::stringstream content;
            content << in.rdbuf();
            text = content.str();
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines &&
                (text.empty() || text.ends_with('\n')))
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return text;
    }

private:
    std::optional<platform::TempDir> folder_;  // removed with what it holds
    std::filesystem::path path_;
};

}  // namespace dev
