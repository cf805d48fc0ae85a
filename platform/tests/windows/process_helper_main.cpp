// The child of the Windows process tests.
//   arguments          print each argument as CommandLineToArgvW reads the
//                      command line, as hex of its UTF-8, one per line
//   handles            print every inheritable handle: its role among the
//                      standard handles (or "stray") and its file type
//   environment NAME…  print each variable's value, or "(unset)"
//   input              print what reading standard input gives: "end" or "bytes"
//   echo               copy standard input to standard output until it ends
//   print OUT ERR CODE write the text OUT to standard output and ERR to error, exit CODE
//   print-hex HEX      write the bytes HEX spells to standard output
//   fill COUNT         write COUNT bytes to standard output
//   fill-both OUT ERR CODE  write OUT bytes to standard output and ERR to error, exit CODE
//   die                end itself as a kill from outside would (exit 137)
//   grandchild         start this helper with "sleep", print its process id, sleep
//   leave-holder [PATH]  print "early", start this helper with "sleep" holding
//                      standard output, write its own and the sleeper's process
//                      ids to PATH when given, exit 0
//   tree PATH          start this helper with "sleep" holding the standard
//                      handles, write its own and the sleeper's process ids
//                      to PATH, sleep
//   census NAME        print the variable's value, then what "handles" prints
//   sleep              sleep until ended
//   report PATH        write "handles" to PATH, then exit (for a detached start)
//   group PATH         write "own group" to PATH when it was started in a new
//                      console process group, else "parent's group", then exit
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "handle_census.h"
#include "hex_text.h"
#include "utf16.h"

namespace {

void write_out(const std::string& text, DWORD which = STD_OUTPUT_HANDLE) {
    DWORD written = 0;
    WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> list(words, words + count);
    LocalFree(words);
    return list;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

std::string file_type(HANDLE handle) {
    switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    default: return "unknown";
    }
}

std::string handle_report() {
    std::string report;
    const std::pair<DWORD, const char*> roles[] = {
        {STD_INPUT_HANDLE, "input"}, {STD_OUTPUT_HANDLE, "output"}, {STD_ERROR_HANDLE, "error"}};
    for (HANDLE handle : platform_test::inheritable_handles()) {
        std::string role;
        for (const auto& [which, name] : roles) {
            if (GetStdHandle(which) == handle) role += role.empty() ? name : std::string("+") + name;
        }
        report += (role.empty() ? "stray" : role) + " " + file_type(handle) + "\n";
    }
    return report;
}

// This helper again with `mode`, inheriting its standard handles when asked.
PROCESS_INFORMATION start_self(const wchar_t* mode, bool inherit_standard) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring line = L"helper " + std::wstring(mode);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (inherit_standard) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, inherit_standard, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        std::exit(3);
    }
    return info;
}

// Written whole under a temporary name and then renamed, so that a reader
// polling for PATH never sees it half written.
bool write_new_file(const std::wstring& path, const std::string& text) {
    const std::wstring part = path + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    CloseHandle(file);
    return whole && MoveFileExW(part.c_str(), path.c_str(), 0);
}

int report_to(const std::wstring& path) { return write_new_file(path, handle_report()) ? 0 : 1; }

// CREATE_NEW_PROCESS_GROUP shows in the child only as bit 0 of ConsoleFlags,
// the field after ConsoleHandle in its process parameters (the second of the
// pointer-sized fields winternl.h leaves unnamed).
int report_group_to(const std::wstring& path) {
    using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (query == nullptr || query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) {
        return 1;
    }
    const RTL_USER_PROCESS_PARAMETERS* parameters = basic.PebBaseAddress->ProcessParameters;
    ULONG console_flags = 0;
    std::memcpy(&console_flags, &parameters->Reserved2[1], sizeof console_flags);
    return write_new_file(path, (console_flags & 1U) != 0 ? "own group" : "parent's group") ? 0 : 1;
}

