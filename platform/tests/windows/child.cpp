// The helper process on Windows: CreateProcessW with pipes on its standard
// input and output. It inherits every inheritable handle of the test, with
// no list to narrow them, so a handle the platform layer wrongly made
// inheritable would reach it.
#include "child.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

namespace platform_test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed: %lu\n", what, GetLastError());
        std::abort();
    }
}

// One argument as the command-line splitter reads it back: quoted, with the
// backslashes before a quote (and before the closing quote) doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE handle_of(void* raw) { return static_cast<HANDLE>(raw); }

// A bare file name is a program beside the running test, so that the tests
// find their helper wherever the build put both, under Wine too.
std::wstring program_path(const std::string& program) {
    std::filesystem::path path = platform::path_from_utf8(program);
    if (path.has_parent_path()) return path.native();
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        check(length != 0, "GetModuleFileNameW");
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    return (std::filesystem::path(self).parent_path() / path).native();
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE to_child = nullptr;
    HANDLE from_child = nullptr;
    HANDLE child_output = nullptr;
    check(CreatePipe(&child_input, &to_child, &inheritable, 0), "CreatePipe");
    check(CreatePipe(&from_child, &child_output, &inheritable, 0), "CreatePipe");
    // The test's own ends stay here.
    check(SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0), "SetHandleInformation");
    check(SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0), "SetHandleInformation");

    // Arguments travel as UTF-8, unpaired surrogates in the generalized form.
    const std::wstring application = program_path(program);
    std::wstring line;
    append_quoted(line, application);
    for (const std::string& argument : arguments) {
        line += L' ';
        append_quoted(line, platform::path_from_utf8(argument).native());
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    check(CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &started),
          "CreateProcessW");
    CloseHandle(started.hThread);
    CloseHandle(child_input);
    CloseHandle(child_output);
    process_ = started.hProcess;
    input_ = to_child;
    output_ = from_child;
}

Child::~Child() {
    close_input();
    if (output_ != nullptr) CloseHandle(handle_of(output_));
    if (process_ != nullptr) {
        kill();
        wait();
    }
}

std::string Child::read_line() {
    std::string line;
    char c = 0;
    DWORD count = 0;
    while (ReadFile(handle_of(output_), &c, 1, &count, nullptr) && count == 1 && c != '\n') line.push_back(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string Child::read_all() {
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(handle_of(output_), buffer, sizeof buffer, &count, nullptr) && count > 0) text.append(buffer, count);
    return text;
}

void Child::close_input() {
    if (input_ != nullptr) CloseHandle(handle_of(input_));
    input_ = nullptr;
}

void Child::kill() {
    if (process_ != nullptr) TerminateProcess(handle_of(process_), 1);
}

int Child::wait() {
    if (process_ == nullptr) return -1;
    WaitForSingleObject(handle_of(process_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handle_of(process_), &code);
    CloseHandle(handle_of(process_));
    process_ = nullptr;
    return static_cast<int>(code);
}

int run_program(const std::string& program, const std::vector<std::string>& arguments) {
    Child child(program, arguments);
    child.close_input();
    return child.wait();
}

}  // namespace platform_test
