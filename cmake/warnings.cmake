# Project-wide compile flags: warnings everywhere, sanitizers on request.
add_library(savoli_flags INTERFACE)
target_compile_options(savoli_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wimplicit-fallthrough -Wformat=2)
# Everything is threaded; one -pthread for all keeps every source's predefined
# macros alike, which the tests' shared precompiled header relies on.
target_compile_options(savoli_flags INTERFACE -pthread)
target_link_options(savoli_flags INTERFACE -pthread)
# GCC sizes deallocations by default; Clang 14 only when asked. The same on
# both keeps one delete path, which the tests that watch freed memory hook.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(savoli_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()
if(SAVOLI_WERROR)
  target_compile_options(savoli_flags INTERFACE -Werror)
endif()
if(SAVOLI_SANITIZE)
  target_compile_options(savoli_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(savoli_flags INTERFACE -fsanitize=address,undefined)
endif()
