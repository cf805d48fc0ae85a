// An installing process of its own, for the tests that kill one part way or
// run one beside another.
//   font_installer ARCHIVE [STEP]
// Installs the pack from ARCHIVE into LOCALAPPDATA's font folder; exit 0 on
// success, otherwise the error text on standard output and exit 3. With STEP
// (locked, verified, file, staged, moved) it ends itself at once the first
// time the install reaches that step.
#include <cstdio>
#include <string>
#include <vector>

#include "packages/tests/die_at.h"
#include "font_pack/font_install.h"
#include "platform/arguments.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    if (arguments.empty() || arguments.size() > 2) {
        std::fputs("usage: font_installer ARCHIVE [STEP]\n", stderr);
        return 64;
    }
    using font_pack::FontInstallStep;
    packages_test::DieAt<font_pack::FontInstallObserver, FontInstallStep> observer(
        arguments.size() == 2 ? arguments[1] : "", {{"locked", FontInstallStep::Locked},
                                   {"verified", FontInstallStep::ArchiveVerified},
                                   {"file", FontInstallStep::FileWritten},
                                   {"staged", FontInstallStep::StagingChecked},
                                   {"moved", FontInstallStep::MovedIntoPlace}});
    auto manifest = font_pack::load_font_manifest();
    if (!manifest) {
        std::fputs(manifest.error().message.c_str(), stdout);
        return 3;
    }
    auto installed = font_pack::install_font_pack_of(platform::path_from_utf8(arguments[0]), manifest->files, {}, &observer);
    if (installed) return 0;
    std::fputs(installed.error().message.c_str(), stdout);
    return 3;
}
