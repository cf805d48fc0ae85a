# The Windows behaviour of the platform layer, run under Wine in the cross
# build: UTF-16 names, share modes, LockFileEx between processes, renames and
# deletions, reparse points, the known folder, thread descriptions, the wide
# command line, where console text goes.

# Holds locks and reads its own command line in a process of its own.
add_executable(platform_windows_test_helper ${CMAKE_CURRENT_LIST_DIR}/helper_main.cpp)
target_link_libraries(platform_windows_test_helper PRIVATE platform savoli_flags)

# The helper process as a child with pipes.
add_library(platform_test_child STATIC ${CMAKE_CURRENT_LIST_DIR}/child.cpp)
target_include_directories(platform_test_child PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(platform_test_child PRIVATE platform savoli_flags)

add_executable(platform_windows_tests
  ${CMAKE_CURRENT_LIST_DIR}/arguments_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_lock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_owner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_guard_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_test.cpp
)
# The reparse tests read the tags through the layer's own private helpers.
target_include_directories(platform_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/windows)
target_link_libraries(platform_windows_tests PRIVATE platform platform_test_child savoli_flags GTest::gtest_main)
# The helper by its file name: it is looked up beside the test program, which
# finds it under Wine as on Windows.
target_compile_definitions(platform_windows_tests PRIVATE
  PLATFORM_TEST_HELPER="$<TARGET_FILE_NAME:platform_windows_test_helper>")
add_dependencies(platform_windows_tests platform_windows_test_helper)
gtest_discover_tests(platform_windows_tests DISCOVERY_TIMEOUT 60)
