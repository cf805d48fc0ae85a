// A second process for the lock and descriptor tests.
//   hold PATH  take the lock, print "locked" or "busy", keep it until stdin closes
//   try PATH   one attempt: exit 0 when locked, 2 when held elsewhere, 1 otherwise
//   wait       print "ready", then wait until stdin closes
//   fds        print the target of every open descriptor, one per line
//   fd-numbers print the number of every open descriptor, one per line
#include <dirent.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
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
    std::fputs("usage: platform_test_helper hold PATH | try PATH | wait | fds | fd-numbers\n", stderr);
    return 64;
}
