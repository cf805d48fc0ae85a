#include "native_auth/peer_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "bridge_testing.h"
#include "freed_memory.h"
#include "native_auth/device_identity.h"
#include "platform/json.h"
#include "platform/process.h"
#include "result_checks.h"

namespace {

using native_auth::AuthError;
using native_auth::PeerMethod;

// The editor's record and the signed-in session both use this account; if they differed,
// connecting would be refused.
const std::string peer_account_id = "emp-4711";

native_auth::ToolCall inspect_call() {
    // The members are given with b before a on purpose: the request line is expected to carry them
    // sorted, as {"a":"x","b":1}.
    auto arguments = native_auth::parse_free_json(R"({"b":1,"a":"x"})", 1'024);
    EXPECT_TRUE(succeeded(arguments));
    return {.id = "call-1", .name = "doc_inspect", .arguments = std::move(*arguments)};
}

const native_auth::ActiveDocument document{.id = "doc-1", .epoch = "1", .revision = "1"};

class PeerExchangeTest : public bridge_test::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // The private folder has to be there before the editor starts, since connecting then looks
        // for the editor's record in it.
        ASSERT_NO_FATAL_FAILURE(make_private_folder());
        ASSERT_NO_FATAL_FAILURE(start_editor({}));
    }

    // Account and executable are overwritten whatever the caller passes, so options can vary the
    // other settings without breaking the match with the session. A failed check returns from this
    // helper alone, which is why callers wrap it.
    void start_editor(bridge_test::StandInEditorOptions options) {
        options.account_id = peer_account_id;
        options.executable = installed_executable();
        auto started = bridge_test::StandInEditor::start(options);
        ASSERT_TRUE(succeeded(started));
        editor.emplace(std::move(*started));
        monitor = bridge_test::signed_in_monitor(peer_account_id);
        // Connecting reads the record, so it has to follow the editor's start. The peer also keeps
        // the generation of the monitor made just above.
        auto found = native_auth::connect_editor_peer("ravik", installed_executable(), monitor, bridge_test::tool_clock());
        ASSERT_TRUE(succeeded(found));
        peer.emplace(std::move(*found));
    }

    // A context request carries neither document nor call. On success the exchange stores the
    // lease from the reply in the peer, so this helper changes state that later calls depend on.
    platform::Result<native_auth::PeerReply, AuthError> context(const platform::CancelFlag* cancel = nullptr) {
        return native_auth::peer_exchange(*peer, PeerMethod::Context, std::nullopt, std::nullopt, cancel,
                                          bridge_test::tool_clock());
    }
    // Sends the same call and document each time, with the lease the peer holds at that moment;
    // without one the request is refused.
    platform::Result<native_auth::PeerReply, AuthError> execute(const platform::CancelFlag* cancel = nullptr) {
        return native_auth::peer_execute(*peer, inspect_call(), document, cancel, bridge_test::tool_clock());
    }

    // Builds a request by hand, so that sending and reading can be tested apart from peer_exchange
    // and its checks. The id is 64 hex digits like a real one, and the token is cloned so that the
    // request owns its copy. The lease starts empty, as before a first context.
    native_auth::PeerRequest request_for(PeerMethod method) const {
        return {.protocol_version = 1, .method = method, .request_id = std::string(64, 'a'),
                .peer_instance = peer->record.peer_instance, .account_id = peer->record.account_id,
                .device_id = peer->record.device_id, .token = peer->record.token.clone(), .lease_id = {},
                .active_document = std::nullopt, .call = std::nullopt};
    }

    // Connects straight to the port without asking who listens there, so tests built on it also
    // run where listener owners are unknown.
    platform::LoopbackConnection connect_to_editor() const {
        const platform::SteadyClock clock;
        auto connection = platform::LoopbackConnection::connect(editor->port(), clock, std::chrono::seconds(2));
        EXPECT_TRUE(succeeded(connection));
        return std::move(*connection);
    }

