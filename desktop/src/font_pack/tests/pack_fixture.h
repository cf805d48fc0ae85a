// Test support: the local pack that make-font-pack built, its small packs
// with one fault each, and a scratch LOCALAPPDATA and temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "font_pack/font_archive.h"
#include "font_pack/font_install.h"
#include "font_pack/font_manifest.h"
#include "platform/file_lock.h"
#include "platform/sha256.h"
#include "scratch.h"
#include "test_environment.h"

namespace font_pack_test {

namespace fs = std::filesystem;

inline fs::path pack_dir() { return SAVOLI_FONT_PACK_DIR; }
inline fs::path pack_archive() { return pack_dir() / "savoli-google-thai-fonts-2026.11.09.1.zip"; }
inline fs::path fault_archive(const std::string& name) { return pack_dir() / "faults" / (name + ".zip"); }

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of the small packs, as entries.tsv lists them.
inline std::vector<font_pack::Entry> small_pack_entries() {
    std::vector<font_pack::Entry> entries;
    std::ifstream in(pack_dir() / "faults" / "entries.tsv");
    font_pack::Entry entry;
    while (std::getline(in, entry.path, '\t') && in >> entry.bytes && in >> entry.sha256 && in >> entry.kind) {
        in.ignore(1);
        entries.push_back(entry);
    }
    return entries;
}

// The small pack's own size and digest stand in for the published archive's.
inline font_pack::ArchiveIdentity identity_of(const fs::path& archive, std::string& digest) {
    digest = platform::sha256_hex(read_file(archive));
    return {fs::file_size(archive), digest};
}

// LOCALAPPDATA and the temporary folder inside the scratch folder.
class PackTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        local_ = dir() / "local";
        temp_ = dir() / "temp";
        fs::create_directories(local_);
        fs::create_directories(temp_);
        platform_test::set_env("LOCALAPPDATA", local_);
        temp_folder_.emplace(temp_);
    }
    void TearDown() override {
        platform_test::unset_env("LOCALAPPDATA");
        temp_folder_.reset();
        ScratchTest::TearDown();
    }

    fs::path font_dir() const { return local_ / "Microsoft" / "Windows" / "Fonts"; }
    fs::path pack() const { return font_dir() / font_pack::pack_folder_name; }
    const fs::path& temp() const { return temp_; }
    const fs::path& local_dir() const { return local_; }

    // Names in the folder that holds the font folder, which is where staging happens.
    std::vector<std::string> staging_folders() const {
        std::vector<std::string> names;
        if (!fs::exists(font_dir().parent_path())) return names;
        for (const auto& item : fs::directory_iterator(font_dir().parent_path())) {
            const std::string name = item.path().filename().string();
            if (name.starts_with(font_pack::staging_prefix)) names.push_back(name);
        }
        return names;
    }
    // The install lock, held by this process as another installer would hold it.
    std::optional<platform::FileLock> hold_install_lock() const {
        fs::create_directories(font_dir());
        auto file = platform::File::open(font_dir() / font_pack::install_lock_name,
                                         {.mode = platform::OpenMode::OpenOrCreate});
        if (!file) return std::nullopt;
        auto held = platform::try_lock(*file);
        if (!held) return std::nullopt;
        return std::move(*held);
    }

    // Download folders left in the temporary folder.
    std::size_t temp_items() const {
        std::size_t count = 0;
        for (const auto& item : fs::directory_iterator(temp_)) {
            if (item.path().filename().string().starts_with("savoli-font-download-")) ++count;
        }
        return count;
    }

private:
    fs::path local_, temp_;
    std::optional<platform_test::TempFolderOverride> temp_folder_;
};

}  // namespace font_pack_test
