// Test support: the stand-in Windows tools with their log. SystemRoot points
// at the stand-ins and SAVOLI_TOOL_LOG at a file in a fresh temporary folder,
// so a test reads what the tools were asked; both are unset again after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace dev {

class ToolLog {
public:
    ToolLog(const std::filesystem::path& windows_tools, const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = folder_ / "tool.log";
        ::setenv("SAVOLI_TOOL_LOG", path_.c_str(), 1);
        ::setenv("SystemRoot", windows_tools.c_str(), 1);
    }
    ~ToolLog() {
        ::unsetenv("SAVOLI_TOOL_LOG");
        ::unsetenv("SystemRoot");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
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
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace dev
