# What the Windows build adds: one self-contained program and test programs
# that run under Wine.

# The program's icon and version are resources.
enable_language(RC)

# The C and C++ runtimes and winpthread are linked in, so that an executable
# imports none but Windows' own DLLs.
target_link_options(savoli_flags INTERFACE -static)

# Test programs, and their test discovery, run under Wine in a prefix of this
# build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/dev/with-wine;${PROJECT_BINARY_DIR}/wine")

# Wine shows the build machine's root as drive Z:, where the tests find the
# stand-in services, the fixtures and the build folders.
set(SAVOLI_BUILD_MACHINE_ROOT "Z:")

# A prefix of its own whose LocalAppData known folder follows each process's
# LOCALAPPDATA, for the tests that give every process a folder of its own there.
set(SAVOLI_MOVABLE_WINE_OPTIONS "--movable-local-app-data;${PROJECT_BINARY_DIR}/wine-movable-local-app-data")
set(SAVOLI_MOVABLE_WINE "${PROJECT_SOURCE_DIR}/dev/with-wine;${SAVOLI_MOVABLE_WINE_OPTIONS}")
# The stand-in Windows tools as this build's bridge programs (dev/CMakeLists.txt).
set(SAVOLI_STAND_IN_SYSTEM_ROOT "Z:${PROJECT_BINARY_DIR}/windows-tools")
