// The pages of the hub, chosen in the navigation panel.
#pragma once

#include <cstdint>

namespace app {

enum class Page : std::uint8_t { Home = 0, AllApps = 1, Installed = 2, Updates = 3, MyCloud = 4, Assistant = 5 };

}  // namespace app
