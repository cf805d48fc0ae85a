// The page MyCloud: a boxed header with the app selector, Refresh, Cancel
// and the search box, then the loading line, a failure's message or the
// table of the entries that match the search. Only reads the cloud.
#pragma once

namespace shell {
class DesktopApp;
}

namespace cloud {

// Drawn by the shell's page area while MyCloud is the page.
void draw_cloud_page(shell::DesktopApp& app);

}  // namespace cloud
