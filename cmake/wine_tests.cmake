# How the Windows build's test programs run under Wine. A Wine process takes
# seconds to start on a loaded machine, most of what a case costs there, so
# instead of one process per case (what gtest_discover_tests registers) each
# program's cases run in a few shards of one process each, dev/run-test-shard,
# which runs each case that failed once more in a process of its own. Every
# case's name and result is in the shard's output.
#
# gtest_discover_tests is replaced here, for this build only, so that the
# folders register their tests the same way for both builds. A target whose
# cases need a process each (a state only a new process resets, such as the
# device identity a process keeps) sets SAVOLI_TEST_PROCESS_PER_CASE and is
# discovered as before.

# Shards of each program: enough to keep the cores busy with a dozen programs,
# few enough that Wine's start is paid a few times per program. A target's
# SAVOLI_WINE_TEST_SHARDS property gives its own number.
set(SAVOLI_WINE_TEST_SHARDS 3 CACHE STRING "Shards of each test program under Wine")
# A shard runs a third of a program's cases in one process, and its failed
# cases again; the cases' own limits are for one case each.
set(SAVOLI_WINE_SHARD_TIMEOUT 1200 CACHE STRING "Seconds one shard of a test program may take under Wine")

# Listing a program's cases, for one test per case, starts Wine: on a loaded
# machine that has taken longer than a minute, and a listing that times out
# fails the build.
set(SAVOLI_WINE_DISCOVERY_TIMEOUT 300 CACHE STRING "Seconds listing a test program's cases may take under Wine")

function(gtest_discover_tests target)
  get_target_property(per_case ${target} SAVOLI_TEST_PROCESS_PER_CASE)
  if(per_case)
    # The later value of a keyword given twice is the one taken.
    _gtest_discover_tests(${ARGV} DISCOVERY_TIMEOUT ${SAVOLI_WINE_DISCOVERY_TIMEOUT})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT;WORKING_DIRECTORY" "PROPERTIES;EXTRA_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "gtest_discover_tests(${target}): ${arg_UNPARSED_ARGUMENTS} not handled under Wine")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  # A case's own limit gives way to the shard's.
  set(properties)
  set(skip_value FALSE)
  foreach(item IN LISTS arg_PROPERTIES)
    if(skip_value)
      set(skip_value FALSE)
    elseif(item STREQUAL "TIMEOUT")
      set(skip_value TRUE)
    else()
      list(APPEND properties "${item}")
    endif()
  endforeach()
  get_target_property(shards ${target} SAVOLI_WINE_TEST_SHARDS)
  if(NOT shards)
    set(shards ${SAVOLI_WINE_TEST_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name "${target}:${number}/${shards}")
    add_test(NAME "${name}"
      COMMAND "${PROJECT_SOURCE_DIR}/dev/run-test-shard" ${index} ${shards}
        "$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>" "$<TARGET_FILE:${target}>" ${arg_EXTRA_ARGS}
      WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}"
      COMMAND_EXPAND_LISTS)
    set_tests_properties("${name}" PROPERTIES TIMEOUT ${SAVOLI_WINE_SHARD_TIMEOUT} ${properties})
  endforeach()
endfunction()
