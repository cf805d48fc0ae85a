# A page drawn by the hub's own object in a window on an X server of its own.
# The test program finds its screenshot folder under the macro named; any
# further arguments are more libraries to link.
function(savoli_page_window_tests target source artifacts_macro artifacts_folder)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE desktop_hub desktop_test_process savoli_flags GTest::gtest_main
    ${ARGN})
  target_compile_definitions(${target} PRIVATE
    ${artifacts_macro}="${PROJECT_BINARY_DIR}/artifacts/${artifacts_folder}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
endfunction()
