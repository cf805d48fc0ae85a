// A second process for the lock and descriptor tests.
//   hold PATH  take the lock, print "locked" or "busy", keep it until stdin closes
//   try PATH   one attempt: exit 0 when locked, 2 when held elsewhere, 1 otherwise
//   wait       print "ready", then wait until stdin closes
//   fds        print the target of every open descriptor, one per line
//   fd-numbers print the number of every open descriptor, one per line
//   listen ADDRESS PORT [v6only]  listen on TCP ADDRESS:PORT (0: any port),
//              print "PORT PID", keep listening until stdin closes
//   replace PATH TEXT  write_file_replacing; exit 0 when it says so, else
//              print its error and exit 1
//   as UID MODE ...    any mode above, run as the user UID (root only)
#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/files.h"

namespace {

void wait_for_stdin_to_close() {
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
}

platform::Result<platform::FileLock, platform::LockError> lock(const char* path) {
    auto file = platform::File::open(path, {platform::OpenMode::OpenOrCreate, platform::FinalLink::Refuse});
    if (!file) return platform::fail(platform::LockError{platform::LockErrorKind::Other, file.error().message});
    return platform::try_lock(*file);
}

int hold(const char* path) {
    auto held = lock(path);
    std::puts(held ? "locked" : "busy");
    std::fflush(stdout);
    wait_for_stdin_to_close();
    return 0;
}

int try_once(const char* path) {
    auto held = lock(path);
    if (held) return 0;
    return held.error().kind == platform::LockErrorKind::HeldElsewhere ? 2 : 1;
}

int list_descriptors(bool numbers) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 1;
    const std::string own = std::to_string(dirfd(dir));
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == own) continue;
        if (numbers) {
            std::printf("%s\n", name.c_str());
            continue;
        }
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) std::printf("%s\n", std::string(target, static_cast<std::size_t>(length)).c_str());
    }
    closedir(dir);
    return 0;
}

// Every listener shares its port with other listeners of the same user, so
// that a test can put two processes' listeners on one port.
int listen_on(const std::string& address, int port, bool v6only) {
    const bool v6 = address.find(':') != std::string::npos;
    const int descriptor = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const int only = v6only ? 1 : 0;
    if (descriptor < 0 || setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0) return 1;
    if (v6 && setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return 1;
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<std::uint16_t>(port));
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    in4.sin_port = in6.sin6_port;
    const bool parsed = v6 ? inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr) == 1
                           : inet_pton(AF_INET, address.c_str(), &in4.sin_addr) == 1;
    auto* name = v6 ? reinterpret_cast<sockaddr*>(&in6) : reinterpret_cast<sockaddr*>(&in4);
    socklen_t length = v6 ? sizeof in6 : sizeof in4;
    if (!parsed || bind(descriptor, name, length) != 0 || listen(descriptor, 4) != 0 ||
        getsockname(descriptor, name, &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("%u %d\n", static_cast<unsigned>(ntohs(v6 ? in6.sin6_port : in4.sin_port)), static_cast<int>(getpid()));
    std::fflush(stdout);
    wait_for_stdin_to_close();
    return 0;
}

int replace(const char* path, const char* text) {
    auto written = platform::write_file_replacing(path, text);
    if (written) return 0;
    std::printf("%s\n", written.error().message.c_str());
    return 1;
}

bool become(const char* uid_text) {
    const auto uid = static_cast<uid_t>(std::strtoul(uid_text, nullptr, 10));
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string_view(argv[1]) == "as") {
        if (!become(argv[2])) {
            std::perror("as");
            return 1;
        }
        argc -= 2;
        argv += 2;
    }
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 3) return hold(argv[2]);
    if (mode == "try" && argc == 3) return try_once(argv[2]);
    if (mode == "wait") {
        std::puts("ready");
        std::fflush(stdout);
        wait_for_stdin_to_close();
        return 0;
    }
    if (mode == "fds") return list_descriptors(false);
    if (mode == "fd-numbers") return list_descriptors(true);
    if (mode == "listen" && (argc == 4 || argc == 5)) {
        return listen_on(argv[2], std::atoi(argv[3]), argc == 5 && std::string_view(argv[4]) == "v6only");
    }
    if (mode == "replace" && argc == 4) return replace(argv[2], argv[3]);
    std::fputs("usage: platform_test_helper [as UID] hold PATH | try PATH | wait | fds | fd-numbers"
               " | listen ADDRESS PORT [v6only] | replace PATH TEXT\n", stderr);
    return 64;
}
