// Child processes on Windows: CreateProcessW with the UTF-16 command line
// quoted by the rules CommandLineToArgvW reads back, a UTF-16 environment
// block, and an explicit list of the handles the child inherits (its standard
// handles, nothing else). Every handle made here is non-inheritable except the
// child's ends, and those only until the child has started. A piped child
// starts suspended, joins a job object of its own that ends with its last
// handle, and only then runs, so that whatever it starts is in the job too.
// A program of Wine's host system gets loopback sockets for pipes and runs
// outside any job (host_program.h says why).
#include "platform/process.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "host_program.h"
#include "unique_handle.h"
#include "utf16.h"
#include "windows_error.h"

namespace platform {

using windows::UniqueHandle;
using windows::UniqueSocket;

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

std::chrono::nanoseconds current_process_cpu_time() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return {};
    const auto ticks = [](const FILETIME& time) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    };
    // FILETIME counts 100-nanosecond ticks.
    return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}

namespace {

// How long the owner of a dropped child waits for it after ending its job.
constexpr auto dropped_child_wait = std::chrono::seconds(5);
constexpr auto read_poll_period = std::chrono::milliseconds(2);
// As much as a Linux pipe holds, so that a tool's whole output fits while
// nobody reads it yet.
constexpr DWORD pipe_buffer_bytes = 65'536;
// TerminateJobObject's exit code for what it ends.
constexpr UINT ended_exit_code = 1;
constexpr std::string_view no_process_handle_message = "Child process has no handle to wait on";

void close_handle(void*& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

SOCKET socket_of(void* handle) { return reinterpret_cast<SOCKET>(handle); }

// The end of a child's stream: a HANDLE, or a SOCKET for a program of Wine's host system.
void close_end(void*& end, bool socket) {
    if (end != nullptr && socket) closesocket(socket_of(end));
    if (end != nullptr && !socket) CloseHandle(end);
    end = nullptr;
}

DWORD wait_milliseconds(MonotonicDuration duration) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 0, 1000));
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when empty or holding white space or a quote; inside the quotes a run of
// backslashes is doubled before a quote (which is then escaped) and before
// the closing quote, and kept as it is anywhere else.
void append_argument(std::wstring& line, std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line.append(argument);
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// The program's own name in quotes (a Windows path holds no quote), then the
// arguments, which may be paths in the generalized UTF-8 of `path_argument`.
std::wstring command_line(const ChildCommand& command) {
    std::wstring line = L"\"" + command.program.native() + L"\"";
    for (const std::string& argument : command.arguments) {
        line.push_back(L' ');
        append_argument(line, utf16::from_wtf8(argument));
    }
    return line;
}

std::wstring_view variable_name(std::wstring_view entry) {
    // A leading "=" belongs to the name (the hidden per-drive folders "=C:").
    const auto equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool name_before(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_LESS_THAN;
}

// The inherited environment with the command's variables in place of the
// ones they name, less the ones it leaves out (names compare without case,
// as Windows has them), sorted
// by name as the system keeps a block, each entry ended by a zero and the
// block by one more.
Result<std::wstring> environment_block(const ChildCommand& command) {
    std::vector<std::wstring> added;
    for (const auto& [name, value] : command.environment) {
        auto entry = utf16::from_utf8(name + "=" + value);
        if (!entry) return fail("Child process environment is not valid UTF-8");
        added.push_back(std::move(*entry));
    }
    std::vector<std::wstring> entries;
    wchar_t* inherited = GetEnvironmentStringsW();
    if (inherited == nullptr) return fail(last_windows_error("GetEnvironmentStringsW"));
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::wstring& a) {
            return same_name(variable_name(a), variable_name(text));
        });
        const bool left_out = std::any_of(command.left_out.begin(), command.left_out.end(), [&](const std::string& name) {
            return same_name(utf16::from_wtf8(name), variable_name(text));
        });
        if (!replaced && !left_out) entries.emplace_back(text);
    }
    FreeEnvironmentStringsW(inherited);
    entries.insert(entries.end(), added.begin(), added.end());
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return name_before(variable_name(a), variable_name(b));
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block.append(entry);
        block.push_back(L'\0');
    }
    if (entries.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

Result<UniqueHandle> open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    UniqueHandle device(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device) return fail(last_windows_error("CreateFileW"));
    return device;
}

