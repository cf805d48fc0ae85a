// The hub's colours as its screenshots show them, for the tests that find
// screens, buttons and panels by colour.
#pragma once

#include "process.h"

namespace shell_test {

inline const Rgb page_background{9, 13, 23};
inline const Rgb panel_background{14, 20, 32};
inline const Rgb raised_box{30, 42, 63};
inline const Rgb accent{130, 217, 255};
inline const Rgb nav_selected{29, 42, 62};
inline const Rgb button_fill{19, 26, 41};
inline const Rgb search_background{8, 16, 31};
inline const Rgb signin_green{6, 157, 79};

}  // namespace shell_test
