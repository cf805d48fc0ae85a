# The Windows side of child processes, loopback and HTTPS sockets, listener
# owners and the credential store, run under Wine in the cross build. The
# helper is the child: it reports its arguments, handles and environment.
add_executable(platform_windows_process_helper ${CMAKE_CURRENT_LIST_DIR}/process_helper_main.cpp)
target_include_directories(platform_windows_process_helper PRIVATE ${PROJECT_SOURCE_DIR}/platform/windows)
target_link_libraries(platform_windows_process_helper PRIVATE platform savoli_flags)

# The children the helper plays (test_children.h), for the tests of other
# libraries too: the helper by its path on the build machine, drive Z: under Wine.
add_library(platform_test_children STATIC ${CMAKE_CURRENT_LIST_DIR}/test_children.cpp)
target_include_directories(platform_test_children PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(platform_test_children PUBLIC platform PRIVATE savoli_flags)
target_compile_definitions(platform_test_children PRIVATE
  PLATFORM_WINDOWS_PROCESS_HELPER="Z:$<TARGET_FILE:platform_windows_process_helper>")
add_dependencies(platform_test_children platform_windows_process_helper)

add_executable(platform_windows_process_and_socket_tests
  ${CMAKE_CURRENT_LIST_DIR}/../process_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_windows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_windows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listener_owner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/https_agent_windows_test.cpp)
target_include_directories(platform_windows_process_and_socket_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/windows ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(platform_windows_process_and_socket_tests PRIVATE platform platform_test_children savoli_flags
  ws2_32 GTest::gtest_main)
gtest_discover_tests(platform_windows_process_and_socket_tests DISCOVERY_TIMEOUT 60)

# Emptying the Credential Manager of one service's entries between test
# cases, for the tests of other libraries too.
add_library(platform_test_credential_clearing STATIC ${CMAKE_CURRENT_LIST_DIR}/credential_clearing.cpp)
target_include_directories(platform_test_credential_clearing PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..
  PRIVATE ${PROJECT_SOURCE_DIR}/platform/windows)
target_link_libraries(platform_test_credential_clearing PUBLIC platform PRIVATE savoli_flags advapi32)

# The credential store's portable tests against the Credential Manager, with
# credentials planted through CredWriteW, and the emptying above. Each case
# names its entries after itself and removes them, so they need no emptying.
add_executable(platform_windows_credential_tests
  ${CMAKE_CURRENT_LIST_DIR}/../credential_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credential_planting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credential_clearing_test.cpp)
target_include_directories(platform_windows_credential_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/windows ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(platform_windows_credential_tests PRIVATE platform platform_test_credential_clearing savoli_flags
  advapi32 GTest::gtest_main)
savoli_secret_service_tests(platform_windows_credential_tests OWN_ENTRIES)