// One end of a child's stream, closed when dropped.
class StreamEnd {
public:
    StreamEnd() = default;
    explicit StreamEnd(UniqueHandle handle) : end_(handle.release()) {}
    explicit StreamEnd(UniqueSocket socket) : end_(reinterpret_cast<void*>(socket.release())), socket_(true) {}
    StreamEnd(StreamEnd&& other) noexcept
        : end_(std::exchange(other.end_, nullptr)), socket_(other.socket_) {}
    StreamEnd& operator=(StreamEnd&& other) noexcept {
        if (this != &other) {
            close_end(end_, socket_);
            end_ = std::exchange(other.end_, nullptr);
            socket_ = other.socket_;
        }
        return *this;
    }
    StreamEnd(const StreamEnd&) = delete;
    StreamEnd& operator=(const StreamEnd&) = delete;
    ~StreamEnd() { close_end(end_, socket_); }

    HANDLE get() const { return end_; }
    void* release() { return std::exchange(end_, nullptr); }

private:
    void* end_ = nullptr;
    bool socket_ = false;
};

// A standard stream of the child: the end it gets, and the end that stays
// here (none for the null device).
struct ChildStream {
    StreamEnd childs;
    StreamEnd ours;
};

enum class StreamKind { NullDevice, Pipe, Socket };
enum class Flow { ToChild, FromChild };

Result<ChildStream> open_pipe(Flow flow) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &attributes, pipe_buffer_bytes)) return fail(last_windows_error("CreatePipe"));
    StreamEnd read_end{UniqueHandle(read)};
    StreamEnd write_end{UniqueHandle(write)};
    if (flow == Flow::ToChild) return ChildStream{std::move(read_end), std::move(write_end)};
    return ChildStream{std::move(write_end), std::move(read_end)};
}

Result<ChildStream> open_stream(StreamKind kind, Flow flow) {
    switch (kind) {
    case StreamKind::Pipe: return open_pipe(flow);
    case StreamKind::Socket: {
        auto pair = windows::connected_socket_pair();
        if (!pair) return pair.failure();
        return ChildStream{StreamEnd(std::move(pair->childs)), StreamEnd(std::move(pair->ours))};
    }
    case StreamKind::NullDevice: break;
    }
    auto device = open_null_device(flow == Flow::ToChild ? GENERIC_READ : GENERIC_WRITE);
    if (!device) return device.failure();
    return ChildStream{StreamEnd(std::move(*device)), StreamEnd()};
}

// The child's standard handles; they may repeat, the list of handles it
// inherits may not.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;

    std::vector<HANDLE> distinct() const {
        std::vector<HANDLE> handles{input};
        for (HANDLE h : {output, error}) {
            if (std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
        }
        return handles;
    }
};

// The attribute list that names the only handles the child inherits.
class InheritedHandleList {
public:
    InheritedHandleList(const InheritedHandleList&) = delete;
    InheritedHandleList& operator=(const InheritedHandleList&) = delete;
    ~InheritedHandleList() {
        if (initialised_) DeleteProcThreadAttributeList(list());
    }

    [[nodiscard]] static Result<std::unique_ptr<InheritedHandleList>> make(std::vector<HANDLE> handles) {
        std::unique_ptr<InheritedHandleList> made(new InheritedHandleList(std::move(handles)));
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        made->storage_.resize(size);
        if (!InitializeProcThreadAttributeList(made->list(), 1, 0, &size)) {
            return fail(last_windows_error("InitializeProcThreadAttributeList"));
        }
        made->initialised_ = true;
        if (!UpdateProcThreadAttribute(made->list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, made->handles_.data(),
                                       made->handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return fail(last_windows_error("UpdateProcThreadAttribute"));
        }
        return made;
    }

    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}

