// An install job in a process of its own, for the test that kills one part way.
//   install_job CHECKPOINT
// Installs kelto from the employee-test channel of the services named in the
// environment; exit 0 on success, otherwise the error text on standard output
// and exit 3. It kills itself with SIGKILL the first time the job reaches
// CHECKPOINT (downloaded, rechecked, installed, record-saved).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "packages/install_job.h"

namespace {

using packages::InstallCheckpoint;

class DieAt final : public packages::InstallJobObserver {
public:
    explicit DieAt(std::string_view when) : when_(when) {}

    void reached(InstallCheckpoint checkpoint) override {
        if ((when_ == "downloaded" && checkpoint == InstallCheckpoint::Downloaded) ||
            (when_ == "rechecked" && checkpoint == InstallCheckpoint::Rechecked) ||
            (when_ == "installed" && checkpoint == InstallCheckpoint::Installed) ||
            (when_ == "record-saved" && checkpoint == InstallCheckpoint::RecordSaved)) {
            std::raise(SIGKILL);
            std::abort();
        }
    }

private:
    std::string when_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    DieAt observer(argv[1]);
    const packages::InstallJobInput input{*packages::find_suite_app("kelto"), packages::ReleaseChannel::EmployeeTest,
                                          false, platform::CancelFlag()};
    packages::ReleaseChannel channel = input.release_channel;
    bool provenance_not_saved = false;
    auto installed = packages::download_and_install(input, channel, provenance_not_saved, {}, &observer);
    if (installed) return 0;
    std::printf("%s\n", installed.error().message.c_str());
    return 3;
}
