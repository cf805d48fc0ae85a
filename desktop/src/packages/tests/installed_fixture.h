// Test support: a scratch folder standing in for a Windows machine's app
// folders (LOCALAPPDATA, ProgramFiles) with SystemRoot at the stand-in tools,
// and fixture executables whose version information the stand-in
// PowerShell reads from beside them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "handed_environment.h"
#include "packages/app_table.h"
#include "scratch.h"
#include "test_environment.h"
#include "test_system.h"

namespace packages_test {

namespace fs = std::filesystem;

// The stand-in Windows tools as this build starts them: the scripts here,
// and under Wine the Windows programs that hand over to them.
inline std::filesystem::path stand_in_system_root() { return std::filesystem::path(WINDOWS_TOOLS_DIR).make_preferred(); }

// The shell's LocalAppData folder is the one the test set, as the managed
// installs and provenance records need: LOCALAPPDATA here; under Wine a known
// folder that follows the variable.
// A user's LocalAppData is always there, and Windows names it only then: a
// test that starts again from nothing empties it rather than removing it.
inline void fresh_local_app_data(const std::filesystem::path& local) {
    std::filesystem::remove_all(local);
    std::filesystem::create_directories(local);
}

inline void expect_known_folder_follows(const std::filesystem::path& local) {
    EXPECT_EQ(platform::known_local_app_data(), local)
        << "the shell's LocalAppData folder must follow LOCALAPPDATA (under Wine: dev/with-wine "
           "--movable-local-app-data)";
}

// The bytes of a Windows image header that the managed check reads.
struct ImageHeader {
    std::uint32_t header_offset = 64;
    std::uint16_t machine = 0x8664;
    std::uint16_t magic = 0x20B;
};

class InstalledFixture : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        fresh_local_app_data(local());
        platform_test::set_env("LOCALAPPDATA", local());
        dev::set_handed("ProgramFiles", platform::path_to_utf8(program_files()));
        dev::set_handed("SystemRoot", platform::path_to_utf8(stand_in_system_root()));
        expect_known_folder_follows(local());
    }
    void TearDown() override {
        platform_test::unset_env("LOCALAPPDATA");
        dev::unset_handed("ProgramFiles");
        dev::unset_handed("SystemRoot");
        ScratchTest::TearDown();
    }

    // Both folders as a machine with nothing installed has them.
    void reset_folders() {
        fresh_local_app_data(local());
        fs::remove_all(program_files());
    }

    fs::path local() const { return dir() / "local"; }
    fs::path program_files() const { return dir() / "Program Files"; }

    static const packages::AppDescriptor& app(const char* id) { return *packages::find_suite_app(id); }
    static std::string exe_name(const packages::AppDescriptor& descriptor) {
        return std::string(descriptor.exe_stem) + ".exe";
    }

    fs::path per_user_exe(const packages::AppDescriptor& descriptor) const {
        return local() / "Programs" / std::string(descriptor.label) / exe_name(descriptor);
    }
    fs::path machine_exe(const packages::AppDescriptor& descriptor) const {
        return program_files() / std::string(descriptor.label) / exe_name(descriptor);
    }
    fs::path managed_root(const packages::AppDescriptor& descriptor) const {
        return local() / "Savoli" / "managed" / std::string(descriptor.id);
    }

    // An executable with the product name and version its fixture reports
    // (none: the field is null).
    static void plant_exe(const fs::path& exe, std::optional<std::string> product, std::optional<std::string> version,
                          ImageHeader header = {}) {
        fs::create_directories(exe.parent_path());
        write_text(exe, image_bytes(header));
        std::string info;
        if (product) info += "product=" + *product + "\n";
        if (version) info += "version=" + *version + "\n";
        write_text(exe.string() + ".versioninfo", info);
    }

    // An executable for which the stand-in prints exactly `answer`.
    static void plant_exe_answering(const fs::path& exe, const std::string& answer) {
        fs::create_directories(exe.parent_path());
        write_text(exe, image_bytes({}));
        write_text(exe.string() + ".answer", answer);
    }

    // A managed version folder with its executable, and "current" naming it.
    fs::path plant_managed(const packages::AppDescriptor& descriptor, const std::string& version,
                           std::optional<std::string> product = std::nullopt, ImageHeader header = {}) {
        const std::string folder = version + "-a1B2c3D4e5F6";
        const fs::path exe = managed_root(descriptor) / folder / exe_name(descriptor);
        plant_exe(exe, product.value_or(std::string(descriptor.display_name)), version, header);
        write_text(managed_root(descriptor) / "current", folder);
        return exe;
    }

    static std::string image_bytes(ImageHeader header) {
        std::string bytes(std::max<std::size_t>(header.header_offset + 26, 64), '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        for (std::size_t i = 0; i < 4; ++i) bytes[60 + i] = static_cast<char>((header.header_offset >> (8 * i)) & 0xFF);
        if (header.header_offset >= 64) {
            bytes.replace(header.header_offset, 4, std::string("PE\0\0", 4));
            bytes[header.header_offset + 4] = static_cast<char>(header.machine & 0xFF);
            bytes[header.header_offset + 5] = static_cast<char>(header.machine >> 8);
            bytes[header.header_offset + 24] = static_cast<char>(header.magic & 0xFF);
            bytes[header.header_offset + 25] = static_cast<char>(header.magic >> 8);
        }
        return bytes;
    }
};

}  // namespace packages_test
