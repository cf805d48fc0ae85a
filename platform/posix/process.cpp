// Child processes on Linux: posix_spawn (a piped child into a new process
// group), pipes opened close-on-exec, and in the child every descriptor above 2 closed
// before the program starts, so that descriptors a library opened without
// close-on-exec do not leak either.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "pipe_write.h"

// POSIX leaves this declaration to the program; child_environment reads the inherited variables
// through it.
extern char** environ;

namespace platform {

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

// Counts the CPU time of all threads of the process together, not elapsed time. A failing clock
// gives zero, which a caller cannot tell from no time used.
std::chrono::nanoseconds current_process_cpu_time() {
    timespec used{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}


namespace {

// How long the owner of a dropped child waits for it after ending its group;
// a child that outlasts this is reaped by a thread of its own.
constexpr auto dropped_child_wait = std::chrono::seconds(5);
// Bounds how late an end is noticed where the code polls: in reap, and in wait_within on a kernel
// without pidfds.
constexpr auto exit_poll_period = std::chrono::milliseconds(2);

void close_descriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

// An entry without an equals sign is its own name, since find then gives npos and substr keeps the
// whole text.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The inherited environment with the command's variables in place of the
// ones they name, less the ones it leaves out.
std::vector<std::string> child_environment(const ChildCommand& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Names are compared whole and with case, so leaving out PATH does not touch PATHEXT.
        bool replaced = std::find(command.left_out.begin(), command.left_out.end(), variable_name(text)) !=
                        command.left_out.end();
        for (const auto& [name, value] : command.environment) replaced = replaced || variable_name(text) == name;
        if (!replaced) entries.emplace_back(text);
    }
    // The command's own variables are added last and unconditionally, so a name that is both left
    // out and set reaches the child with the set value.
    for (const auto& [name, value] : command.environment) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the given strings, so the vector must outlive them and not change
// meanwhile. The null at the end is how posix_spawn finds the end of both lists.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::int32_t exit_code_of(const siginfo_t& info) {
    // A child that ended by itself gives its own status. One ended by a signal gives 128 plus the
    // signal number, as shells do: SIGKILL, number 9, gives 137.
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

// Own makes the child the leader of a new process group; Inherited leaves it in this process's
// group.
enum class Group { Own, Inherited };

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }

    // The error of the first step that failed, with its call's name. A
    // negative end is the null device. A piped child gets a group of its own,
    // which ending it ends too; a launched app stays in the hub's.
    Status<> prepare(int input_end, int output_end, int error_end, Group group) {
        // The child starts with this empty mask, so no signal is blocked, and with every signal in
        // the full set at its default action.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // Signals the hub blocks or ignores are back to normal.
        const short own_group = group == Group::Own ? POSIX_SPAWN_SETPGROUP : 0;
        // The list is evaluated from top to bottom, and the child carries out the file actions in
        // the order they were added. Closing everything from 3 up must stay last, because the pipe
        // ends that are duplicated onto 0, 1 and 2 would be gone before their use otherwise.
        const Step steps[] = {
            {"posix_spawnattr_setflags",
             posix_spawnattr_setflags(&attributes_,
                                      static_cast<short>(own_group | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))},
            {"posix_spawnattr_setpgroup", posix_spawnattr_setpgroup(&attributes_, 0)},
            {"posix_spawnattr_setsigmask", posix_spawnattr_setsigmask(&attributes_, &none)},
            {"posix_spawnattr_setsigdefault", posix_spawnattr_setsigdefault(&attributes_, &all)},
            input_end < 0 ? open_null(STDIN_FILENO, O_RDONLY) : duplicate(input_end, STDIN_FILENO),
            output_end < 0 ? open_null(STDOUT_FILENO, O_WRONLY) : duplicate(output_end, STDOUT_FILENO),
            error_end < 0 ? open_null(STDERR_FILENO, O_WRONLY) : duplicate(error_end, STDERR_FILENO),
            {"posix_spawn_file_actions_addclosefrom_np",
             posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)},
        };
        // The calls return their error code instead of setting errno. All have run by now, and the
        // first failure in the list is the one reported.
        for (const Step& step : steps) {
            if (step.code != 0) return fail(os_error(step.call, step.code));
        }
        return {};
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    struct Step {
        std::string_view call;
        int code;
    };

    // Only records the action; the child itself opens the null device, so a failure to open it
    // shows up in the result of posix_spawn.
    Step open_null(int child_end, int flags) {
        return {"posix_spawn_file_actions_addopen",
                posix_spawn_file_actions_addopen(&actions_, child_end, "/dev/null", flags, 0)};
    }
    Step duplicate(int end, int child_end) {
        return {"posix_spawn_file_actions_adddup2", posix_spawn_file_actions_adddup2(&actions_, end, child_end)};
    }

    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// A descriptor that becomes readable when the child ends, or -1 on a kernel
// without pidfds. Through the system call: this C library's header for it
// does not declare it for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// A child's pidfd, closed when the wait is over.
struct ExitDescriptor {
    explicit ExitDescriptor(int opened) : descriptor(opened) {}
    ExitDescriptor(const ExitDescriptor&) = delete;
    ExitDescriptor& operator=(const ExitDescriptor&) = delete;
    ~ExitDescriptor() { close_descriptor(descriptor); }
    int descriptor;
};

// Both ends of one pipe, closed on leaving the scope unless they were moved out. An end of -1
// means no pipe was made, which prepare takes as the null device.
struct PipeEnds {
    int read = -1;
    int write = -1;
    ~PipeEnds() {
        close_descriptor(read);
        close_descriptor(write);
    }
};

int open_pipe(PipeEnds& ends) {
    int descriptors[2];
    // O_CLOEXEC is set as the pipe is made, so a child started by another thread at the same
    // moment does not keep an end open.
    if (pipe2(descriptors, O_CLOEXEC) != 0) return errno;
    ends.read = descriptors[0];
    ends.write = descriptors[1];
    return 0;
}

// The program's own name first, then the arguments, each one word.
std::vector<std::string> argument_words(const ChildCommand& command) {
    std::vector<std::string> words{command.program.string()};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    return words;
}

// Returns 0 or an error code. The word and variable strings are locals because the pointer lists
// refer to them until posix_spawn returns.
int spawn(const ChildCommand& command, const SpawnSetup& setup, pid_t& pid) {
    std::vector<std::string> words = argument_words(command);
    std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = child_environment(command);
    std::vector<char*> envp = pointers_to(environment);
    // The program is taken as a path: posix_spawn, unlike posix_spawnp, does not search PATH. The
    // same text serves as the child's argv[0].
    return posix_spawn(&pid, words.front().c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data());
}

}  // namespace

ChildPipe::ChildPipe(ChildPipe&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

ChildPipe& ChildPipe::operator=(ChildPipe&& other) noexcept {
    if (this != &other) {
        // The pipe held so far is closed first, or its descriptor would leak.
        close();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

ChildPipe::~ChildPipe() { close(); }

void ChildPipe::close() { close_descriptor(descriptor_); }

Result<std::size_t> ChildPipe::read(std::span<unsigned char> buffer) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        // Zero for a buffer that is not empty means the end of the output: every write end is
        // closed, those inherited by the child's own children included.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(last_os_error("read"));
    }
}

// Three outcomes need telling apart: a failure, an empty optional when the time ran out, and a
// count. A count of zero is the end of the output, not a time-out.
Result<std::optional<std::size_t>> ChildPipe::read_within(std::span<unsigned char> buffer,
                                                          const MonotonicClock& clock, MonotonicDuration limit) {
    const MonotonicInstant start = clock.now();
    // A limit too large to add is cut to the latest instant instead of overflowing.
    const MonotonicInstant deadline = limit > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + limit;
    for (;;) {
        const MonotonicDuration slice = clock.wait_slice(deadline);
        const auto slice_ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        pollfd waiting{.fd = descriptor_, .events = POLLIN, .revents = 0};
        // A remainder under a millisecond is rounded up so that the loop does not spin, and one
        // poll lasts a second at most before the clock is read again.
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::clamp<std::int64_t>(slice_ms, 0, 1000)));
        if (ready < 0 && errno != EINTR) return fail(last_os_error("poll"));
        // A closed write end also wakes poll, with POLLHUP, and the read then returns zero without
        // blocking.
        if (ready > 0) {
            auto got = read(buffer);
            if (!got) return got.failure();
            return std::optional<std::size_t>(*got);
        }
        // Checked only after a poll, so a limit of zero still picks up output that is already
        // waiting.
        if (clock.now() >= deadline) return std::optional<std::size_t>{};
    }
}

