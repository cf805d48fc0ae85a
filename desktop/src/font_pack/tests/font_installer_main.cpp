// An installing process of its own, for the tests that kill one part way or
// run one beside another.
//   font_installer ARCHIVE [STEP]
// Installs the pack from ARCHIVE into LOCALAPPDATA's font folder; exit 0 on
// success, otherwise the error text on standard output and exit 3. With STEP
// (locked, verified, file, staged, moved) it kills itself with SIGKILL the
// first time the install reaches that step.
#include <cstdio>

#include "packages/tests/die_at.h"
#include "font_pack/font_install.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: font_installer ARCHIVE [STEP]\n", stderr);
        return 64;
    }
    using font_pack::FontInstallStep;
    packages_test::DieAt<font_pack::FontInstallObserver, FontInstallStep> observer(
        argc == 3 ? argv[2] : "", {{"locked", FontInstallStep::Locked},
                                   {"verified", FontInstallStep::ArchiveVerified},
                                   {"file", FontInstallStep::FileWritten},
                                   {"staged", FontInstallStep::StagingChecked},
                                   {"moved", FontInstallStep::MovedIntoPlace}});
    auto manifest = font_pack::load_font_manifest();
    if (!manifest) {
        std::fputs(manifest.error().message.c_str(), stdout);
        return 3;
    }
    auto installed = font_pack::install_font_pack_of(argv[1], manifest->files, {}, &observer);
    if (installed) return 0;
    std::fputs(installed.error().message.c_str(), stdout);
    return 3;
}
