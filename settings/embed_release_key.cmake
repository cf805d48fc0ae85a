# Writes the header that holds the release verification key of the local
# build: the public half made by dev/make-release-key.
#   cmake -DKEY_FILE=<release-key.pub> -DHEADER=<out.h> -P embed_release_key.cmake
file(READ "${KEY_FILE}" key)
string(STRIP "${key}" key)
if(NOT key MATCHES "^[A-Za-z0-9+/]+=$")
  message(FATAL_ERROR "${KEY_FILE} does not hold a base64 key")
endif()
file(WRITE "${HEADER}.tmp" "#pragma once\n#define SAVOLI_RELEASE_KEY_VALUE \"${key}\"\n")
file(RENAME "${HEADER}.tmp" "${HEADER}")
