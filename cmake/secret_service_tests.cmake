# Tests that need a real Secret Service run each test process inside
# dev/with-secret-service: a D-Bus session and a keyring of their own, so
# they run in parallel and never touch the user's keyring. Further arguments
# go to the test discovery (PROPERTIES ...).
function(savoli_secret_service_tests target)
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/dev/with-secret-service")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
endfunction()
