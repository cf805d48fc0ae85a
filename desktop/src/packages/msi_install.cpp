/*
 * Installs a downloaded MSI package through Windows Installer and reports success only when the
 * expected version is then found on the machine. Cheap checks come first: the file header, the
 * upgrade code, a PowerShell checker's verdict and the test for a running app. The package is
 * verified again just before msiexec starts. The installer's exit code alone never proves success;
 * it is passed on to the final check, which looks up the installed executable. A temporary log
 * lives through the run and is kept only when a failure leaves something in it.
 */
#include "packages/msi_install.h"

#include <array>
#include <optional>
#include <utility>

#include "packages/installed_copies.h"
#include "packages/msi_checker_script.h"
#include "packages/package_recheck.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/temp.h"
#include "platform/utf8.h"

namespace packages {

namespace fs = std::filesystem;

namespace {

constexpr std::array<unsigned char, 8> compound_file_signature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view msiexec_below_system_root = "System32/msiexec.exe";
// Both codes let the run count as finished, so a pending restart still reaches the check of the
// installed copy.
constexpr std::int32_t msiexec_accepted[] = {0, msi_restart_required_code};

std::string joined(std::string_view prefix, std::string_view message) {
    std::string text(prefix);
    text += message;
    return text;
}

void post(const StageSink& sink, std::string_view stage) {
    // An empty sink is allowed; the install then runs without progress reports.
    if (sink) sink(stage);
}

// Only the first bytes are read; the database itself is the checker's.
platform::Status<> check_compound_header(const fs::path& package) {
    auto file = platform::File::open(package, {});
    if (!file) return file.failure();
    // Sized from the signature, so the comparison below covers the whole array and the two cannot
    // drift apart.
    std::array<unsigned char, compound_file_signature.size()> header{};
    auto read = file->read_full(header);
    if (!read) return read.failure();
    if (*read < header.size()) return platform::fail(msi_short_file_message);
    if (header != compound_file_signature) return platform::fail(msi_header_invalid_message);
    return {};
}

platform::Status<> run_msi_checker(const AppDescriptor& descriptor, const fs::path& package,
                                   std::string_view release_version, std::string_view upgrade_code) {
    // The values travel beside the script as name and value pairs, not pasted into its text, so a
    // quote or space in a path cannot change what the script says.
    auto output = run_powershell_helper(msi_checker_script(),
                                        {{"SAVOLI_MSI", platform::path_to_utf8(package)},
                                         {"SAVOLI_NAME", std::string(descriptor.display_name)},
                                         {"SAVOLI_VERSION", std::string(release_version)},
                                         {"SAVOLI_UPGRADE", std::string(upgrade_code)}},
                                        msi_check_budget_seconds);
    // A checker that could not finish is reported with its own prefix, apart from a verdict that
    // refuses the package.
    if (!output) return platform::fail(joined(msi_checker_failed_prefix, output.error().message));
    return read_msi_verdict(*output);
}

// The message alone, or with the log's path when the log has content; the
// log goes away with `log` unless it is kept here.
std::string with_kept_log(std::string message, platform::TempFile& log) {
    // Failing to open or inspect the log must not hide the install error, so the plain message is
    // returned in those cases.
    auto opened = platform::File::open(log.path(), {});
    if (!opened) return message;
    auto status = opened->status();
    if (!status || status->size == 0) return message;
    // Keeping comes before the path goes into the message, so the user is not pointed to a file
    // that the temporary object then removes.
    log.keep();
    return message + std::string(msi_log_note) + platform::path_to_utf8(log.path());
}

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it. Text of nothing but white
// space gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view msi_checker_script() { return msi_checker_script_text; }

// Accepts only the exact word "ok" once outer white space is gone: "ok\r\n" passes, while "ok
// done", "OK" and empty output end as an unknown verdict. Anything unexpected from the checker
// therefore stops the install.
platform::Status<> read_msi_verdict(std::string_view output) {
    if (!platform::utf8::is_valid(output)) return platform::fail(msi_checker_unreadable_message);
    struct Verdict {
        std::string_view word;
        std::string_view message;
    };
    // Each word must match what the checker script prints. A word missing here is still refused,
    // but with the general message.
    static constexpr Verdict refusals[] = {
        {"open", msi_verdict_open_message},
        {"identity", msi_verdict_identity_message},
        {"architecture", msi_verdict_architecture_message},
        {"actions", msi_verdict_actions_message},
        {"payload", msi_verdict_payload_message},
    };
    const std::string_view verdict = trimmed(output);
    if (verdict == "ok") return {};
    for (const Verdict& refusal : refusals) {
        if (verdict == refusal.word) return platform::fail(refusal.message);
    }
    return platform::fail(msi_verdict_unknown_message);
}

std::vector<std::string> msiexec_arguments(const fs::path& package, const fs::path& log) {
    // Order matters: the package follows "/i" and the log path follows "/L*v". Restarts are
    // suppressed so that this process can go on to check the result, and Restart Manager is turned
    // off, leaving running apps to the caller's own test before the install.
    return {"/i",
            platform::path_to_utf8(package),
            "/qb",
            "/norestart",
            "/L*v",
            platform::path_to_utf8(log),
            "REBOOT=ReallySuppress",
            "MSIRESTARTMANAGERCONTROL=Disable"};
}

platform::Result<InstalledApp> install_msi_package(const AppDescriptor& descriptor, const DownloadedPackage& package,
                                                   std::string_view release_version, const fs::path& install_folder,
                                                   const StageSink& stage_sink,
                                                   const HelperRunSeams& installer_seams) {
    if (auto header = check_compound_header(package.path); !header) return header.failure();
    const std::optional<std::string_view> upgrade_code = app_upgrade_code(descriptor.id);
    // Without a known upgrade code the checker has nothing to compare the package with, so the
    // install stops before starting it.
    if (!upgrade_code) return platform::fail(unknown_upgrade_identity_message);
    if (auto checked = run_msi_checker(descriptor, package.path, release_version, *upgrade_code); !checked) {
        return checked.failure();
    }
    // Success here means that the install may go on; a failure carries the reason, which is shown
    // after the prefix.
    if (auto closed = is_app_running(descriptor); !closed) {
        return platform::fail(joined(msi_app_running_prefix, closed.error().message));
    }
    // Repeated here because the file could have changed while the checker and the running-app test
    // took their time.
    if (auto same = reverify_downloaded_package(descriptor, package); !same) return same.failure();
    auto msiexec = system_program(msiexec_below_system_root);
    if (!msiexec) return msiexec.failure();

    // Created new so that no earlier log is overwritten, and closed at once:
    // Windows Installer opens it itself.
    auto log = platform::TempFile::create_in(install_folder, {std::string(descriptor.id) + "-msi-", ".log", 6});
    if (!log) return platform::fail(joined(msi_log_failed_prefix, log.error().message));
    log->file().close();

    post(stage_sink, stage_installing);
    platform::ChildCommand command{std::move(*msiexec), msiexec_arguments(package.path, log->path()), {}};
    auto installed = run_helper_process(std::move(command), msi_install_budget_seconds, msiexec_accepted, installer_seams);
    if (!installed) {
        // The log decision has to be made before returning, while the temporary file still exists.
        return platform::fail(with_kept_log(joined(msi_install_failed_prefix, installed.error().message), *log));
    }
    // The accepted exit code goes along because a pending restart can explain why the new version
    // is not yet found.
    auto verified = verify_msi_install(stage_sink, descriptor, release_version, installed->exit_code);
    if (!verified) return platform::fail(with_kept_log(verified.error().message, *log));
    return verified;
}

platform::Result<InstalledApp> verify_msi_install(const StageSink& stage_sink, const AppDescriptor& descriptor,
                                                  std::string_view release_version, std::int32_t exit_code) {
    post(stage_sink, stage_checking_install);
    const std::string name(descriptor.display_name);
    auto found = find_installed_exe(descriptor);
    std::string message;
    // The tests run in this order because the optional may be read only after the lookup
    // succeeded, and the copy only when the optional holds one.
    if (!found) {
        message = "ตรวจผลติดตั้ง " + name + " ไม่สำเร็จ · " + found.error().message;
    } else if (!found->has_value()) {
        message = "ตัวติดตั้งทำงานจบแล้ว แต่ไม่พบ " + name + " ในตำแหน่งติดตั้ง";
    } else if (!(*found)->named_by_label && (*found)->version == release_version) {
        return std::move(**found);
    } else {
        message = "ตรวจพบ " + name + " รุ่น " + (*found)->version + " แต่ควรเป็นรุ่น " + std::string(release_version);
    }
    // The restart note is added only to a failed check. If the right version is already in place,
    // the same exit code returns plain success.
    if (exit_code == msi_restart_required_code) message = joined(msi_restart_pending_prefix, message);
    return platform::fail(message);
}

}  // namespace packages
