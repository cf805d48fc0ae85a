# How test executables are compiled. Called once, after every folder is added,
# so that a test added anywhere gets the same treatment without asking for it.
#
# Test code is most of what the build compiles, and most of that is GoogleTest's
# headers and its macros' expansions. Three things keep it cheap:
# - test sources are compiled without optimisation (the libraries they test keep
#   the build type's flags, so the optimised code is still what is tested);
# - SAVOLI_UNITY_TESTS compiles a test program's sources a few to a unit,
#   paying those headers once per unit rather than once per file; for that,
#   the names a test file keeps to itself (its anonymous namespace) differ
#   from those of the program's other files;
# - every test unit reuses one precompiled header of GoogleTest and the
#   standard headers, built once by savoli_test_pch. Not in the mingw build
#   with units: there loading that header (over 100 MB) cost more than parsing
#   the headers once per unit.
# Every test also links platform_testing, so that any test can show a failed
# result's error with `succeeded(result)`.
#
# The shared header carries no compile definitions, so targets that define
# their own (helper paths and the like) can still use it; should a target ever
# be incompatible, GCC reports the unusable header and compiles the sources
# the ordinary way.

# The helper program a test starts through platform_test::Child, built with
# it: by its path, or under Wine by its file name, which the test looks up
# beside itself (the build's paths are no Windows paths).
function(savoli_test_helper target helper)
  if(WIN32)
    target_compile_definitions(${target} PRIVATE PLATFORM_TEST_HELPER="$<TARGET_FILE_NAME:${helper}>")
  else()
    target_compile_definitions(${target} PRIVATE PLATFORM_TEST_HELPER="$<TARGET_FILE:${helper}>")
  endif()
  add_dependencies(${target} ${helper})
endfunction()

function(savoli_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    savoli_collect_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(savoli_is_test_executable target out)
  set(result FALSE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(libraries MATCHES "GTest::")
      set(result TRUE)
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(savoli_finish_tests)
  set(test_options -O0)
  set(shared_header ON)
  if(SAVOLI_UNITY_TESTS AND MINGW)
    set(shared_header OFF)
  endif()
  if(shared_header)
    # An executable, so that its code model (-fPIE) is the tests' own.
    add_executable(savoli_test_pch "${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp")
    target_link_libraries(savoli_test_pch PRIVATE GTest::gtest_main GTest::gmock platform_testing savoli_flags)
    target_compile_options(savoli_test_pch PRIVATE ${test_options})
    target_precompile_headers(savoli_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional>
      <map> <memory> <optional> <string> <string_view> <thread> <utility> <vector>)
  endif()

  savoli_collect_targets("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    if(target STREQUAL "savoli_test_pch")
      continue()
    endif()
    savoli_is_test_executable(${target} is_test)
    if(is_test)
      target_link_libraries(${target} PRIVATE platform_testing)
      target_compile_options(${target} PRIVATE ${test_options} -Wno-error=invalid-pch)
      if(shared_header)
        target_precompile_headers(${target} REUSE_FROM savoli_test_pch)
      endif()
      set_target_properties(${target} PROPERTIES UNITY_BUILD ${SAVOLI_UNITY_TESTS})
    endif()
  endforeach()
endfunction()
