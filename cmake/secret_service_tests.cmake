# Tests that need a real credential store. On Linux each test process runs
# inside dev/with-secret-service: a D-Bus session and a keyring of their own,
# so they run in parallel and never touch the user's keyring. Under Wine the
# store is the prefix's one Credential Manager: a program's cases run in one
# process (cmake/wine_tests.cmake), its main removing the hub's entries before
# each case, as a keyring of its own starts empty, and the programs of one
# prefix take turns. OWN_ENTRIES: the cases remove what they store
# themselves, and keep GoogleTest's main. MOVABLE_LOCAL_APP_DATA runs them in
# the prefix whose LocalAppData folder follows LOCALAPPDATA
# (cmake/windows.cmake). Further arguments go to the test discovery
# (PROPERTIES ...).
function(savoli_secret_service_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 discovery "MOVABLE_LOCAL_APP_DATA;OWN_ENTRIES" "" "PROPERTIES")
  if(WIN32)
    set(lock wine_credential_manager)
    if(discovery_MOVABLE_LOCAL_APP_DATA)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${SAVOLI_MOVABLE_WINE}")
      set(lock wine_credential_manager_movable_local_app_data)
    endif()
    # Its shards would take turns behind the lock: one pays Wine's start once.
    set_target_properties(${target} PROPERTIES SAVOLI_WINE_TEST_SHARDS 1)
    if(NOT discovery_OWN_ENTRIES)
      target_link_libraries(${target} PRIVATE native_auth_credential_test_main)
    endif()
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