    // Members are destroyed in reverse order, so the peer goes first and the editor last.
    std::optional<bridge_test::StandInEditor> editor;
    native_auth::SessionMonitorHandle monitor;
    std::optional<native_auth::EditorPeer> peer;
};

TEST_F(PeerExchangeTest, EditorHashesTheSameIdentity) {
    auto identity = native_auth::compute_device_identity(bridge_test::tool_clock());
    ASSERT_TRUE(succeeded(identity));
    EXPECT_EQ(editor->device_id(), *identity);
}

TEST_F(PeerExchangeTest, ContextThenExecute) {
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    auto first = context();
    ASSERT_TRUE(succeeded(first));
    EXPECT_EQ(first->app_version, "1.4.0");
    EXPECT_EQ(first->peer_instance, editor->peer_instance());
    EXPECT_EQ(first->active_document, (native_auth::ActiveDocument{"doc-1", "1", "1"}));
    EXPECT_EQ(first->context.title, "Demo project");
    EXPECT_EQ(first->context.dirty, false);
    ASSERT_FALSE(peer->lease.empty());
    // Kept as a copy to show below that an execute leaves the lease as it was.
    const std::string lease = peer->lease;

    auto second = execute();
    ASSERT_TRUE(succeeded(second));
    EXPECT_EQ(peer->lease, lease);
    // The editor started at revision 1, so the execute's reply must bring the new revision rather
    // than repeat the one sent.
    EXPECT_EQ(second->active_document.revision, "2");
    platform::SecretBuffer result;
    native_auth::write_free_json(second->result, result);
    // The members come out in alphabetical order, which makes a comparison of the whole text
    // possible.
    EXPECT_EQ(result.view(),
              R"({"commandLabel":"doc_inspect","hasDocument":true,"pendingUserInput":false,"undoAvailable":true})");
}

TEST_F(PeerExchangeTest, RequestLinesByteForByte) {
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    ASSERT_TRUE(succeeded(context()));
    ASSERT_TRUE(succeeded(execute()));
    // One line for the context and one for the execute; the indexes below rely on that order.
    const auto lines = editor->request_lines();
    ASSERT_EQ(lines.size(), 2U);
    const std::string head = R"({"protocolVersion":1,"method":")";
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        auto parsed = platform::json::parse(line);
        EXPECT_TRUE(succeeded(parsed));
        if (!parsed) continue;
        const std::string id(parsed->find("requestId")->as_string().value_or(""));
        EXPECT_EQ(id.size(), 64U);
        // Stops here for a wrong length, since the digits of a malformed id would add nothing.
        if (id.size() != 64U) continue;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // The text searched for, "requestId":" with its quotes, is 13 characters long, so the id
    // starts 13 past the match and runs for 64. The member has to be present for this to hold.
    const auto id_of = [](const std::string& line) { return line.substr(line.find("\"requestId\":\"") + 13, 64); };
    // Starts at the quote that closes the id and ends just inside the opening quote of the lease.
    // The context line closes it at once, giving an empty lease, and the execute line puts the
    // peer's lease there.
    const std::string common = R"(","peerInstance":")" + editor->peer_instance() + R"(","accountId":"emp-4711","deviceId":")" +
                               editor->device_id() + R"(","token":")" + editor->token() + R"(","leaseId":")";
    EXPECT_EQ(lines[0], head + R"(context","requestId":")" + id_of(lines[0]) + common +
                            R"(","activeDocument":null,"call":null})" + "\n");
    EXPECT_EQ(lines[1], head + R"(execute","requestId":")" + id_of(lines[1]) + common + peer->lease +
                            R"(","activeDocument":{"id":"doc-1","epoch":"1","revision":"1"},)" +
                            R"("call":{"id":"call-1","name":"doc_inspect","arguments":{"a":"x","b":1}}})" + "\n");
    // Each exchange draws a new id, so a reply to one request cannot pass for a reply to the
    // other.
    EXPECT_NE(id_of(lines[0]), id_of(lines[1]));
}

