// What the requests waiting in an inbox ask for, in listing order.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "project_open/inbox.h"
#include "project_open/request.h"
#include "result_checks.h"

namespace shell_test {

// Lists the inbox, then reads each named request for its action; a failed step marks the running
// test failed without stopping it, so the caller still gets a vector.
inline std::vector<project_open::RequestAction> waiting_actions(const std::filesystem::path& inbox) {
    std::vector<project_open::RequestAction> actions;
    auto names = project_open::list_project_requests(inbox);
    EXPECT_TRUE(succeeded(names));
    if (!names) return actions;
    for (const std::string& name : *names) {
        auto packet = project_open::read_project_request(inbox / name);
        EXPECT_TRUE(succeeded(packet)) << name;
        // An unreadable request leaves no gap: if the second of three fails, the third's action
        // lands at index 1.
        if (packet) actions.push_back(packet->action);
    }
    return actions;
}

}  // namespace shell_test
