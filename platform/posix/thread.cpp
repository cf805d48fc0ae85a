/*
 * Names the calling thread, reads back its name and stack size, and starts detached threads. A
 * start packs the name and the body into one heap object and passes its raw pointer to run_named,
 * which takes ownership on the new thread and sets the name before the body runs. Failures to
 * prepare or create the thread come back as a Status, while a failure to name it is ignored.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

namespace platform {

void set_current_thread_name(std::string_view name) {
    // pthread_setname_np fails on a name that is too long instead of shortening it, so the cut
    // comes first. The copy also supplies the terminating zero that a string_view need not have.
    const std::string shown(utf8_prefix(name, linux_thread_name_bytes));
    (void)pthread_setname_np(pthread_self(), shown.c_str());
}

std::string current_thread_name() {
    char name[linux_thread_name_bytes + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

namespace {

struct NamedStart {
    std::string name;
    std::function<void()> body;
};

void* run_named(void* raw) {
    std::unique_ptr<NamedStart> start(static_cast<NamedStart*>(raw));
    set_current_thread_name(start->name);
    start->body();
    return nullptr;
}

// The attributes' owner, so that every path destroys them.
struct ThreadAttributes {
    pthread_attr_t attr{};
    int made = pthread_attr_init(&attr);
    ~ThreadAttributes() {
        if (made == 0) pthread_attr_destroy(&attr);
    }
};

}  // namespace

Status<> start_detached_named_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
    ThreadAttributes attributes;
    if (attributes.made != 0) return fail(os_error("pthread_attr_init", attributes.made));
    // pthread_attr_setstacksize refuses a size below PTHREAD_STACK_MIN, so a smaller request, zero
    // included, is raised to it.
    const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    const std::size_t stack = stack_bytes < least ? least : stack_bytes;
    if (int r = pthread_attr_setstacksize(&attributes.attr, stack); r != 0) return fail(os_error("pthread_attr_setstacksize", r));
    if (int r = pthread_attr_setdetachstate(&attributes.attr, PTHREAD_CREATE_DETACHED); r != 0)
        return fail(os_error("pthread_attr_setdetachstate", r));
    auto start = std::make_unique<NamedStart>(NamedStart{std::move(name), std::move(body)});
    pthread_t thread{};
    // The pthread calls return their error number and do not report through errno. Until creation
    // succeeds the unique_ptr keeps `start`, so a failure frees it here.
    if (int r = pthread_create(&thread, &attributes.attr, run_named, start.get()); r != 0) return fail(os_error("pthread_create", r));
    (void)start.release();  // the thread owns it now
    return {};
}

std::size_t current_thread_stack_bytes() {
    // Left uninitialised because pthread_getattr_np initialises it, which is why it is destroyed
    // only after that call succeeds.
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
    return size;
}

}  // namespace platform
