// An installing process of its own, for the tests that kill one part way.
//   managed_installer PACKAGE VERSION [STEP]
// Installs kelto from PACKAGE as VERSION; exit 0 on success, otherwise the
// error text on standard output and exit 3. With STEP (headers, piece,
// extracted, record-written, record-replaced) it kills itself with SIGKILL
// the first time the install reaches that step.
#include <cstdio>

#include "die_at.h"
#include "handed_environment.h"
#include "packages/managed_install.h"

int main(int argc, char** argv) {
    dev::take_handed_variables();
    if (argc < 3 || argc > 4) {
        std::fputs("usage: managed_installer PACKAGE VERSION [STEP]\n", stderr);
        return 64;
    }
    using packages::InstallStep;
    packages_test::DieAt<packages::InstallObserver, InstallStep> observer(
        argc == 4 ? argv[3] : "", {{"headers", InstallStep::HeadersChecked},
                                   {"piece", InstallStep::EntryPieceWritten},
                                   {"extracted", InstallStep::EntriesExtracted},
                                   {"record-written", InstallStep::RecordWritten},
                                   {"record-replaced", InstallStep::RecordReplaced}});
    auto installed = packages::install_managed_zip(*packages::find_suite_app("kelto"), argv[1], argv[2], &observer);
    if (installed) return 0;
    std::fputs(installed.error().message.c_str(), stdout);
    return 3;
}
