// A second process that hands one request into an inbox.
//   project_open_submitter INBOX focus | launch ID | project PATH
// Exit 0 when stored; otherwise the error text on standard output and exit 3.
// SAVOLI_TEST_SUBMITTER_DIE_AT=locked|created|half-written|written|flushed|renamed
// makes it kill itself with SIGKILL at that step of the submission.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "project_open/inbox.h"

namespace {

using project_open::SubmitStep;

class DieAtStep final : public project_open::SubmitObserver {
public:
    explicit DieAtStep(std::string_view when) : when_(when) {}

    void reached(SubmitStep step, const std::filesystem::path& part_path) override {
        if (when_ == "half-written" && step == SubmitStep::PartCreated) {
            // As if killed inside the write: part of a request, no end.
            std::ofstream(part_path, std::ios::binary | std::ios::app) << "{\"schema\":1,\"act";
            die();
        }
        if ((when_ == "locked" && step == SubmitStep::Locked) ||
            (when_ == "created" && step == SubmitStep::PartCreated) ||
            (when_ == "written" && step == SubmitStep::PartWritten) ||
            (when_ == "flushed" && step == SubmitStep::PartFlushed) ||
            (when_ == "renamed" && step == SubmitStep::Renamed)) {
            die();
        }
    }

private:
    [[noreturn]] static void die() {
        std::raise(SIGKILL);
        std::abort();
    }
    std::string when_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: project_open_submitter INBOX focus | launch ID | project PATH\n", stderr);
        return 64;
    }
    const std::filesystem::path inbox = argv[1];
    const std::string_view mode = argv[2];
    project_open::SubmitAction action;
    if (mode == "focus" && argc == 3) {
        action.value = project_open::SubmitAction::Focus{};
    } else if (mode == "launch" && argc == 4) {
        action.value = project_open::SubmitAction::Launch{argv[3]};
    } else if (mode == "project" && argc == 4) {
        action.value = project_open::SubmitAction::Project{argv[3]};
    } else {
        return 64;
    }

    const char* die_at = std::getenv("SAVOLI_TEST_SUBMITTER_DIE_AT");
    DieAtStep observer(die_at != nullptr ? die_at : "");
    auto submitted = project_open::submit_project_request(inbox, std::move(action), {.observer = &observer});
    if (submitted) return 0;
    std::fputs(submitted.error().message.c_str(), stdout);
    return 3;
}
