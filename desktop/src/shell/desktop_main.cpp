#include "shell/desktop_main.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "hub/desktop_app.h"
#include "hub/hub_window.h"
#include "platform/console.h"
#include "shell/command_line.h"
#include "shell/inbox_settlement.h"
#include "shell/startup_failure_app.h"

namespace shell {

using app::CreationContext;
using app::DesktopApp;
using app::WindowApp;
using draw::HubImages;

namespace {

// What `create_app` is given: exactly one of the link and the error is
// present. The first page's images are decoded while the window opens.
struct AppCreation {
    std::optional<project_open::ProjectOpenLink> link;
    std::optional<std::string> startup_error;
    std::optional<HubImages> images;
};

std::unique_ptr<WindowApp> create_app(CreationContext& context, AppCreation& creation) {
    if (creation.startup_error) return std::make_unique<StartupFailureApp>(std::move(*creation.startup_error), context.content_scale);
    auto hub = std::make_unique<DesktopApp>(context, std::move(*creation.images));
    hub->state.project_open = std::move(creation.link);
    return hub;
}

// The command line and the single-instance check: nothing, when this process
// ends without a window (a switch that prints, or a request handed in).
std::optional<AppCreation> settle_start(std::span<const std::string> arguments) {
    CommandLine command_line = read_command_line(arguments, process_current_folder);
    if (const auto* line = std::get_if<PrintLine>(&command_line)) {
        platform::write_standard_output(line->line);
        return std::nullopt;
    }
    if (auto* error = std::get_if<StartupError>(&command_line)) return AppCreation{{}, std::move(error->message), {}};

    InboxSettlement settlement = settle_project_inbox(std::get<StartupRequest>(command_line));
    if (std::holds_alternative<HandedToOwner>(settlement)) return std::nullopt;
    if (auto* error = std::get_if<StartupError>(&settlement)) return AppCreation{{}, std::move(error->message), {}};
    return AppCreation{std::move(std::get<InboxOwner>(settlement).link), {}, start_hub_images()};
}

}  // namespace

int desktop_main(std::span<const std::string> arguments) {
    std::optional<AppCreation> creation = settle_start(arguments);
    if (!creation) return 0;
    auto ran = run_window(hub_window_options(),
                          [&creation](CreationContext& context) { return create_app(context, *creation); });
    if (!ran) {
        platform::write_standard_error("Error: " + ran.error().message + "\n");
        return 1;
    }
    return 0;
}

}  // namespace shell
