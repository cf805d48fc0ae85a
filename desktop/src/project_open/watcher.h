// The owner's inbox watcher: a thread that, every 250 ms, deletes what the UI
// finished, lists the inbox and reports each new request once over a bounded
// channel. The UI side is the `ProjectOpenLink`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/cancel.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/result.h"
#include "project_open/request.h"

namespace project_open {

// One request as the UI queues it.
struct PendingRequest {
    std::string name;                       // the ".json" name
    platform::Result<OpenRequest> request;  // or the text reading or validating gave
    bool is_leftover = false;               // waiting before this owner started, claimed, or in conflict
};

// What the watcher reports to the UI.
struct InboxEvent {
    struct Request {
        PendingRequest pending;
    };
    struct Finished {
        std::string name;
        platform::Status<> result;  // of deleting the request's files
    };
    struct InboxError {
        std::string message;  // of a failed listing
    };
    std::variant<Request, Finished, InboxError> value;
};

// Both channels hold at most this many messages.
inline constexpr std::size_t inbox_channel_capacity = 32;

// What the watcher thread is given.
struct InboxWatch {
    platform::Sender<InboxEvent> events;
    platform::Receiver<std::string> finish_names;
    std::filesystem::path inbox;
    platform::CancelFlag stop;
    std::set<std::string> startup_names;  // listed just after "owner.lock" was taken
    // Times the pause between passes; a test gives its own.
    std::shared_ptr<const platform::MonotonicClock> clock = std::make_shared<platform::SteadyClock>();
};

// The watcher loop; returns when `stop` is raised or the UI's receiving end
// is gone.
void run_project_inbox(InboxWatch& watch);

// The body of the thread "savoli-project-inbox".
void project_inbox_main(InboxWatch watch);

// Raises a stop flag when dropped; a moved-from guard raises nothing.
class StopOnDrop {
public:
    explicit StopOnDrop(platform::CancelFlag flag) : flag_(std::move(flag)) {}
    StopOnDrop(StopOnDrop&& other) noexcept : flag_(std::exchange(other.flag_, std::nullopt)) {}
    StopOnDrop& operator=(StopOnDrop&& other) noexcept {
        if (this != &other) {
            raise();
            flag_ = std::exchange(other.flag_, std::nullopt);
        }
        return *this;
    }
    StopOnDrop(const StopOnDrop&) = delete;
    StopOnDrop& operator=(const StopOnDrop&) = delete;
    ~StopOnDrop() { raise(); }

private:
    void raise() {
        if (flag_) flag_->raise();
    }
    std::optional<platform::CancelFlag> flag_;
};

// The UI side of the inbox. Dropping it stops the watcher, then releases the
// owner lock; the thread is not waited for.
struct ProjectOpenLink {
    platform::Receiver<InboxEvent> events;
    platform::Sender<std::string> finish_names;
    std::filesystem::path inbox;
    platform::CancelFlag stop;
    platform::FileLock owner_lock;
    StopOnDrop stop_on_drop{stop};  // last, so that it goes first
};

// Creates both channels and the stop flag, starts "savoli-project-inbox"
// (detached) and builds the link around the held owner lock. When the thread
// cannot start, the lock is closed and the system's text returned.
platform::Result<ProjectOpenLink> start_project_inbox(std::filesystem::path inbox, platform::FileLock owner_lock,
                                                      const std::vector<std::string>& startup_names);

// Sets the stop flag, then closes the owner lock, the path and both channel
// ends, in that order. Nothing for an absent link.
void close_project_open_link(std::optional<ProjectOpenLink>& link);

// Offers a finished request's name to the watcher without waiting.
platform::Status<> send_finish_request(platform::Sender<std::string>& finish_names, std::string_view name);

}  // namespace project_open
