#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// The spawn's file actions, released however the call ends.
class FileActions {
public:
    FileActions() { ready_ = posix_spawn_file_actions_init(&actions_) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (ready_) posix_spawn_file_actions_destroy(&actions_);
    }

    // Standard input from the null device, every descriptor above 2 closed.
    int prepare() {
        if (!ready_) return ENOMEM;
        if (const int error = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0); error != 0)
            return error;
        return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ready_ = false;
};

void reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Status<> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (!program.is_absolute()) return fail(os_error(ENOENT));
    FileActions actions;
    if (const int error = actions.prepare(); error != 0) return fail(os_error(error));

    std::string name = program.string();
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    argv.push_back(name.data());
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (const int error = posix_spawn(&pid, name.c_str(), actions.get(), nullptr, argv.data(), environ); error != 0)
        return fail(os_error(error));
    // A short-lived waiter reaps the child; should no thread start, the child
    // is waited for here instead of being left a zombie.
    try {
        std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
        reap(pid);
    }
    return {};
}

}  // namespace platform