ChildInput::ChildInput(ChildInput&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

ChildInput& ChildInput::operator=(ChildInput&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

ChildInput::~ChildInput() { close(); }

void ChildInput::close() { close_descriptor(descriptor_); }

Status<> ChildInput::write_all(std::span<const unsigned char> bytes) {
    // A child that has stopped reading gives an EPIPE failure here instead of a signal that ends
    // this process. The call blocks while the pipe is full.
    if (const int code = posix::write_all_without_signal(descriptor_, bytes); code != 0) {
        return fail(os_error("write", code));
    }
    return {};
}

Result<ChildProcess> ChildProcess::start_piped(const ChildCommand& command) {
    PipeEnds input;
    PipeEnds output;
    PipeEnds error;
    // Without a pipe, input.read stays -1 and the child reads from the null device, so it sees the
    // end of input at once. The error output works the same way.
    if (command.input == InputSource::Pipe) {
        if (const int code = open_pipe(input); code != 0) return fail(os_error("pipe2", code));
    }
    if (const int code = open_pipe(output); code != 0) return fail(os_error("pipe2", code));
    if (command.error_output == ErrorOutput::Pipe) {
        if (const int code = open_pipe(error); code != 0) return fail(os_error("pipe2", code));
    }

    SpawnSetup setup;
    if (auto prepared = setup.prepare(input.read, output.write, error.write, Group::Own); !prepared) {
        return prepared.failure();
    }

    pid_t pid = -1;
    // A failed start leaves no child to wait for, and the PipeEnds close all descriptors on the
    // way out.
    if (const int spawned = spawn(command, setup, pid); spawned != 0) return fail(os_error("posix_spawn", spawned));

    // Only the parent's three ends are moved into the object. The child's ends stay in the
    // PipeEnds and are closed on return; if this process kept output.write open, reading the
    // output would never reach its end.
    return ChildProcess(pid, std::exchange(output.read, -1), std::exchange(error.read, -1),
                        std::exchange(input.write, -1));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      error_(std::exchange(other.error_, -1)),
      input_(std::exchange(other.input_, -1)),
      ended_(other.ended_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended and collected before the new one is taken over, so an
        // assignment can block for some seconds.
        reap();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
        error_ = std::exchange(other.error_, -1);
        input_ = std::exchange(other.input_, -1);
        ended_ = other.ended_;
    }
    return *this;
}

ChildProcess::~ChildProcess() { reap(); }

std::optional<ChildPipe> ChildProcess::take_output() {
    // The descriptor is handed over once: a second call, or a stream that was never piped, gives
    // nullopt. After that the pipe lives apart from this object, and reap no longer closes it.
    if (output_ < 0) return std::nullopt;
    return ChildPipe(std::exchange(output_, -1));
}

std::optional<ChildPipe> ChildProcess::take_error() {
    if (error_ < 0) return std::nullopt;
    return ChildPipe(std::exchange(error_, -1));
}

std::optional<ChildInput> ChildProcess::take_input() {
    if (input_ < 0) return std::nullopt;
    return ChildInput(std::exchange(input_, -1));
}

Result<std::optional<std::int32_t>> ChildProcess::exit_code() {
    siginfo_t info;
    // With WNOHANG, waitid also returns 0 when the child is still running. Only a si_pid left at
    // zero tells the two cases apart, so the struct is cleared first.
    std::memset(&info, 0, sizeof info);
    for (;;) {
        // WNOWAIT looks at the ended child without collecting it. The question can therefore be
        // asked again, and the process id cannot pass to another process until reap collects it.
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
        if (errno != EINTR) return fail(last_os_error("waitid"));
    }
    if (info.si_pid == 0) return std::optional<std::int32_t>{};
    // Tells reap that the child has ended, so that it goes straight to collecting it.
    ended_ = true;
    return std::optional<std::int32_t>(exit_code_of(info));
}

void ChildProcess::end_group() {
    // A negative id addresses the whole group, whose id equals the child's because prepare set it
    // to 0. The check matters: an empty object's -1 would turn into process 1, and 0 would mean
    // this process's own group.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

Result<std::optional<std::int32_t>> ChildProcess::wait_within(const MonotonicClock& clock, MonotonicDuration limit) {
    const MonotonicInstant start = clock.now();
    const MonotonicInstant deadline = limit > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + limit;
    // Readable once the child has ended, so the wait wakes right then; a
    // kernel without pidfds is asked again every few milliseconds.
    const ExitDescriptor ended(open_pidfd(pid_));
    for (;;) {
        // Asked before the deadline is looked at, so a limit of zero still reports a child that
        // has already ended. At the deadline the empty value is returned and the child runs on.
        auto code = exit_code();
        if (!code || code->has_value()) return code;
        const MonotonicInstant now = clock.now();
        if (now >= deadline) return code;
        const MonotonicDuration slice = clock.wait_slice(deadline);
        if (ended.descriptor < 0) {
            // The shorter of the two is slept, so the last pause does not run past the deadline by
            // a whole period.
            std::this_thread::sleep_for(std::min<MonotonicDuration>(exit_poll_period, slice));
            continue;
        }
        const auto slice_ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        pollfd waiting{.fd = ended.descriptor, .events = POLLIN, .revents = 0};
        // Poll serves only to wake the loop; whether the child has ended is decided by exit_code
        // at the top.
        if (::poll(&waiting, 1, static_cast<int>(std::clamp<std::int64_t>(slice_ms, 0, 1000))) < 0 && errno != EINTR) {
            return fail(last_os_error("poll"));
        }
    }
}

// Ends and collects the child; the destructor and move assignment both come here. The pipes still
// held are closed first, and ones already taken are not affected.
void ChildProcess::reap() {
    close_descriptor(output_);
    close_descriptor(error_);
    close_descriptor(input_);
    if (pid_ <= 0) return;
    // The id is cleared before the work starts, so another call finds nothing to do and cannot
    // signal an id that has since been reused.
    const pid_t pid = std::exchange(pid_, -1);
    // A child already seen to have ended is only collected; its group gets no signal then, so
    // processes it left behind go on running.
    if (!ended_) {
        ::kill(-pid, SIGKILL);
        SteadyClock clock;
        const MonotonicInstant deadline = clock.now() + dropped_child_wait;
        siginfo_t info;
        for (;;) {
            std::memset(&info, 0, sizeof info);
            // WNOWAIT leaves the collecting to the single waitpid at the end or in the thread.
            const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (waited != 0 && errno == EINTR) continue;
            if (waited != 0 || info.si_pid != 0 || clock.now() >= deadline) break;
            std::this_thread::sleep_for(exit_poll_period);
        }
        // Zero means the child was not seen to end, either at the deadline or because waitid
        // failed.
        if (info.si_pid == 0) {
            // Still there (stuck in the kernel): whoever waits must not be this thread.
            try {
                // The id is captured by value because the object may be destroyed long before this
                // thread finishes. If no thread can be made, control falls to the blocking wait
                // below.
                std::thread([pid] { while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {} }).detach();
                return;
            } catch (const std::system_error&) {
            }
        }
    }
    // Collects the ended child so that no zombie stays behind, and repeats the wait if a signal
    // interrupts it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Status<> start_detached(const ChildCommand& command) {
    SpawnSetup setup;
    // All three standard streams lead to the null device, so the app neither reads this process's
    // input nor writes into its output. No handle is returned; success means only that the program
    // was started.
    if (auto prepared = setup.prepare(-1, -1, -1, Group::Inherited); !prepared) return prepared.failure();
    pid_t pid = -1;
    if (const int spawned = spawn(command, setup, pid); spawned != 0) return fail(os_error("posix_spawn", spawned));
    // The app may run for hours; only a thread of its own can wait that long.
    try {
        std::thread([pid] { while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {} }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the app still started; it stays unreaped until the hub ends.
    }
    return {};
}

// The path's bytes are passed on as they are, without any conversion or quoting, since each
// argument reaches the child as a separate word.
std::string path_argument(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