TEST_F(PeerExchangeTest, RequestsRefusedBeforeAnyConnection) {
    auto early = execute();
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), AuthError::InvalidRequest) << "no lease before a context exchange";
    // A call or a document belongs to an execute; either one in a context request is refused.
    auto with_call = native_auth::peer_exchange(*peer, PeerMethod::Context, std::nullopt, inspect_call(), nullptr,
                                                bridge_test::tool_clock());
    EXPECT_EQ(with_call.error(), AuthError::InvalidRequest);
    auto with_document = native_auth::peer_exchange(*peer, PeerMethod::Context, document, std::nullopt, nullptr,
                                                    bridge_test::tool_clock());
    EXPECT_EQ(with_document.error(), AuthError::InvalidRequest);
    if (!bridge_test::listener_owners_known) return;  // no exchange gets through under Wine
    ASSERT_TRUE(succeeded(context()));
    auto bad_call = inspect_call();
    // The capital letter alone makes the name invalid; the lease and document are good by now, so
    // nothing else can cause the refusal.
    bad_call.name = "Doc_inspect";
    EXPECT_EQ(native_auth::peer_execute(*peer, bad_call, document, nullptr, bridge_test::tool_clock()).error(),
              AuthError::InvalidRequest);
    // The single line is the context exchange, so the bad call never reached the editor.
    EXPECT_EQ(editor->request_lines().size(), 1U);
}

TEST_F(PeerExchangeTest, RaisedFlagStopsBeforeTheRecordIsRead) {
    platform::CancelFlag cancel;
    cancel.raise();
    // Connecting in SetUp has already run the tool, so the count is compared with its value here
    // instead of with zero.
    const auto runs_before = tool_runs("POWERSHELL").size();
    auto cancelled = context(&cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), AuthError::Cancelled);
    EXPECT_EQ(tool_runs("POWERSHELL").size(), runs_before);
    EXPECT_EQ(editor->bytes_received(), 0U);
}

TEST_F(PeerExchangeTest, RestartedEditorIsNoLongerTrusted) {
    // The peer still holds the values from the record as it was at connect time. The second round
    // runs on top of the first, so by then both kinds of restart have happened.
    for (const char* what : {"token", "instance"}) {
        editor->restart(what);
        auto after = context();
        EXPECT_FALSE(after) << what;
        if (after) continue;
        EXPECT_EQ(after.error(), AuthError::UnofficialApplication) << what;
    }
    // The changed record is noticed before anything is sent, so the old token does not go to the
    // restarted editor.
    EXPECT_EQ(editor->bytes_received(), 0U);
}

TEST_F(PeerExchangeTest, RestartWhileTheReplyIsOnItsWayDropsIt) {
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    ASSERT_TRUE(succeeded(context()));
    const std::string lease = peer->lease;
    // The restart comes after the request has arrived, so the check before sending passes and the
    // check after the reply has to catch it.
    editor->fault(R"({"kind":"restart"})");
    auto dropped = context();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), AuthError::UnofficialApplication);
    // A dropped reply must not leave its lease behind.
    EXPECT_EQ(peer->lease, lease);
}

TEST_F(PeerExchangeTest, SessionEndedOrMoved) {
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    {
        // The snapshot's mutex guards the account.
        std::lock_guard lock(monitor->snapshot->mutex);
        monitor->snapshot->snapshot.account.reset();
    }
    EXPECT_EQ(context().error(), AuthError::AccessDenied);
    // Putting the same account back makes the exchange work again, since the generation has not
    // moved.
    monitor->snapshot->snapshot.account = native_auth::Account{peer_account_id, "Test Employee"};
    ASSERT_TRUE(succeeded(context()));
    // The account is unchanged, but the monitor's generation is now one above the peer's copy, and
    // that alone ends the peer's access.
    monitor->lease_generation->fetch_add(1);
    EXPECT_EQ(context().error(), AuthError::AccessDenied);
}

