/*
 * Gathers what is needed to open the hub window: its options and its images, with the sign-in
 * page's names passed on as the first group.
 */
#include "hub/hub_window.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/embedded_assets.h"
#include "pages/auth/signin_page.h"

namespace shell {

WindowOptions hub_window_options() {
    WindowOptions options{std::string(window_title), 1280, 850, 800, 600, std::nullopt};
    // When decoding fails, icon stays empty.
    if (auto icon = draw::decode_png(assets::window_icon_png())) options.icon = std::move(*icon);
    return options;
}

draw::HubImages start_hub_images() {
    const std::vector<std::string_view> first_page = auth::signin_page_images();
    return draw::stage_hub_images(first_page);
}

}  // namespace shell
