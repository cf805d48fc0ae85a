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

# The stand-in Windows tools as this build's bridge programs (dev/CMakeLists.txt).
set(SAVOLI_STAND_IN_SYSTEM_ROOT "Z:${PROJECT_BINARY_DIR}/windows-tools")
