#include "project_open/watcher.h"

#include <chrono>

#include "platform/files.h"
#include "platform/thread.h"
#include "project_open/inbox.h"

namespace project_open {

namespace fs = std::filesystem;

namespace {

constexpr auto pass_interval = std::chrono::milliseconds(250);
constexpr std::string_view finish_busy = "กำลังบันทึกสถานะคำขอ กรุณารอสักครู่";

enum class Pass { Continue, End };

// Deletes the request file, then the claimed one; a missing file is no error.
// A link at either name goes itself, never followed, so that it is dismissed
// like any other refused request instead of blocking the queue for good.
platform::Status<> delete_request_files(const fs::path& inbox, const std::string& name) {
    auto paths = request_entry_paths(inbox, name);
    if (!paths) return paths.failure();
    for (const fs::path& path : {paths->first, paths->second}) {
        auto removed = platform::remove_file(path);
        if (!removed && removed.error().kind != platform::FileErrorKind::NotFound) return removed.failure();
    }
    return {};
}

// The watcher's own state between passes.
struct WatcherState {
    std::set<std::string> delivered;
    std::optional<std::string> last_list_error;
};

Pass finish_requests(InboxWatch& watch, WatcherState& state) {
    for (;;) {
        auto name = watch.finish_names.try_receive();
        if (!name) return Pass::Continue;  // empty, or closed: nothing more to finish
        auto result = delete_request_files(watch.inbox, *name);
        if (result) state.delivered.erase(*name);
        InboxEvent event{InboxEvent::Finished{std::move(*name), std::move(result)}};
        if (!watch.events.send(std::move(event))) return Pass::End;
    }
}

platform::Result<OpenRequest> read_and_validate(const fs::path& path) {
    auto packet = read_project_request(path);
    if (!packet) return packet.failure();
    return validate_project_request(std::move(packet->action));
}

PendingRequest read_pending(const InboxWatch& watch, const std::string& name) {
    const fs::path request_path = watch.inbox / platform::path_from_utf8(name);
    fs::path claimed_path = request_path;
    claimed_path.replace_extension("opening");
    if (request_entry_exists(claimed_path)) {
        if (request_entry_exists(request_path)) {
            return {name, platform::fail(conflicting_request_state_message), true};
        }
        return {name, read_and_validate(claimed_path), true};
    }
    return {name, read_and_validate(request_path), watch.startup_names.count(name) != 0};
}

Pass deliver_new_requests(InboxWatch& watch, WatcherState& state, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (state.delivered.count(name) != 0) continue;
        InboxEvent event{InboxEvent::Request{read_pending(watch, name)}};
        auto sent = watch.events.try_send(std::move(event));
        if (sent) {
            state.delivered.insert(name);
            continue;
        }
        // A full channel: this name and the rest come again next pass.
        return sent.error() == platform::SendError::Closed ? Pass::End : Pass::Continue;
    }
    return Pass::Continue;
}

Pass run_pass(InboxWatch& watch, WatcherState& state) {
    if (finish_requests(watch, state) == Pass::End) return Pass::End;

    auto names = list_project_requests(watch.inbox);
    if (!names) {
        const std::string& text = names.error().message;
        if (state.last_list_error != text) {
            InboxEvent event{InboxEvent::InboxError{text}};
            // A refused report is tried again next pass; a gone UI does not end the thread here.
            if (watch.events.try_send(std::move(event))) {
                state.last_list_error = text;
            }
        }
        return Pass::Continue;
    }
    state.last_list_error.reset();
    return deliver_new_requests(watch, state, *names);
}

}  // namespace

void run_project_inbox(InboxWatch& watch) {
    WatcherState state;
    for (;;) {
        if (watch.stop.raised()) return;
        if (run_pass(watch, state) == Pass::End) return;
        platform::sleep_for(*watch.clock, pass_interval);
    }
}

void project_inbox_main(InboxWatch watch) { run_project_inbox(watch); }

platform::Result<ProjectOpenLink> start_project_inbox(fs::path inbox, platform::FileLock owner_lock,
                                                      const std::vector<std::string>& startup_names) {
    auto events = platform::make_bounded_channel<InboxEvent>(inbox_channel_capacity);
    auto finish_names = platform::make_bounded_channel<std::string>(inbox_channel_capacity);
    platform::CancelFlag stop;
    InboxWatch watch{std::move(events.sender), std::move(finish_names.receiver), inbox, stop,
                     std::set<std::string>(startup_names.begin(), startup_names.end())};
    auto thread = platform::start_named_thread("savoli-project-inbox",
                                               [watch = std::move(watch)]() mutable { project_inbox_main(std::move(watch)); });
    // On failure the lock, the channels and the flag are all dropped here.
    if (!thread) return thread.failure();
    thread->detach();
    return ProjectOpenLink{std::move(events.receiver), std::move(finish_names.sender), std::move(inbox), stop,
                           std::move(owner_lock)};
}

void close_project_open_link(std::optional<ProjectOpenLink>& link) {
    if (!link) return;
    link->stop.raise();
    // The members go in reverse order: the owner lock first, the event receiver last.
    link.reset();
}

platform::Status<> send_finish_request(platform::Sender<std::string>& finish_names, std::string_view name) {
    if (!is_request_name(name)) return platform::fail(invalid_request_identity_message);
    std::string copy(name);
    if (!finish_names.try_send(std::move(copy))) return platform::fail(finish_busy);
    return {};
}

}  // namespace project_open