    std::vector<HANDLE> handles_;  // the attribute points at these
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
};

// Marks the child's ends inheritable for the start only: the handle list
// takes inheritable handles alone, and the ends are closed right after.
Status<> let_child_inherit(const std::vector<HANDLE>& handles) {
    for (HANDLE h : handles) {
        if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return fail(last_windows_error("SetHandleInformation"));
        }
    }
    return {};
}

struct Started {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD pid = 0;
};

Result<Started> create_process(const ChildCommand& command, const StandardHandles& standard, DWORD flags) {
    std::wstring line = command_line(command);
    auto environment = environment_block(command);
    if (!environment) return environment.failure();
    const std::vector<HANDLE> inherited = standard.distinct();
    auto handle_list = InheritedHandleList::make(inherited);
    if (!handle_list) return handle_list.failure();
    if (auto marked = let_child_inherit(inherited); !marked) return marked.failure();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.input;
    startup.StartupInfo.hStdOutput = standard.output;
    startup.StartupInfo.hStdError = standard.error;
    startup.lpAttributeList = (*handle_list)->list();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment->data(), nullptr,
                        &startup.StartupInfo, &info)) {
        return fail(last_windows_error("CreateProcessW", command.program.native()));
    }
    // Wine starts a program of its host system without a process handle, and
    // what it leaves in the other fields then is no handle of ours either.
    if (info.hProcess == nullptr) return Started{};
    return Started{UniqueHandle(info.hProcess), UniqueHandle(info.hThread), info.dwProcessId};
}

// A job whose processes all end when its last handle closes. Made
// non-inheritable, so that handle is only ever ours.
Result<UniqueHandle> make_job() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return fail(last_windows_error("CreateJobObjectW"));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return fail(last_windows_error("SetInformationJobObject"));
    }
    return job;
}

// Runs a suspended child inside `job`; a child that cannot join it is ended
// before it ran.
Status<> run_in_job(const Started& started, HANDLE job) {
    if (!AssignProcessToJobObject(job, started.process.get())) {
        Error error = last_windows_error("AssignProcessToJobObject");
        TerminateProcess(started.process.get(), ended_exit_code);
        WaitForSingleObject(started.process.get(), INFINITE);
        return fail(std::move(error));
    }
    if (ResumeThread(started.thread.get()) == static_cast<DWORD>(-1)) {
        Error error = last_windows_error("ResumeThread");
        TerminateJobObject(job, ended_exit_code);
        WaitForSingleObject(started.process.get(), INFINITE);
        return fail(std::move(error));
    }
    return {};
}

}  // namespace

ChildPipe::ChildPipe(ChildPipe&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), socket_(other.socket_) {}

ChildPipe& ChildPipe::operator=(ChildPipe&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        socket_ = other.socket_;
    }
    return *this;
}

ChildPipe::~ChildPipe() { close(); }

void ChildPipe::close() { close_end(handle_, socket_); }

namespace {

// A peer that went away ends the stream as a closed one does.
Result<std::size_t> receive(SOCKET socket, std::span<unsigned char> buffer) {
    const int got = ::recv(socket, reinterpret_cast<char*>(buffer.data()),
                           static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)), 0);
    if (got != SOCKET_ERROR) return static_cast<std::size_t>(got);
    const int code = WSAGetLastError();
    if (code == WSAECONNRESET || code == WSAECONNABORTED) return std::size_t{0};
    return fail(windows_error("recv", static_cast<DWORD>(code)));
}

// Whether the socket has bytes or its end to read within `slice`.
Result<bool> readable_within(SOCKET socket, MonotonicDuration slice) {
    const auto ms = static_cast<long>(wait_milliseconds(slice));
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    const int ready = ::select(0, &readable, nullptr, nullptr, &limit);
    if (ready == SOCKET_ERROR) return fail(windows_error("select", static_cast<DWORD>(WSAGetLastError())));
    return ready > 0;
}

}  // namespace

