// An install job in a process of its own, for the test that kills one part way.
//   install_job CHECKPOINT
// Installs kelto from the employee-test channel of the services named in the
// environment; exit 0 on success, otherwise the error text on standard output
// and exit 3. It kills itself with SIGKILL the first time the job reaches
// CHECKPOINT (downloaded, rechecked, installed, record-saved).
#include <cstdio>

#include "die_at.h"
#include "handed_environment.h"
#include "packages/install_job.h"

int main(int argc, char** argv) {
    dev::take_handed_variables();
    if (argc != 2) return 2;
    using packages::InstallCheckpoint;
    packages_test::DieAt<packages::InstallJobObserver, InstallCheckpoint> observer(
        argv[1], {{"downloaded", InstallCheckpoint::Downloaded},
                  {"rechecked", InstallCheckpoint::Rechecked},
                  {"installed", InstallCheckpoint::Installed},
                  {"record-saved", InstallCheckpoint::RecordSaved}});
    const packages::InstallJobInput input{*packages::find_suite_app("kelto"), packages::ReleaseChannel::EmployeeTest,
                                          false, platform::CancelFlag()};
    auto installed = packages::download_and_install(input, {}, &observer).installed;
    if (installed) return 0;
    std::printf("%s\n", installed.error().message.c_str());
    return 3;
}
