// A Wine prefix of a test's own, below the test's folder, for Windows
// programs started through dev/with-wine on the test's X server. Wine's own
// processes of the prefix end with the prefix's server when it is dropped.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace shell_test {

class WinePrefix {
public:
    // `root` is the test's folder: HOME, the working folder and where the
    // output of each program is kept; the prefix is its "wine" folder.
    WinePrefix(std::filesystem::path root, std::string display);
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    ~WinePrefix();

    const std::filesystem::path& path() const { return prefix_; }
    // dev/with-wine, the program that starts a Windows program in it.
    static std::filesystem::path launcher();
    std::map<std::string, std::string> environment() const;

    // For a Windows program started through dev/with-wine (the program
    // first), with variables added to the prefix's environment.
    ProcessOptions options(std::vector<std::string> arguments,
                           const std::map<std::string, std::string>& added = {}) const;
    // A Windows program to its end; none when it ran past `limit` (then ended).
    std::optional<ProcessResult> run(std::vector<std::string> arguments,
                                     std::chrono::seconds limit = std::chrono::minutes(2),
                                     const std::map<std::string, std::string>& added = {}) const;

    // Makes the prefix with a first program of its own, so that what comes
    // next is not slowed by it (making it takes long on a loaded machine).
    // Use with ASSERT_NO_FATAL_FAILURE.
    void make() const;
    // Sets a variable in the user's environment of the prefix, through
    // Wine's own reg.exe: the only way SystemRoot reaches a program started
    // from Linux. Use with ASSERT_NO_FATAL_FAILURE.
    void set_user_variable(const std::string& name, const std::string& value) const;
    // A variable as a Windows program of the prefix sees it; empty when unset.
    std::string variable(const std::string& name) const;

    // How many visible windows of that title the prefix's X server shows.
    int visible_windows(const std::string& title) const;

    // The file Linux opens for a drive path of the prefix ("C:\x\y").
    std::filesystem::path host_path(const std::string& windows_path) const;
    // The Windows path of a file of the build machine (Wine's drive Z:).
    static std::string windows_path(const std::filesystem::path& host);

private:
    std::filesystem::path root_;
    std::filesystem::path prefix_;
    std::string display_;
};

}  // namespace shell_test