Result<std::size_t> ChildPipe::read(std::span<unsigned char> buffer) {
    if (buffer.empty()) return std::size_t{0};
    if (socket_) return receive(socket_of(handle_), buffer);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    for (;;) {
        DWORD got = 0;
        if (ReadFile(handle_, buffer.data(), wanted, &got, nullptr)) {
            // A writer's zero-byte write reads as zero bytes; only a broken pipe is the end.
            if (got > 0) return static_cast<std::size_t>(got);
            continue;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
        return fail(windows_error("ReadFile", code));
    }
}

// An anonymous pipe has no waitable read with a time-out: ask how many bytes
// wait, read only those, and poll until the limit.
Result<std::optional<std::size_t>> ChildPipe::read_within(std::span<unsigned char> buffer,
                                                          const MonotonicClock& clock, MonotonicDuration limit) {
    const MonotonicInstant start = clock.now();
    const MonotonicInstant deadline = limit > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + limit;
    while (socket_) {
        auto readable = readable_within(socket_of(handle_), clock.wait_slice(deadline));
        if (!readable) return readable.failure();
        if (*readable) {
            auto got = read(buffer);
            if (!got) return got.failure();
            return std::optional<std::size_t>(*got);
        }
        if (clock.now() >= deadline) return std::optional<std::size_t>{};
    }
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &waiting, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE) return std::optional<std::size_t>(0);
            return fail(windows_error("PeekNamedPipe", code));
        }
        if (waiting > 0) {
            auto got = read(buffer.first(std::min<std::size_t>(buffer.size(), waiting)));
            if (!got) return got.failure();
            return std::optional<std::size_t>(*got);
        }
        const MonotonicInstant now = clock.now();
        if (now >= deadline) return std::optional<std::size_t>{};
        std::this_thread::sleep_for(std::min<MonotonicDuration>(read_poll_period, clock.wait_slice(deadline)));
    }
}

ChildInput::ChildInput(ChildInput&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), socket_(other.socket_) {}

ChildInput& ChildInput::operator=(ChildInput&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        socket_ = other.socket_;
    }
    return *this;
}

ChildInput::~ChildInput() { close(); }

void ChildInput::close() { close_end(handle_, socket_); }

Status<> ChildInput::write_all(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const auto chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
        std::size_t moved = 0;
        if (socket_) {
            const int sent = ::send(socket_of(handle_), reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<int>(chunk), 0);
            if (sent == SOCKET_ERROR) return fail(windows_error("send", static_cast<DWORD>(WSAGetLastError())));
            moved = static_cast<std::size_t>(sent);
        } else {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(chunk), &written, nullptr)) {
                return fail(last_windows_error("WriteFile"));
            }
            moved = written;
        }
        bytes = bytes.subspan(moved);
    }
    return {};
}

Result<ChildProcess> ChildProcess::start_piped(const ChildCommand& command) {
    const bool host = windows::is_host_program(command.program);
    const StreamKind piped = host ? StreamKind::Socket : StreamKind::Pipe;
    auto input = open_stream(command.input == InputSource::Pipe ? piped : StreamKind::NullDevice, Flow::ToChild);
    if (!input) return input.failure();
    auto output = open_stream(piped, Flow::FromChild);
    if (!output) return output.failure();
    auto error =
        open_stream(command.error_output == ErrorOutput::Pipe ? piped : StreamKind::NullDevice, Flow::FromChild);
    if (!error) return error.failure();
    const StandardHandles standard{input->childs.get(), output->childs.get(), error->childs.get()};

    Handles handles;
    if (host) {
        // Asked for no window, Wine would give it no streams.
        auto started = create_process(command, standard, 0);
        if (!started) return started.failure();
    } else {
        auto job = make_job();
        if (!job) return job.failure();
        auto started = create_process(command, standard, CREATE_NO_WINDOW | CREATE_SUSPENDED);
        if (!started) return started.failure();
        if (auto running = run_in_job(*started, job->get()); !running) return running.failure();
        handles.process = started->process.release();
        handles.job = job->release();
        handles.pid = started->pid;
    }
    handles.output = output->ours.release();
    handles.error = error->ours.release();
    handles.input = input->ours.release();
    handles.sockets = host;
    return ChildProcess(handles);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      job_(std::exchange(other.job_, nullptr)),
      pid_(std::exchange(other.pid_, 0)),
      output_(std::exchange(other.output_, nullptr)),
      error_(std::exchange(other.error_, nullptr)),
      input_(std::exchange(other.input_, nullptr)),
      sockets_(other.sockets_),
      ended_(other.ended_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        reap();
        process_ = std::exchange(other.process_, nullptr);
        job_ = std::exchange(other.job_, nullptr);
        pid_ = std::exchange(other.pid_, 0);
        output_ = std::exchange(other.output_, nullptr);
        error_ = std::exchange(other.error_, nullptr);
        input_ = std::exchange(other.input_, nullptr);
        sockets_ = other.sockets_;
        ended_ = other.ended_;
    }
    return *this;
}

