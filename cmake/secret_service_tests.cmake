# Tests that need a real credential store. On Linux each test process runs
# inside dev/with-secret-service: a D-Bus session and a keyring of their own,
# so they run in parallel and never touch the user's keyring. Under Wine the
# store is the prefix's one Credential Manager: each test process finds it
# emptied (dev/with-wine-credentials) and the tests of one prefix take turns.
# MOVABLE_LOCAL_APP_DATA runs them in the prefix whose LocalAppData folder
# follows LOCALAPPDATA (cmake/windows.cmake). Further arguments go to the test
# discovery (PROPERTIES ...).
function(savoli_secret_service_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 discovery "MOVABLE_LOCAL_APP_DATA" "" "PROPERTIES")
  if(WIN32)
    set(prefix "${PROJECT_BINARY_DIR}/wine")
    set(lock wine_credential_manager)
    if(discovery_MOVABLE_LOCAL_APP_DATA)
      set(prefix "${SAVOLI_MOVABLE_WINE_OPTIONS}")
      set(lock wine_credential_manager_movable_local_app_data)
    endif()
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/dev/with-wine-credentials;${prefix}"
      SAVOLI_TEST_PROCESS_PER_CASE TRUE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${discovery_UNPARSED_ARGUMENTS}
      PROPERTIES RESOURCE_LOCK ${lock} ${discovery_PROPERTIES})
  else()
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/dev/with-secret-service")
    if(discovery_PROPERTIES)
      list(PREPEND discovery_PROPERTIES PROPERTIES)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${discovery_UNPARSED_ARGUMENTS} ${discovery_PROPERTIES})
  endif()
endfunction()
