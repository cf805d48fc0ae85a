// Test support: an installed copy whose executable is the fixtures' small
// program that records the folder it was started in and each argument it
// got, as NUL-separated words in "<exe>.record" (written whole, then renamed
// in).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installed_fixture.h"
#include "platform/files.h"

namespace packages_test {

class LaunchFixture : public InstalledFixture {
protected:
    // A per-user Windows Installer copy (its folder name holds a space) that records how it was started.
    fs::path plant_recording_exe(const packages::AppDescriptor& descriptor, const std::string& version) {
        const fs::path exe = per_user_exe(descriptor);
        plant_exe(exe, std::string(descriptor.display_name), version);
        write_text(exe, read_text(fs::path(SAVOLI_MSI_FIXTURES) / "recording.exe"));
        fs::permissions(exe, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
        return exe;
    }

public:
    // A project below `folder` whose folder and name hold spaces and Thai
    // letters, as one argument word.
    static std::string thai_project(const fs::path& folder) {
        return platform::path_to_utf8(folder / platform::path_from_utf8("งาน ตัดต่อ") /
                                      platform::path_from_utf8("โปรเจกต์ วันที่ 1.rkproj"));
    }

    // What an app started by the hub records first: the hub's working folder.
    static std::string working_folder() { return platform::path_to_utf8(fs::current_path()); }

    // The recorded words (working folder first), once the app has run;
    // empty when it has not run within a few seconds.
    static std::vector<std::string> recorded_start(const fs::path& exe) {
        const fs::path record = exe.string() + ".record";
        for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> words;
        const std::string text = read_text(record);
        std::size_t start = 0;
        for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
            words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }
};

}  // namespace packages_test
