// Threads on Windows. A thread's name is its description (SetThreadDescription),
// which Windows 10 1607 brought; it is looked up at run time, since older
// systems and Wine may lack it, and a name is only a help.
#include "platform/thread.h"

#include <windows.h>
#include <process.h>

#include <memory>
#include <utility>

#include "utf16.h"
#include "windows_error.h"

namespace platform {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The kernel32 export `name` as a function of type `F`, or null.
template <class F>
F kernel32_function(const char* name) {
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

struct NamedStart {
    std::string name;
    std::function<void()> body;
};

unsigned __stdcall run_named(void* raw) {
    std::unique_ptr<NamedStart> start(static_cast<NamedStart*>(raw));
    set_current_thread_name(start->name);
    start->body();
    return 0;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
    const auto set_description = kernel32_function<SetDescription>("SetThreadDescription");
    if (set_description == nullptr) return;
    const auto shown = utf16::from_utf8(name);
    if (shown) (void)set_description(GetCurrentThread(), shown->c_str());
}

std::string current_thread_name() {
    const auto get_description = kernel32_function<GetDescription>("GetThreadDescription");
    if (get_description == nullptr) return {};
    PWSTR description = nullptr;
    if (FAILED(get_description(GetCurrentThread(), &description))) return {};
    const auto name = utf16::to_utf8(description == nullptr ? L"" : description);
    LocalFree(description);
    return name.value_or(std::string());
}

Status<> start_detached_named_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
    auto start = std::make_unique<NamedStart>(NamedStart{std::move(name), std::move(body)});
    // The size is the reservation; the system rounds it up to what it allows.
    const auto stack = static_cast<unsigned>(std::min<std::size_t>(stack_bytes, 0xFFFF'0000u));
    const std::uintptr_t thread =
        _beginthreadex(nullptr, stack, run_named, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return fail(last_windows_error("_beginthreadex"));
    (void)start.release();  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return {};
}

std::size_t current_thread_stack_bytes() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::size_t>(high - low);
}

}  // namespace platform
