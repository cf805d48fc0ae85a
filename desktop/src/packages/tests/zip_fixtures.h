// The archives and executables that dev/fixtures/make-zip-fixtures builds.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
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

// Every entry below `folder` (folders end in "/") with the contents of files,
// read through the platform layer, which shares what it opens as the hub's
// own handles need (a folder the hub holds open stays listable on Windows).
inline void add_tree(const std::filesystem::path& folder, const std::string& prefix,
                     std::map<std::string, std::string>& tree) {
    constexpr std::size_t entry_cap = 1 << 16;
    constexpr std::size_t content_cap = std::size_t{1} << 30;
    auto listing = platform::list_directory(folder, entry_cap);
    EXPECT_TRUE(succeeded(listing)) << platform::path_to_utf8(folder);
    if (!listing) return;
    for (const std::string& name : listing->names) {
        const std::filesystem::path path = folder / platform::path_from_utf8(name);
        auto kind = platform::link_status(path);
        EXPECT_TRUE(succeeded(kind)) << platform::path_to_utf8(path);
        if (!kind) continue;
        if (*kind == platform::LinkKind::Symlink) {
            tree[prefix + name] = "<link>";
        } else if (*kind == platform::LinkKind::Directory) {
            tree[prefix + name + "/"] = "";
            add_tree(path, prefix + name + "/", tree);
        } else {
            auto content = platform::read_all_capped(path, content_cap);
            EXPECT_TRUE(succeeded(content)) << platform::path_to_utf8(path);
            tree[prefix + name] = content ? *content : std::string();
        }
    }
}

inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    if (std::filesystem::exists(folder)) add_tree(folder, "", tree);
    return tree;
}

}  // namespace packages_test
