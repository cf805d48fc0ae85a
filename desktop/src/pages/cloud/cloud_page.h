// The page MyCloud: a boxed header with the app selector, Refresh, Cancel
// and the search box, then the loading line, a failure's message or the
// table of the entries that match the search. Only reads the cloud.
#pragma once

#include <map>
#include <string>

#include "cloud/cloud_panel.h"
#include "draw/hub_text.h"
#include "draw/images.h"
#include "native_auth/account.h"

namespace app { struct PageView; }

namespace cloud {

// What the page's drawing needs besides the panel.
struct CloudPageView {
    const draw::HubText& text;
    const std::map<std::string, draw::GpuImage>& icons;  // by app id
    RepaintRequest repaint;
};

// Drawn by the hub window's page area while MyCloud is the page.
void draw_cloud_page(const app::PageView& hub);

// The same page for `signed_in` (none: nothing is drawn), in the current
// window of the toolkit.
void draw_cloud_page(CloudPanel& panel, const native_auth::Account* signed_in, const CloudPageView& view);

}  // namespace cloud
