// Child processes with piped output. A child starts in a process group of its
// own (a job object on Windows), so that ending it also ends whatever it
// started that still holds its pipes; every child is reaped, also when its
// owner drops it still running.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace platform {

// The calling process's id.
std::uint64_t current_process_id();

// The processor time, user and system, that every thread of the calling
// process has used so far; time spent waiting does not count.
std::chrono::nanoseconds current_process_cpu_time();

// Where a piped child's standard error goes.
enum class ErrorOutput { Pipe, NullDevice };

// Where a piped child's standard input comes from: a pipe lets the parent
// write to it and, by closing it, tell the child to finish.
enum class InputSource { NullDevice, Pipe };

// What to start: the program by its full path, the arguments after the
// program's own name, variables added to the inherited environment (each
// replaces one of the same name), and the names of inherited variables the
// child goes without (names compare as the system's do: without case on
// Windows).
struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    ErrorOutput error_output = ErrorOutput::Pipe;
    InputSource input = InputSource::NullDevice;
    std::vector<std::string> left_out = {};
};

// The reading end of one of a child's output pipes, closed when dropped.
class ChildPipe {
public:
    ChildPipe(ChildPipe&& other) noexcept;
    ChildPipe& operator=(ChildPipe&& other) noexcept;
    ChildPipe(const ChildPipe&) = delete;
    ChildPipe& operator=(const ChildPipe&) = delete;
    ~ChildPipe();

    // Up to `buffer.size()` bytes; 0 once every writer has closed its end.
    // Interrupted reads are retried.
    Result<std::size_t> read(std::span<unsigned char> buffer);
    // The same, waiting at most `limit` on `clock` for bytes or the end: none
    // when neither came in time (a descendant may still hold the other end).
    Result<std::optional<std::size_t>> read_within(std::span<unsigned char> buffer, const MonotonicClock& clock,
                                                   MonotonicDuration limit);
    void close();

private:
    friend class ChildProcess;
#ifdef _WIN32
    ChildPipe(void* handle, bool socket) : handle_(handle), socket_(socket) {}

    void* handle_ = nullptr;  // the HANDLE of the reading end
    bool socket_ = false;     // a SOCKET instead (a program of Wine's host system)
#else
    explicit ChildPipe(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
#endif
};

// The writing end of a child's standard input, closed when dropped; the
// child reads the end of its input once this is closed.
class ChildInput {
public:
    ChildInput(ChildInput&& other) noexcept;
    ChildInput& operator=(ChildInput&& other) noexcept;
    ChildInput(const ChildInput&) = delete;
    ChildInput& operator=(const ChildInput&) = delete;
    ~ChildInput();

    // All of `bytes`, or the error that stopped it (a child that has closed
    // its input is an error, never a signal).
    Status<> write_all(std::span<const unsigned char> bytes);
    void close();

private:
    friend class ChildProcess;
#ifdef _WIN32
    ChildInput(void* handle, bool socket) : handle_(handle), socket_(socket) {}

    void* handle_ = nullptr;
    bool socket_ = false;
#else
    explicit ChildInput(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
#endif
};

// A running or ended child. Exit codes are signed 32-bit numbers as Windows
// reports them; a POSIX child ended by a signal reports 128 + the signal.
class ChildProcess {
public:
    // Starts the child with no window, standard input from the null device
    // (or a new pipe when the command asks for one), standard output and
    // error into new pipes (error to the null device when the command says
    // so, and `take_error` gives none), and no other descriptor of this
    // process open in it. A start failure is the system's text.
    //
    // Under Wine a program of the host system (no Windows program) can be
    // started too. Wine hands such a program sockets and files only, so its
    // pipes are loopback sockets; it runs outside any job and Wine gives no
    // handle for it: `exit_code` and `wait_within` fail, and only the end of
    // its output shows that it has ended.
    [[nodiscard]] static Result<ChildProcess> start_piped(const ChildCommand& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is ended with its group; the child is reaped.
    // On Windows the job goes with it, and so does any descendant that an
    // ended child left running.
    ~ChildProcess();

    // Each pipe can be taken once.
    std::optional<ChildPipe> take_output();
    std::optional<ChildPipe> take_error();
    std::optional<ChildInput> take_input();

    // The exit code once the child has ended, none while it runs. The ended
    // child is kept unreaped until this object goes, so its group id cannot
    // pass to another process meanwhile.
    Result<std::optional<std::int32_t>> exit_code();

    // Forcibly ends the child and every process of its group. Failures are
    // ignored: the group may already be gone.
    void end_group();

    // Waits at most `limit` on `clock` for the child to end: its exit code,
    // or none when it still runs.
    Result<std::optional<std::int32_t>> wait_within(const MonotonicClock& clock, MonotonicDuration limit);

    // The process id, which is also the id of its group.
    std::int64_t id() const { return pid_; }

private:
    void reap();

#ifdef _WIN32
    // HANDLEs: the process, the job object it and its descendants run in,
    // the reading ends of its pipes and the writing end of its input. A
    // program of Wine's host system has neither process nor job, and
    // sockets for pipes.
    struct Handles {
        void* process = nullptr;
        void* job = nullptr;
        std::uint32_t pid = 0;
        void* output = nullptr;
        void* error = nullptr;
        void* input = nullptr;
        bool sockets = false;
    };
    explicit ChildProcess(const Handles& handles)
        : process_(handles.process),
          job_(handles.job),
          pid_(handles.pid),
          output_(handles.output),
          error_(handles.error),
          input_(handles.input),
          sockets_(handles.sockets) {}

    void* process_ = nullptr;
    void* job_ = nullptr;
    std::uint32_t pid_ = 0;
    void* output_ = nullptr;
    void* error_ = nullptr;
    void* input_ = nullptr;
    bool sockets_ = false;
#else
    ChildProcess(int pid, int output, int error, int input)
        : pid_(pid), output_(output), error_(error), input_(input) {}

    int pid_ = -1;
    int output_ = -1;
    int error_ = -1;
    int input_ = -1;
#endif
    bool ended_ = false;
};

// Starts a program that lives on its own, as a launched app does: standard
// input, output and error on the null device, the inherited environment and
// working folder, no process-creation flags of its own (so it stays in the
// hub's process group), and no other descriptor of this process open in it.
// Nothing waits for it here; it is reaped in the background once it ends. A
// start failure is the system's text.
[[nodiscard]] Status<> start_detached(const ChildCommand& command);

// A path as one argument word, so that the child reads back the very same
// path: its bytes as they are on POSIX, whatever their encoding.
std::string path_argument(const std::filesystem::path& path);

}  // namespace platform