// The reply checks over a connection of the test's own, through both reads,
// so that the table pays for no record re-reads.
TEST_F(PeerExchangeTest, Replies) {
    // InvalidRequest marks a reply that cannot be read into its form, InvalidResponse one that
    // reads but has a wrong value. So protocolVersion 2 is read and then refused, while 256 is not
    // read at all. The two readers differ in three cases: bytes after the line, which the plain
    // one ignores, and a connection that ends with no line or half of one.
    struct Case {
        const char* name;
        std::string fault;
        std::optional<AuthError> plain;        // none: accepted
        std::optional<AuthError> cancellable;  // the same with a cancel flag
    } cases[] = {
        {"another requestId", R"({"set":{"requestId":"x"}})", AuthError::InvalidResponse, AuthError::InvalidResponse},
        {"another peerInstance", R"({"set":{"peerInstance":"other"}})", AuthError::InvalidResponse,
         AuthError::InvalidResponse},
        {"another accountId", R"({"set":{"accountId":"emp-1"}})", AuthError::InvalidResponse,
         AuthError::InvalidResponse},
        {"another deviceId", R"({"set":{"deviceId":"d"}})", AuthError::InvalidResponse, AuthError::InvalidResponse},
        {"protocolVersion 2", R"({"set":{"protocolVersion":2}})", AuthError::InvalidResponse,
         AuthError::InvalidResponse},
        {"protocolVersion 256", R"({"set":{"protocolVersion":256}})", AuthError::InvalidRequest,
         AuthError::InvalidRequest},
        {"protocolVersion 1.0", R"({"set":{"protocolVersion":1.0}})", AuthError::InvalidRequest,
         AuthError::InvalidRequest},
        {"extra member", R"({"set":{"more":1}})", AuthError::InvalidRequest, AuthError::InvalidRequest},
        {"activeDocument null", R"({"set":{"activeDocument":null}})", AuthError::InvalidRequest,
         AuthError::InvalidRequest},
        {"bad epoch", R"({"set":{"activeDocument":{"id":"d","epoch":"+1","revision":"1"}}})",
         AuthError::InvalidResponse, AuthError::InvalidResponse},
        {"no result", R"({"drop":["result"]})", AuthError::InvalidRequest, AuthError::InvalidRequest},
        {"result null, empty context", R"({"set":{"result":null,"context":{}}})", std::nullopt, std::nullopt},
        {"lease of 160 bytes", R"({"set":{"leaseId":")" + std::string(160, 'l') + "\"}}", std::nullopt, std::nullopt},
        {"empty lease", R"({"set":{"leaseId":""}})", AuthError::InvalidResponse, AuthError::InvalidResponse},
        {"appVersion of 32 bytes", R"({"set":{"appVersion":")" + std::string(32, '9') + "\"}}", std::nullopt,
         std::nullopt},
        {"appVersion of 33 bytes", R"({"set":{"appVersion":")" + std::string(33, '9') + "\"}}",
         AuthError::InvalidResponse, AuthError::InvalidResponse},
        {"empty appVersion", R"({"set":{"appVersion":""}})", AuthError::InvalidResponse, AuthError::InvalidResponse},
        {"result of 32,768 bytes", R"({"result_bytes":32768})", std::nullopt, std::nullopt},
        {"result of 32,769 bytes", R"({"result_bytes":32769})", AuthError::InvalidResponse,
         AuthError::InvalidResponse},
        {"line of 65,536 bytes", R"({"pad_to":65536})", std::nullopt, std::nullopt},
        {"line of 65,537 bytes", R"({"pad_to":65537})", AuthError::InvalidRequest, AuthError::InvalidRequest},
        {"CR LF line end", R"({"kind":"crlf"})", std::nullopt, std::nullopt},
        {"more bytes after the line", R"({"kind":"trailing"})", std::nullopt, AuthError::InvalidRequest},
        {"closed without an answer", R"({"kind":"close"})", AuthError::InvalidRequest, AuthError::ServiceUnavailable},
        {"empty line", R"({"kind":"raw","line":"Cg=="})", AuthError::InvalidRequest, AuthError::InvalidRequest},
        {"line cut off by the end", R"({"kind":"raw","line":"e30="})", AuthError::InvalidRequest,
         AuthError::ServiceUnavailable},
    };
    const platform::SteadyClock clock;
    // Never raised in this test; it is here because the cancellable reader takes a flag.
    platform::CancelFlag cancel;
    // One request serves all cases, and its fixed id is what the replies must echo.
    const auto request = request_for(PeerMethod::Context);
    for (const auto& c : cases) {
        // Set once for both rounds, so the fault has to stay in force over two connections.
        editor->fault(c.fault);
        for (const bool cancellable : {false, true}) {
            const std::string label = std::string(c.name) + (cancellable ? " (cancellable)" : " (plain)");
            // Each reader gets a new connection, because a fault may close the last one or leave
            // bytes in it.
            auto connection = connect_to_editor();
            ASSERT_TRUE(succeeded(native_auth::send_peer_request(connection, request))) << label;
            auto reply = cancellable ? native_auth::read_peer_reply_cancellable(connection, cancel, clock)
                                     : native_auth::read_peer_reply(connection);
            // Stays empty when the reply is read and matches. A mismatch is given InvalidResponse
            // here by the test, since reply_matches_request answers with just yes or no.
            std::optional<AuthError> outcome;
            if (!reply) {
                outcome = reply.error();
            } else if (!native_auth::reply_matches_request(*reply, request, peer->record)) {
                outcome = AuthError::InvalidResponse;
            }
            EXPECT_EQ(outcome, cancellable ? c.cancellable : c.plain) << label;
        }
    }
}

