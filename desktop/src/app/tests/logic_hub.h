// The application state without a window, with a sign-in worker whose far
// ends the test holds, and repaints that run the logic hook.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_logic.h"
#include "result_checks.h"

namespace app_test {

using app::DesktopState;
using app::Frame;
using app::RepaintSignal;

inline const native_auth::Account account_a{"employee-a", "Anong"};

// The application state with a worker whose far ends the test holds: the
// test plays the worker, sending events under the generations it chooses.
class Hub {
public:
    Hub() {
        auto commands = platform::make_unbounded_channel<auth::AuthCommandMessage>();
        auto events = platform::make_unbounded_channel<auth::AuthEventMessage>();
        worker_commands_.emplace(std::move(commands.receiver));
        worker_events_.emplace(std::move(events.sender));
        app_.auth_worker.emplace(auth::AuthWorkerLink{
            .events = std::move(events.receiver),
            .commands = std::move(commands.sender),
            .generation = std::make_shared<std::atomic<std::uint64_t>>(0),
            .cancel = worker_cancel_,
        });
        // Job threads are kept, never run: the logic alone is under test.
        app_.job_thread_starter = [this](std::function<void()> body) -> platform::Status<> {
            jobs_.push_back(std::move(body));
            return {};
        };
        app_.font_thread_starter = [this](std::function<void()> body) -> platform::Status<> {
            font_jobs_.push_back(std::move(body));
            return {};
        };
        app_.signin_link_opener = [this](std::string_view link) -> platform::Status<> {
            opened_.emplace_back(link);
            if (link_error_) return platform::fail(*link_error_);
            return {};
        };
    }

    void worker_sends(std::uint64_t generation, auth::AuthEvent event) {
        ASSERT_TRUE(succeeded(worker_events_->try_send(auth::AuthEventMessage{generation, std::move(event)})));
    }
    // Signed in by the start-up check, as of one repaint.
    void signed_in_at_start(const native_auth::Account& account) {
        worker_sends(0, auth::auth_event::SignedIn{account});
        repaint();
    }

    void job_sends(app::AppEvent event) { ASSERT_TRUE(succeeded(app_.app_events_tx->try_send(std::move(event)))); }

    // One repaint's logic; the frame keeps what it asked of the window.
    Frame repaint(bool close_requested = false) {
        Frame frame(close_requested, signal_);
        app::run_app_logic(app_, frame);
        return frame;
    }

    std::vector<auth::AuthCommand> commands_sent() {
        std::vector<auth::AuthCommand> sent;
        for (auto message = worker_commands_->try_receive(); message; message = worker_commands_->try_receive()) {
            sent.push_back(message->command);
        }
        return sent;
    }

    // As when the worker thread could not start.
    void drop_worker() { app_.auth_worker.reset(); }

    DesktopState& state() { return app_; }
    // How many job threads the logic started.
    std::size_t jobs_started() const { return jobs_.size(); }
    // The font jobs the logic started, and running the n-th of them (from 0) to its end.
    std::size_t font_jobs_started() const { return font_jobs_.size(); }
    void run_font_job(std::size_t n) { font_jobs_.at(n)(); }
    const std::vector<std::string>& opened() const { return opened_; }
    void fail_links_with(std::string text) { link_error_ = std::move(text); }
    void open_links() { link_error_.reset(); }

private:
    DesktopState app_;
    RepaintSignal signal_;
    platform::CancelFlag worker_cancel_;
    std::optional<platform::Receiver<auth::AuthCommandMessage>> worker_commands_;
    std::optional<platform::Sender<auth::AuthEventMessage>> worker_events_;
    std::vector<std::string> opened_;
    std::optional<std::string> link_error_;
    std::vector<std::function<void()>> jobs_;
    std::vector<std::function<void()>> font_jobs_;
};

}  // namespace app_test
