// A second process that hands one request into an inbox.
//   project_open_submitter INBOX focus | launch ID | project PATH
// Exit 0 when stored; otherwise the error text on standard output and exit 3.
// SAVOLI_TEST_SUBMITTER_DIE_AT=locked|created|half-written|written|flushed|renamed
// makes it end itself at once at that step of the submission.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/arguments.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "project_open/inbox.h"
#include "test_system.h"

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
    [[noreturn]] static void die() { platform_test::end_this_process_now(); }
    std::string when_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::process_arguments(argc, argv);
    if (arguments.size() < 2) {
        std::fputs("usage: project_open_submitter INBOX focus | launch ID | project PATH\n", stderr);
        return 64;
    }
    const std::filesystem::path inbox = platform::path_from_utf8(arguments[0]);
    const std::string_view mode = arguments[1];
    project_open::SubmitAction action;
    if (mode == "focus" && arguments.size() == 2) {
        action.value = project_open::SubmitAction::Focus{};
    } else if (mode == "launch" && arguments.size() == 3) {
        action.value = project_open::SubmitAction::Launch{arguments[2]};
    } else if (mode == "project" && arguments.size() == 3) {
        action.value = project_open::SubmitAction::Project{platform::path_from_utf8(arguments[2])};
    } else {
        return 64;
    }

    DieAtStep observer(platform::get_env("SAVOLI_TEST_SUBMITTER_DIE_AT").value_or(""));
    auto submitted = project_open::submit_project_request(inbox, std::move(action), {.observer = &observer});
    if (submitted) return 0;
    std::fputs(submitted.error().message.c_str(), stdout);
    return 3;
}