TEST_F(PeerExchangeTest, FailedExchangeKeepsTheLease) {
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    ASSERT_TRUE(succeeded(context()));
    const std::string lease = peer->lease;
    // An empty appVersion is refused after the reply has been read, so a lease taken over too
    // early would show below.
    editor->fault(R"({"set":{"appVersion":""}})");
    EXPECT_EQ(context().error(), AuthError::InvalidResponse);
    EXPECT_EQ(peer->lease, lease);
    editor->fault(R"({"set":{"leaseId":"new-lease"}})");
    ASSERT_TRUE(succeeded(context()));
    // A context reply may bring a different lease, and the peer takes it over once the reply is
    // accepted.
    EXPECT_EQ(peer->lease, "new-lease");
}

TEST_F(PeerExchangeTest, ExecuteReplyMustEchoTheLease) {
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    ASSERT_TRUE(succeeded(context()));
    // The same change that a context reply may make is refused for an execute, which has to return
    // the lease it was sent.
    editor->fault(R"({"set":{"leaseId":"another"}})");
    EXPECT_EQ(execute().error(), AuthError::InvalidResponse);
}

// A listener that never answers: the deadline of the cancellable read,
// driven through a fast clock, and a raised flag while it waits.
TEST_F(PeerExchangeTest, SilentEditor) {
    editor->fault(R"({"kind":"silent"})");
    platform::CancelFlag cancel;
    {
        auto connection = connect_to_editor();
        ASSERT_TRUE(succeeded(native_auth::send_peer_request(connection, request_for(PeerMethod::Context))));
        const auto clock = bridge_test::fast_clock(100);  // 7 s in about 70 ms
        auto reply = native_auth::read_peer_reply_cancellable(connection, cancel, clock);
        // No answer within the deadline is ServiceUnavailable, unlike the Cancelled that a raised
        // flag gives below.
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), AuthError::ServiceUnavailable);
    }
    // The first half used its own connection and needs no owner check; the second goes through a
    // full exchange.
    if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
    // The exchange blocks, so it runs on another thread. The editor has one line from the first
    // half, and a second one means that this request has been sent and the wait for its reply can
    // be cancelled.
    auto waiting = std::async(std::launch::async, [&] { return context(&cancel); });
    while (editor->request_lines().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel.raise();
    auto reply = waiting.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AuthError::Cancelled);
}

