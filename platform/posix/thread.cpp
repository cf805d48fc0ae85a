#include "platform/thread.h"

#include <pthread.h>

namespace platform {

void set_current_thread_name(std::string_view name) {
    const std::string shown(utf8_prefix(name, max_thread_name_bytes));
    (void)pthread_setname_np(pthread_self(), shown.c_str());
}

std::string current_thread_name() {
    char name[max_thread_name_bytes + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace platform
