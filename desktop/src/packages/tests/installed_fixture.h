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

#include "packages/app_table.h"
#include "scratch.h"
#include "test_environment.h"
#include "test_system.h"

namespace packages_test {

namespace fs = std::filesystem;

// The stand-in Windows tools are scripts that a Windows program under Wine
// cannot start, so the tests that run them skip in the Windows build.
inline constexpr bool stand_in_tools_run = !platform_test::windows_build;
inline constexpr const char* no_stand_in_tools_reason = "the stand-in Windows tools do not run under Wine";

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
        if (!stand_in_tools_run) GTEST_SKIP() << no_stand_in_tools_reason;
        platform_test::set_env("LOCALAPPDATA", local());
        platform_test::set_env("ProgramFiles", program_files());
        platform_test::set_env("SystemRoot", WINDOWS_TOOLS_DIR);
    }
    void TearDown() override {
        platform_test::unset_env("LOCALAPPDATA");
        platform_test::unset_env("ProgramFiles");
        platform_test::unset_env("SystemRoot");
        ScratchTest::TearDown();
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
