// A signed-in employee against the stand-in services over HTTPS (run inside
// dev/with-secret-service), with the installed-copy folders of the launch
// fixture, and an assistant worker thread the test talks to through its
// two channels.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assistant/assistant_worker.h"
#include "bridge_testing.h"
#include "dev_services.h"
#include "manual_clock.h"
#include "native_auth/credential_storage.h"
#include "native_auth/scoped_http.h"
#include "native_auth/turn_call.h"
#include "packages/tests/launch_fixture.h"
#include "result_checks.h"
#include "stand_in.h"
#include "started_services.h"
#include "stored_sign_in.h"

namespace assistant_test {

using assistant::AssistantEvent;
using assistant::AssistantRequest;
using assistant::ChatTarget;
using assistant::RequestKind;

inline const std::string kAccount = "emp-0001";

// A script step answering with `text`.
inline std::string answer(const std::string& text) { return nlohmann::json{{"answer", text}}.dump(); }

// The events of one request, its Finished last.
struct Reply {
    std::vector<AssistantEvent> events;

    // Needs a non-empty list whose last event is a Finished; collect() ensures both, even when it
    // times out. With another kind of event last, std::get throws.
    const assistant::FinishedEvent& finished() const {
        return std::get<assistant::FinishedEvent>(events.back().payload);
    }
    bool failed() const { return std::holds_alternative<assistant::Failure>(finished().outcome); }
    std::string text() const {
        // The generic lambda compiles only while every outcome alternative has a `text` member, so
        // answers and failures are read the same way.
        return std::visit([](const auto& o) { return o.text; }, finished().outcome);
    }
    template <class Payload>
    std::vector<Payload> all() const {
        std::vector<Payload> out;
        for (const auto& e : events)
            if (const auto* p = std::get_if<Payload>(&e.payload)) out.push_back(*p);
        return out;
    }
};

// A worker thread on the test's own channels; it holds a place among the
// live workers as one started by the page would.
class TestWorker {
public:
    TestWorker(std::string account, assistant::RequestSeam seam) {
        auto requests = platform::make_bounded_channel<AssistantRequest>(1);
        auto events = platform::make_unbounded_channel<AssistantEvent>();
        // Raised before the thread starts, so the worker is already counted when it begins to run.
        assistant::live_assistant_workers().fetch_add(1);
        auto start = std::make_shared<assistant::AssistantWorkerStart>(
            std::move(requests.receiver), std::move(events.sender), std::move(account),
            [this] { repaints_.fetch_add(1); }, slot_);
        // The thread shares ownership of the start data, because the constructor's own pointer
        // goes away when it returns. The lambda is mutable so that it can reset its captured copy.
        thread_ = std::thread([start, seam = std::move(seam)]() mutable {
            assistant::run_assistant_worker(*start, seam);
            start.reset();
        });
        requests_.emplace(std::move(requests.sender));
        events_.emplace(std::move(events.receiver));
    }
    // Dropping the sender closes the request channel, which is the only signal to stop that this
    // class gives; joining first would wait on a worker still expecting requests. The join also
    // keeps `repaints_` alive for the callback, which holds `this`.
    ~TestWorker() {
        requests_.reset();
        if (thread_.joinable()) thread_.join();
    }
    // The repaint callback captures `this`, so the object must stay where it was built. Deleting
    // the copies also keeps the compiler from supplying moves.
    TestWorker(const TestWorker&) = delete;
    TestWorker& operator=(const TestWorker&) = delete;

    // Sends one request and collects its events up to its Finished.
    Reply ask(RequestKind kind, ChatTarget target = ChatTarget::Hub) {
        send(std::move(kind), target);
        return collect();
    }
    void send(RequestKind kind, ChatTarget target = ChatTarget::Hub,
              platform::CancelFlag cancel = platform::CancelFlag()) {
        // Sequence numbers start at 1 and rise with each send. The channel has room for one
        // request and try_send does not wait, so sending while an earlier request is still unread
        // fails the expectation.
        AssistantRequest request{std::move(kind), std::move(cancel), ++seq_, target};
        EXPECT_TRUE(succeeded(requests_->try_send(std::move(request))));
    }
    Reply collect() {
        Reply reply;
        for (;;) {
            // The 60 seconds apply to each event, not to the whole reply.
            auto event = events_->receive_for(std::chrono::seconds(60));
            if (!event) {
                ADD_FAILURE() << "no Finished event";
                // A made-up failure closes the list, so finished() and text() still work after a
                // timeout.
                reply.events.push_back(AssistantEvent{seq_, assistant::FinishedEvent{assistant::Failure{}}});
                return reply;
            }
            // Compares with the latest number sent, so collect one request's reply before sending
            // the next. A mismatch fails the test, but the event is still kept.
            EXPECT_EQ(event->seq, seq_);
            // Read before the event is moved into the list on the next line.
            const bool done = std::holds_alternative<assistant::FinishedEvent>(event->payload);
            reply.events.push_back(std::move(*event));
            if (done) return reply;
        }
    }

