// Who owns the listeners on a port, with real listeners of helper processes.
#include "platform/loopback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "result_checks.h"

namespace {

struct ListenerSetup {
    std::string address;
    bool v6only = false;
    bool another_user = false;  // uid 65534 instead of ours
};

// A helper process listening as `setup` says, and what it printed.
struct RunningListener {
    std::unique_ptr<platform_test::Child> child;
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
};

RunningListener start_listener(const ListenerSetup& setup, std::uint16_t port) {
    std::vector<std::string> arguments;
    if (setup.another_user) arguments = {"as", "65534"};
    arguments.insert(arguments.end(), {"listen", setup.address, std::to_string(port)});
    if (setup.v6only) arguments.emplace_back("v6only");
    RunningListener running{std::make_unique<platform_test::Child>(arguments)};
    std::istringstream line(running.child->read_line());
    unsigned chosen = 0;
    line >> chosen >> running.pid;
    running.port = static_cast<std::uint16_t>(chosen);
    return running;
}

// Only listeners that can take a connection to 127.0.0.1 count: an IPv6-only
// one of another user beside ours is not in the way; one that can take it is.
TEST(LoopbackListenerOwner, CountsOnlyListenersThatCanTakeTheConnection) {
    struct Case {
        const char* name;
        std::optional<ListenerSetup> ours;  // the process asked about, when it listens
        std::optional<ListenerSetup> other;
        bool held;
    };
    const bool root = ::geteuid() == 0;
    const std::vector<Case> cases = {
        {"ours alone", ListenerSetup{"127.0.0.1"}, std::nullopt, true},
        {"our dual-stack wildcard alone", ListenerSetup{"::"}, std::nullopt, true},
        {"our IPv6-only wildcard alone takes nothing", ListenerSetup{"::", true}, std::nullopt, false},
        {"IPv6-only wildcard of another user beside ours", ListenerSetup{"127.0.0.1"}, ListenerSetup{"::", true, true},
         true},
        {"IPv4 wildcard of another process beside ours", ListenerSetup{"127.0.0.1"}, ListenerSetup{"0.0.0.0"}, false},
        {"dual-stack wildcard of another process beside ours", ListenerSetup{"127.0.0.1"}, ListenerSetup{"::"}, false},
        {"loopback listener of another user beside our IPv6-only one", ListenerSetup{"::", true},
         ListenerSetup{"127.0.0.1", false, true}, false},
        {"IPv4 wildcard of another user", std::nullopt, ListenerSetup{"0.0.0.0", false, true}, false},
        {"dual-stack wildcard of another user", std::nullopt, ListenerSetup{"::", false, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool needs_root = (c.ours && c.ours->another_user) || (c.other && c.other->another_user);
        if (needs_root && !root) continue;  // a listener of another user needs root to open
        std::optional<RunningListener> ours;
        std::optional<RunningListener> other;
        std::uint16_t port = 0;
        if (c.ours) {
            ours = start_listener(*c.ours, 0);
            EXPECT_NE(ours->port, 0) << "our listener did not start";
            if (ours->port == 0) continue;
            port = ours->port;
        }
        if (c.other) {
            other = start_listener(*c.other, port);
            EXPECT_NE(other->port, 0) << "the other listener did not start";
            if (other->port == 0) continue;
            port = other->port;
        }
        // Without a listener of ours, the question is about the other's process.
        const std::uint32_t asked = ours ? ours->pid : other->pid;
        auto held = platform::loopback_listener_held_by(port, asked);
        EXPECT_TRUE(succeeded(held));
        if (!held) continue;
        EXPECT_EQ(*held, c.held);
    }
}

}  // namespace
