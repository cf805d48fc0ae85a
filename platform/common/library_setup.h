// How libcurl and OpenSSL are set up: the C allocator they are given wipes
// every block they hand back before it is freed, since request headers,
// bodies and TLS state hold secrets; and their sockets are close-on-exec, so
// no child inherits a connection. Implemented once per operating system.
#pragma once

namespace platform::detail {

// Installs the wiping allocator in both libraries and initialises libcurl,
// once per process. Must run before either library allocates anything;
// false when that was too late or libcurl could not start.
bool init_wiping_library_memory();

// A socket for libcurl's connections (its open-socket callback's shape
// without the curl types), made close-on-exec; -1 on failure.
int open_connection_socket(int family, int type, int protocol);

}  // namespace platform::detail
