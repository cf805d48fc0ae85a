# Tests that need a real credential store. On Linux each test process runs
# inside dev/with-secret-service: a D-Bus session and a keyring of their own,
# so they run in parallel and never touch the user's keyring. Under Wine the
# store is the prefix's one Credential Manager: each test process finds it
# emptied (dev/with-wine-credentials) and the tests take turns. Further
# arguments go to the test discovery (PROPERTIES ...).
function(savoli_secret_service_tests target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/dev/with-wine-credentials;${PROJECT_BINARY_DIR}/wine")
    cmake_parse_arguments(PARSE_ARGV 1 discovery "" "" "PROPERTIES")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${discovery_UNPARSED_ARGUMENTS}
      PROPERTIES RESOURCE_LOCK wine_credential_manager ${discovery_PROPERTIES})
  else()
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/dev/with-secret-service")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
  endif()
endfunction()
