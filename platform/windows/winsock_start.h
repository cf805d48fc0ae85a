// Winsock for every part of the layer that makes sockets.
#pragma once

#include <winsock2.h>
#include <windows.h>

namespace platform::windows {

// Starts Winsock once per process, where it stays up until the process
// ends: 0, or WSAStartup's error code.
inline int winsock_start_code() {
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return started;
}

}  // namespace platform::windows
