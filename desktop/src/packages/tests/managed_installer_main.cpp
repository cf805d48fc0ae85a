// An installing process of its own, for the tests that kill one part way.
//   managed_installer PACKAGE VERSION [STEP]
// Installs kelto from PACKAGE as VERSION; exit 0 on success, otherwise the
// error text on standard output and exit 3. With STEP (headers, piece,
// extracted, record-written, record-replaced) it kills itself with SIGKILL
// the first time the install reaches that step.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "packages/managed_install.h"

namespace {

using packages::InstallStep;

class DieAtStep final : public packages::InstallObserver {
public:
    explicit DieAtStep(std::string_view when) : when_(when) {}

    void reached(InstallStep step) override {
        if ((when_ == "headers" && step == InstallStep::HeadersChecked) ||
            (when_ == "piece" && step == InstallStep::EntryPieceWritten) ||
            (when_ == "extracted" && step == InstallStep::EntriesExtracted) ||
            (when_ == "record-written" && step == InstallStep::RecordWritten) ||
            (when_ == "record-replaced" && step == InstallStep::RecordReplaced)) {
            std::raise(SIGKILL);
            std::abort();
        }
    }

private:
    std::string when_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: managed_installer PACKAGE VERSION [STEP]\n", stderr);
        return 64;
    }
    DieAtStep observer(argc == 4 ? argv[3] : "");
    auto installed = packages::install_managed_zip(*packages::find_suite_app("kelto"), argv[1], argv[2], &observer);
    if (installed) return 0;
    std::fputs(installed.error().message.c_str(), stdout);
    return 3;
}
