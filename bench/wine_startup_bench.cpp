// Start-up to first frame and idle CPU of the Windows program's hub window
// under Wine, against a bare GLFW + Dear ImGui window built the same way by
// the Windows build, in one run. Needs a display and a Wine prefix:
//   xvfb-run -a dev/with-wine PREFIX build-windows/bench/wine_startup_bench.exe
#include "startup_figures.h"

int main() { return bench::compare_startup(); }
