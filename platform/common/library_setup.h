// How libcurl and OpenSSL are set up: the C allocator they are given wipes
// every block they hand back before it is freed, since request headers,
// bodies and TLS state hold secrets; and their sockets are close-on-exec
// (non-inheritable on Windows), so no child inherits a connection. The
// allocator is portable; the block sizes, sockets and socket errors are the
// system's, in library_setup.cpp of each system.
#pragma once

#include <curl/curl.h>

#include <cstddef>

#include "platform/https.h"

namespace platform::detail {

// Installs the wiping allocator in both libraries and initialises libcurl,
// once per process. Must run before either library allocates anything;
// false when that was too late or libcurl could not start.
bool init_wiping_library_memory();

// The bytes of a block from the C allocator that may hold what was written
// to it.
std::size_t allocated_size(void* block);

// libcurl's open-socket callback: a socket for its connections that no
// child inherits; CURL_SOCKET_BAD on failure.
curl_socket_t open_connection_socket(void* data, curlsocktype purpose, curl_sockaddr* address);

// What the system's error number of libcurl's last socket call was.
https::IoKind io_kind_of(long os_error);

}  // namespace platform::detail