ChildProcess::~ChildProcess() { reap(); }

std::optional<ChildPipe> ChildProcess::take_output() {
    if (output_ == nullptr) return std::nullopt;
    return ChildPipe(std::exchange(output_, nullptr), sockets_);
}

std::optional<ChildPipe> ChildProcess::take_error() {
    if (error_ == nullptr) return std::nullopt;
    return ChildPipe(std::exchange(error_, nullptr), sockets_);
}

std::optional<ChildInput> ChildProcess::take_input() {
    if (input_ == nullptr) return std::nullopt;
    return ChildInput(std::exchange(input_, nullptr), sockets_);
}

Result<std::optional<std::int32_t>> ChildProcess::exit_code() {
    if (process_ == nullptr) return fail(no_process_handle_message);
    const DWORD waited = WaitForSingleObject(process_, 0);
    if (waited == WAIT_TIMEOUT) return std::optional<std::int32_t>{};
    if (waited != WAIT_OBJECT_0) return fail(last_windows_error("WaitForSingleObject"));
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return fail(last_windows_error("GetExitCodeProcess"));
    ended_ = true;
    return std::optional<std::int32_t>(static_cast<std::int32_t>(code));
}

void ChildProcess::end_group() {
    if (job_ != nullptr) TerminateJobObject(job_, ended_exit_code);
}

Result<std::optional<std::int32_t>> ChildProcess::wait_within(const MonotonicClock& clock, MonotonicDuration limit) {
    const MonotonicInstant start = clock.now();
    const MonotonicInstant deadline = limit > MonotonicInstant::max() - start ? MonotonicInstant::max() : start + limit;
    for (;;) {
        auto code = exit_code();
        if (!code || code->has_value()) return code;
        const MonotonicInstant now = clock.now();
        if (now >= start && now - start >= limit) return code;
        if (WaitForSingleObject(process_, wait_milliseconds(clock.wait_slice(deadline))) == WAIT_FAILED) {
            return fail(last_windows_error("WaitForSingleObject"));
        }
    }
}

// Closing the job ends whatever of it still runs, the descendants an ended
// child left behind included.
void ChildProcess::reap() {
    close_end(output_, sockets_);
    close_end(error_, sockets_);
    close_end(input_, sockets_);
    if (process_ == nullptr) return;
    if (!ended_) {
        TerminateJobObject(job_, ended_exit_code);
        WaitForSingleObject(process_, static_cast<DWORD>(std::chrono::milliseconds(dropped_child_wait).count()));
    }
    close_handle(job_);
    close_handle(process_);
    pid_ = 0;
}

// Standard handles on the null device, no job: the app outlives the hub.
Status<> start_detached(const ChildCommand& command) {
    auto input = open_null_device(GENERIC_READ);
    if (!input) return input.failure();
    auto output = open_null_device(GENERIC_WRITE);
    if (!output) return output.failure();
    auto started = create_process(command, {input->get(), output->get(), output->get()}, 0);
    if (!started) return started.failure();
    return {};
}

std::string path_argument(const std::filesystem::path& path) { return utf16::to_wtf8(path.native()); }

}  // namespace platform
