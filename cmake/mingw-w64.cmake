# Cross-builds for 64-bit Windows with Debian's mingw-w64 (POSIX thread model,
# so std::thread and std::mutex work). The libraries come from the prefix that
# scripts/build-windows-deps fills; pass it as SAVOLI_WINDOWS_DEPS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(savoli_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${savoli_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${savoli_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${savoli_mingw_triple}-windres)
set(CMAKE_AR ${savoli_mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${savoli_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix travels to try_compile projects, which re-read this file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SAVOLI_WINDOWS_DEPS_PREFIX)
if(NOT SAVOLI_WINDOWS_DEPS_PREFIX AND DEFINED ENV{SAVOLI_WINDOWS_DEPS_PREFIX})
  set(SAVOLI_WINDOWS_DEPS_PREFIX "$ENV{SAVOLI_WINDOWS_DEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${savoli_mingw_triple} ${SAVOLI_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files and Debian's mingw zlib, never
# the build machine's own.
if(SAVOLI_WINDOWS_DEPS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${SAVOLI_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${savoli_mingw_triple}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