TEST_F(PeerExchangeTest, PeerClosingMidSendIsAnErrorNotASignal) {
    editor->fault(R"({"kind":"close"})");
    auto connection = connect_to_editor();
    ASSERT_TRUE(succeeded(native_auth::send_peer_request(connection, request_for(PeerMethod::Context))));
    while (editor->request_lines().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A default status counts as success, which lets the loop start.
    platform::Status<AuthError> sent;
    // A send just after the close can still succeed, because the bytes go into a local buffer
    // before the other end's refusal is known. Up to 200 tries with 5 ms between them allow about
    // a second for the error to show.
    for (int tries = 0; tries < 200 && sent; ++tries) {
        sent = native_auth::send_peer_request(connection, request_for(PeerMethod::Context));
        if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(sent);
    // Reaching this line matters too: an unhandled broken-pipe signal would have ended the test
    // program.
    EXPECT_EQ(sent.error(), AuthError::ServiceUnavailable);
}

TEST_F(PeerExchangeTest, TokenLeavesNoUnzeroedCopy) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    // Declared before the watch and so destroyed after it; otherwise this copy of the token could
    // itself be counted as a leak.
    const std::string token = editor->token();
    native_auth_test::FreedMemoryWatch watch(token);
    ASSERT_TRUE(succeeded(context()));
    ASSERT_TRUE(succeeded(execute()));
    // A refused reply takes a different way out of the exchange, and the token must be zeroed
    // there as well.
    editor->fault(R"({"set":{"requestId":"x"}})");
    EXPECT_FALSE(context());
    // Shows that the watch saw blocks being freed; without this, a count of zero below would prove
    // nothing.
    EXPECT_GT(watch.blocks_freed(), 0U);
    EXPECT_EQ(watch.blocks_with_marker(), 0U);
}

TEST_F(PeerExchangeTest, OverlongRequestIsRefusedAndZeroed) {
    if (!native_auth_test::FreedMemoryWatch::available()) GTEST_SKIP() << "no watch on freed memory in this build";
    ASSERT_TRUE(succeeded(context()));
    auto call = inspect_call();
    call.id = std::string(160, 'i');
    // Made before the watch starts and destroyed after it ends, so the request's own token does
    // not count. What is watched is the memory that building the line frees.
    auto request = request_for(PeerMethod::Execute);
    request.call = call;
    // The lease alone is 65,536 bytes, so the finished line with its other members is longer
    // still. Buffers outgrown on the way may already hold the token.
    request.lease_id = std::string(65'536, 'l');
    const std::string token = editor->token();
    native_auth_test::FreedMemoryWatch watch(token);
    auto line = native_auth::peer_request_line(request);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), AuthError::InvalidRequest);
    EXPECT_EQ(watch.blocks_with_marker(), 0U);
}

// The listener on the record's port must be the record's process, of this
// user; another one gets nothing.
TEST_F(PeerExchangeTest, ListenerOfAnotherProcessGetsNothing) {
    bridge_test::StandInEditorOptions options;
    // The record names this test's process, which is alive but does not own the listening port.
    // Connecting still succeeds, and the mismatch is found at the exchange.
    options.record_pid = static_cast<std::uint32_t>(platform::current_process_id());
    ASSERT_NO_FATAL_FAILURE(start_editor(options));
    auto reply = context();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AuthError::UnofficialApplication);
    // The owner is checked before the request goes out, so the token is not handed over.
    EXPECT_EQ(editor->bytes_received(), 0U);
}

TEST_F(PeerExchangeTest, ListenerOfAnotherUserGetsNothing) {
    if (bridge_test::build_machine_user_id() != 0U) GTEST_SKIP() << "a listener of another user needs root to open";
    bridge_test::StandInEditorOptions options;
    // The test runs as user 0 here, so any other id makes the listener a different user's while
    // the record stays good.
    options.listener_uid = 65534;
    ASSERT_NO_FATAL_FAILURE(start_editor(options));
    auto reply = context();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), AuthError::UnofficialApplication);
    EXPECT_EQ(editor->bytes_received(), 0U);
}

}  // namespace