    std::shared_ptr<assistant::CancelSlot> slot() const { return slot_; }
    bool slot_empty() const {
        // The worker thread changes the flag too, so it is read under the slot's mutex.
        std::lock_guard lock(slot_->mutex);
        return !slot_->flag.has_value();
    }
    int repaints() const { return repaints_.load(); }

private:
    std::shared_ptr<assistant::CancelSlot> slot_ = std::make_shared<assistant::CancelSlot>();
    std::optional<platform::Sender<AssistantRequest>> requests_;
    std::optional<platform::Receiver<AssistantEvent>> events_;
    std::atomic<int> repaints_{0};
    std::uint64_t seq_ = 0;
    std::thread thread_;
};

// One turn request as the stand-in received it.
struct SeenTurn {
    nlohmann::json body;
    std::string authorization;

    // These lookups are on a const json, where operator[] requires the key to exist, so use them
    // on bodies known to carry it.
    std::string turn_id() const { return body["turnId"]; }
    std::string conversation_id() const { return body["conversationId"]; }
    std::size_t messages() const { return body["messages"].size(); }
};

class AssistantServiceTest : public packages_test::LaunchFixture {
protected:
    void SetUp() override {
        LaunchFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(dev::start_services_for_process(services_));
        // Clears credentials left in the store by an earlier run, so the sign-in below starts from
        // an empty one.
        ASSERT_TRUE(succeeded(native_auth::delete_credentials()));
        ASSERT_NO_FATAL_FAILURE(native_auth_test::sign_in_by_hand(*services_));
    }
    void TearDown() override {
        ASSERT_TRUE(succeeded(native_auth::delete_credentials()));
        LaunchFixture::TearDown();
    }

    // The hub's seam, with each request's monitor on the test's clock and its
    // editor exchanges on a clock with room for the stand-in tools.
    assistant::RequestSeam seam() {
        assistant::RequestSeam s = assistant::real_request_seam();
        s.editor_clock = &bridge_test::tool_clock();
        // Passes the runner's arguments through and appends the tool clock, which the
        // ToolCallRunner signature has no place for.
        s.run_tools = [](auto&&... arguments) {
            return assistant::run_tool_calls(std::forward<decltype(arguments)>(arguments)..., bridge_test::tool_clock());
        };
        // Captures the shared pointers by value, so a monitor may outlive the fixture. The counter
        // rises before the start is tried, so failed starts count as well.
        s.start_monitor = [clock = clock_, started = monitors_started_] {
            started->fetch_add(1);
            native_auth::MonitorSeam monitor = native_auth::real_monitor_seam();
            monitor.clock = clock;
            return native_auth::start_session_monitor(std::move(monitor));
        };
        return s;
    }

    // One request on the calling thread against a conversation the test holds.
    assistant::ReplyOutcome run(assistant::HubChatClient& client, RequestKind kind,
                                ChatTarget target = ChatTarget::Hub) {
        AssistantRequest request{std::move(kind), platform::CancelFlag(), 1, target};
        assistant::CancelSlot slot;
        // The channel is local and gone on return, so tests using run() see the outcome but not
        // the events. What the request changes in `client` stays with the caller for a later run.
        auto events = platform::make_unbounded_channel<AssistantEvent>();
        return assistant::run_assistant_request(client, request, events.sender, nullptr, slot, seam());
    }

    // Use with ASSERT_NO_FATAL_FAILURE.
    void script(const std::vector<std::string>& steps) {
        auto set = services_->script_assistant(steps);
        ASSERT_TRUE(succeeded(set));
    }

    std::vector<SeenTurn> turns() {
        std::vector<SeenTurn> out;
        // A body that is not JSON throws here and fails the test; a missing Authorization header
        // shows up as empty text.
        for (const auto& r : native_auth_test::counters_of(*services_).requests_to(native_auth::kAssistantTurnPath))
            out.push_back({nlohmann::json::parse(r.body), r.header("Authorization").value_or("")});
        return out;
    }

    // Waits until `n` turns have reached a hold step.
    void await_held(std::uint64_t n) {
        // Polls up to 2,000 times with 10 ms between, about 20 seconds in all. FAIL returns from
        // this helper alone, so the calling test needs ASSERT_NO_FATAL_FAILURE to stop as well.
        for (int i = 0; i < 2'000; ++i) {
            if (native_auth_test::counters_of(*services_).assistant_held >= n) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "no turn reached its hold";
    }

    std::optional<dev::DevServices> services_;
    std::shared_ptr<dev::ManualClock> clock_ = std::make_shared<dev::ManualClock>();
    std::shared_ptr<std::atomic<int>> monitors_started_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace assistant_test
