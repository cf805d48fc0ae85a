// A fresh folder per test, removed afterwards, free of links on its way up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace platform_test {

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new name of the form mkdtemp would make, owner-only, on any system.
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const auto candidate = base / ("platform-test-" + std::to_string(seed()));
            std::error_code error;
            if (!std::filesystem::create_directory(candidate, error)) continue;
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
            dir_ = std::filesystem::canonical(candidate);
        }
        ASSERT_FALSE(dir_.empty()) << "no scratch folder in " << base;
    }
    // Links inside go as themselves: std::filesystem on Windows takes a
    // junction for the folder it leads to and would empty that folder.
    void TearDown() override { (void)platform::remove_tree(dir_); }

    const std::filesystem::path& dir() const { return dir_; }

    // Whether this system makes symbolic links in the scratch folder (Wine
    // makes none: it reports success and leaves nothing).
    bool can_make_symbolic_links() const {
        std::error_code error;
        const auto probe = dir_ / "link-probe";
        std::filesystem::create_symlink(dir_ / "link-target", probe, error);
        const bool made = !error && std::filesystem::is_symlink(probe, error);
        std::filesystem::remove(probe, error);
        return made;
    }

    static void write_text(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path dir_;
};

}  // namespace platform_test
