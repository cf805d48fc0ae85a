# Every third-party library comes from Debian's packages; each is wrapped in one
# imported target so that link order is settled here and nowhere else. The
# Windows build takes the same libraries, cross-built from Debian's sources by
# scripts/build-windows-deps, under the same target names.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  # The prefix holds static libraries only. pkg_check_modules' own imported
  # targets leave out what a static link needs besides the library (its
  # Libs.private, its Requires.private and their Windows system libraries),
  # so the target is made from the --static answers instead.
  function(savoli_static_module target module)
    string(MAKE_C_IDENTIFIER "savoli_${module}" found)
    pkg_check_modules(${found} REQUIRED QUIET ${module})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${${found}_STATIC_INCLUDE_DIRS})
    target_compile_options(${target} INTERFACE ${${found}_STATIC_CFLAGS_OTHER})
    target_link_libraries(${target} INTERFACE ${${found}_STATIC_LDFLAGS})
  endfunction()
  savoli_static_module(PkgConfig::SODIUM libsodium)
  savoli_static_module(PkgConfig::CURL libcurl)
  savoli_static_module(OpenSSL::Crypto libcrypto)
  savoli_static_module(PkgConfig::ZLIB zlib)
  savoli_static_module(PkgConfig::SPNG spng)
  # nlohmann-json is headers alone, the same for every target: the build
  # machine's Debian package, through a folder that holds it and nothing else
  # of the machine's own headers.
  set(savoli_json_include "${PROJECT_BINARY_DIR}/build-machine-headers")
  file(MAKE_DIRECTORY "${savoli_json_include}")
  file(CREATE_LINK /usr/include/nlohmann "${savoli_json_include}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${savoli_json_include}")
else()
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  find_package(nlohmann_json 3 REQUIRED)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/gui.cmake)