// This process's id and its sleeping descendant's, one per line.
void record_ids(const std::wstring& path, const PROCESS_INFORMATION& descendant) {
    if (!write_new_file(path, std::to_string(GetCurrentProcessId()) + "\n" + std::to_string(descendant.dwProcessId) +
                                  "\n")) {
        std::exit(4);
    }
}


}  // namespace

int main() {
    const std::vector<std::wstring> words = arguments();
    const std::wstring mode = words.size() > 1 ? words[1] : L"";
    if (mode == L"arguments") {
        for (std::size_t i = 2; i < words.size(); ++i) write_out(hex(platform::utf16::to_wtf8(words[i])) + "\n");
        return 0;
    }
    if (mode == L"handles") {
        write_out(handle_report());
        return 0;
    }
    if (mode == L"environment") {
        for (std::size_t i = 2; i < words.size(); ++i) {
            wchar_t value[1024] = {};
            const DWORD length = GetEnvironmentVariableW(words[i].c_str(), value, 1024);
            write_out((length == 0 ? std::string("(unset)") : platform::utf16::to_wtf8({value, length})) + "\n");
        }
        return 0;
    }
    if (mode == L"input") {
        char first = 0;
        DWORD got = 0;
        const BOOL read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &first, 1, &got, nullptr);
        write_out(read && got == 1 ? "bytes\n" : "end\n");
        return 0;
    }
    if (mode == L"echo") {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            write_out(std::string(buffer, got));
        }
        return 0;
    }
    if (mode == L"print" && words.size() == 5) {
        write_out(platform::utf16::to_wtf8(words[2]));
        write_out(platform::utf16::to_wtf8(words[3]), STD_ERROR_HANDLE);
        return static_cast<int>(std::wcstol(words[4].c_str(), nullptr, 10));
    }
    if (mode == L"print-hex" && words.size() == 3) {
        write_out(platform_test::bytes_of_hex(platform::utf16::to_wtf8(words[2])));
        return 0;
    }
    if (mode == L"fill" && words.size() == 3) {
        write_out(std::string(std::wcstoul(words[2].c_str(), nullptr, 10), 'x'));
        return 0;
    }
    if (mode == L"fill-both" && words.size() == 5) {
        write_out(std::string(std::wcstoul(words[2].c_str(), nullptr, 10), 'x'));
        write_out(std::string(std::wcstoul(words[3].c_str(), nullptr, 10), 'x'), STD_ERROR_HANDLE);
        return static_cast<int>(std::wcstol(words[4].c_str(), nullptr, 10));
    }
    if (mode == L"die") TerminateProcess(GetCurrentProcess(), 137);
    if (mode == L"grandchild") {
        const PROCESS_INFORMATION info = start_self(L"sleep", false);
        write_out(std::to_string(info.dwProcessId) + "\n");
        Sleep(INFINITE);
    }
    if (mode == L"leave-holder" && words.size() <= 3) {
        write_out("early");
        const PROCESS_INFORMATION holder = start_self(L"sleep", true);
        if (words.size() == 3) record_ids(words[2], holder);
        return 0;
    }
    if (mode == L"tree" && words.size() == 3) {
        record_ids(words[2], start_self(L"sleep", true));
        Sleep(INFINITE);
    }
    if (mode == L"census" && words.size() == 3) {
        wchar_t value[1024] = {};
        const DWORD length = GetEnvironmentVariableW(words[2].c_str(), value, 1024);
        write_out((length == 0 ? std::string("(unset)") : platform::utf16::to_wtf8({value, length})) + "\n" +
                  handle_report());
        return 0;
    }
    if (mode == L"sleep") Sleep(INFINITE);
    if (mode == L"report" && words.size() == 3) return report_to(words[2]);
    if (mode == L"group" && words.size() == 3) return report_group_to(words[2]);
    write_out("usage: platform_windows_process_helper arguments|handles|environment|input|echo|print|print-hex|fill|"
              "fill-both|die|grandchild|leave-holder|tree|census|sleep|report|group\n", STD_ERROR_HANDLE);
    return 64;
}
