// The archives and executables that dev/fixtures/make-zip-fixtures builds.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/zip.h"
#include "result_checks.h"

namespace packages_test {

inline std::filesystem::path zip_fixture(const std::string& name) {
    return std::filesystem::path(SAVOLI_ZIP_FIXTURES) / name;
}

inline platform::zip::Archive open_zip_fixture(const std::string& name) {
    auto file = platform::File::open(zip_fixture(name), platform::OpenOptions{});
    EXPECT_TRUE(succeeded(file)) << name;
    auto archive = platform::zip::Archive::open(std::move(*file));
    EXPECT_TRUE(succeeded(archive)) << name;
    return std::move(*archive);
}

// Every entry below `folder` (folders end in "/") with the contents of files.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    if (!std::filesystem::exists(folder)) return tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
        if (entry.is_symlink()) {
            tree[name] = "<link>";
        } else if (entry.is_directory()) {
            tree[name + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

}  // namespace packages_test
