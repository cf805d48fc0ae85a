/*
 * Gives tests one way to ask for things that differ between Windows and POSIX: error texts,
 * resolved paths, file owners, thread names and sudden process death. Code that needs a system's
 * own calls is chosen by the preprocessor, while plain differences in form are chosen through
 * windows_build. The thread search first passes the wanted name through shown_thread_name, so that
 * it compares with what the system kept and not with what was asked for.
 */
#include "test_system.h"

#include "platform/thread.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>

#include <fstream>
#endif

namespace platform_test {

std::string system_error_text(int posix_code, unsigned long windows_code, const std::filesystem::path& insert) {
#ifdef _WIN32
    (void)posix_code;
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the call allocates the text itself and stores its address in `text`,
    // hence the cast and the LocalFree below. IGNORE_INSERTS leaves "%1" in the text, to be filled
    // in by the loop further down.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        windows_code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    for (DWORD i = 0; i < length; ++i) message.push_back(static_cast<char>(text[i]));  // English texts are ASCII
    if (text != nullptr) LocalFree(text);
    // System messages end in a line break, which would otherwise stand before the "(os error"
    // suffix.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    const std::u8string utf8 = insert.u8string();
    const std::string inserted(utf8.begin(), utf8.end());
    for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at)) {
        message.replace(at, 2, inserted);
        // Steps past what was just inserted: a path that itself contains "%1" would otherwise be
        // found again and the loop would not end.
        at += inserted.size();
    }
    return message + " (os error " + std::to_string(windows_code) + ")";
#else
    (void)windows_code;
    (void)insert;
    return platform::os_error("", posix_code).message;
#endif
}

std::filesystem::path final_path_form(const std::filesystem::path& path) {
    const std::filesystem::path canonical = std::filesystem::canonical(path);
    if (!windows_build) return canonical;
    const std::wstring plain = canonical.wstring();
    // A share such as \\server\share\x loses its two leading backslashes and becomes
    // \\?\UNC\server\share\x.
    if (plain.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + plain.substr(2);
    return L"\\\\?\\" + plain;
}

bool give_to_another_user(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    // Changing the owner takes privilege on Linux, so an ordinary user gets false here.
    return ::chown(path.c_str(), 65534, 65534) == 0;
#endif
}

std::string shown_thread_name(std::string_view name) {
    if (windows_build) return std::string(name);
    return std::string(platform::utf8_prefix(name, platform::linux_thread_name_bytes));
}

bool some_thread_named(std::string_view given) {
    const std::string name = shown_thread_name(given);
#ifdef _WIN32
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (get == nullptr || snapshot == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, so those of other processes are
        // passed over.
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        PWSTR text = nullptr;
        if (SUCCEEDED(get(thread, &text)) && text != nullptr) {
            found = std::wstring_view(text) == std::wstring(name.begin(), name.end());  // names here are ASCII
            LocalFree(text);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return found;
#else
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // getline drops the newline that ends `comm`. A thread that exits during the walk leaves
        // `line` empty, which matches only an empty name.
        std::getline(comm, line);
        if (line == name) return true;
    }
    return false;
#endif
}

[[noreturn]] void end_this_process_now() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), killed_exit_code);
#else
    std::raise(SIGKILL);
#endif
    // Reached only if the call above returns, and keeps the [[noreturn]] promise in that case.
    std::abort();
}

}  // namespace platform_test
