// The assistant on an editor target end to end: the installed copy, the
// stand-in editor reached through the bridge, the stand-in turn service.
#include <gtest/gtest.h>

#include <functional>

#include "assistant_service_fixture.h"
#include "bridge_testing.h"
#include "native_auth/private_folder.h"
#include "result_checks.h"

namespace assistant_test {
namespace {

using assistant::SendMessage;
using assistant::UndoEdit;

// Gives each test an installed editor of version 1.4.0 and a running one of the same version under
// the same account. Tests then restart, replace or close the running editor while the installed
// copy stays as planted, which is how a version mismatch comes about.
class EditorTargetTest : public AssistantServiceTest {
protected:
    void SetUp() override {
        AssistantServiceTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so it has
        // to be asked for here before going on with a half-built fixture.
        if (HasFatalFailure() || IsSkipped()) return;
        if (!bridge_test::listener_owners_known) GTEST_SKIP() << bridge_test::no_listener_owner_reason;
        exe_ = per_user_exe(app("ravik"));
        plant_exe(exe_, std::string(app("ravik").display_name), "1.4.0");
        const auto folder = native_auth::private_folder_path();
        ASSERT_TRUE(folder);
        std::filesystem::create_directories(*folder);
        // The folder must exist with its owner-only access before the editor starts. The wrapper
        // stops SetUp when the helper fails, since an ASSERT inside a helper leaves just the
        // helper.
        ASSERT_NO_FATAL_FAILURE(bridge_test::make_owner_only(*folder));
        ASSERT_NO_FATAL_FAILURE(start_editor("1.4.0"));
    }

    void start_editor(const std::string& version) {
        // The running editor goes first. Without this the new one would start while the old one
        // was still alive, because emplace destroys the old value after start has returned.
        editor_.reset();
        bridge_test::StandInEditorOptions options;
        options.account_id = kAccount;
        options.executable = exe_;
        options.app_version = version;
        auto started = bridge_test::StandInEditor::start(options);
        ASSERT_TRUE(succeeded(started));
        editor_.emplace(std::move(*started));
    }

    std::filesystem::path exe_;
    std::optional<bridge_test::StandInEditor> editor_;
};

TEST_F(EditorTargetTest, ReadsTheDocumentRunsACommandAndUndoesIt) {
    editor_->fault(R"({"set":{"result":{"ok":true,"commandLabel":"ตัดคลิปแล้ว","undoAvailable":true,)"
                   R"("hasDocument":true}}})");
    // The first message uses two of these answers, the command call and the closing text. The undo
    // uses none, so the third is left for the message after it.
    ASSERT_NO_FATAL_FAILURE(script({
        R"({"calls":[{"name":"command_run","arguments":{"id":"clip.cut","params":{"at":12}}}]})",
        R"({"answer":"ตัดให้แล้ว"})", R"({"answer":"ต่อ"})"}));
    TestWorker worker(kAccount, seam());
    const Reply sent = worker.ask(SendMessage{"ตัดคลิปที่ 12"}, ChatTarget::VideoEditor);
    ASSERT_FALSE(sent.failed()) << sent.text();
    EXPECT_EQ(sent.text(), "ตัดให้แล้ว");
    EXPECT_TRUE(sent.finished().undo_available);
    const auto snapshots = sent.all<assistant::SnapshotEvent>();
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots[0].snapshot.title, "Demo project");
    EXPECT_EQ(snapshots[0].snapshot.app_version, "1.4.0");
    EXPECT_EQ(snapshots[0].snapshot.has_document, assistant::Tristate::Yes);
    EXPECT_EQ(snapshots[0].snapshot.target, ChatTarget::VideoEditor);
    const auto steps = sent.all<assistant::StepEvent>();
    ASSERT_EQ(steps.size(), 1u);
    // The step carries the label from the editor's reply, not the command id the service asked
    // for.
    EXPECT_EQ(steps[0].step.label, "ตัดคลิปแล้ว");

    auto seen = turns();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body["app"], "ravik");
    EXPECT_EQ(seen[0].body["version"], "1.4.0");
    EXPECT_EQ(seen[0].body["activeDocument"]["id"], "doc-1");
    EXPECT_EQ(seen[0].body["context"]["title"], "Demo project");
    // The execute reply's newer revision goes with the next turn.
    EXPECT_EQ(seen[1].body["activeDocument"]["revision"], "2");

    const Reply undone = worker.ask(UndoEdit{}, ChatTarget::VideoEditor);
    EXPECT_FALSE(undone.failed()) << undone.text();
    EXPECT_EQ(undone.text(), "เลิกทำการแก้ไขล่าสุดใน Ravik แล้ว");
    // The edit's undo is used up once it succeeds, so a second request is answered with
    // kNothingToUndoText.
    EXPECT_FALSE(undone.finished().undo_available);
    const auto lines = editor_->request_lines();
    ASSERT_FALSE(lines.empty());
    // An undo travels as an ordinary command_run with the id edit.undo. The search is on raw text,
    // so it also depends on the order of the JSON keys and on params being sent as an empty
    // object.
    EXPECT_NE(lines.back().find(R"("name":"command_run","arguments":{"id":"edit.undo","params":{}})"),
              std::string::npos)
        << lines.back();
    EXPECT_EQ(turns().size(), 2u);  // the service takes no part in an undo
    // Nothing left to undo.
    EXPECT_EQ(worker.ask(UndoEdit{}, ChatTarget::VideoEditor).text(), assistant::kNothingToUndoText);

    // The next turn tells the service of the undo in the last answer.
    worker.ask(SendMessage{"ต่อไป"}, ChatTarget::VideoEditor);
    seen = turns();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].conversation_id(), seen[0].conversation_id());
    // The note of the undo is joined to the earlier answer by a line break instead of being a
    // message of its own. Index 1 is that answer, after the user's first message.
    EXPECT_EQ(seen[2].body["messages"][1]["content"], "ตัดให้แล้ว\nผู้ใช้เลิกทำการแก้ไขล่าสุดใน Ravik แล้ว");
}

TEST_F(EditorTargetTest, ARestartedEditorStartsANewConversationAndAnotherVersionIsRefused) {
    ASSERT_NO_FATAL_FAILURE(script({R"({"answer":"หนึ่ง"})", R"({"answer":"สอง"})"}));
    TestWorker worker(kAccount, seam());
    ASSERT_EQ(worker.ask(SendMessage{"แรก"}, ChatTarget::VideoEditor).text(), "หนึ่ง");
    // The version stays and the editor's instance changes, which is enough to drop the history:
    // the second turn has a new conversation id and carries one message, the new one.
    editor_->restart("instance");
    ASSERT_EQ(worker.ask(SendMessage{"หลัง"}, ChatTarget::VideoEditor).text(), "สอง");
    const auto seen = turns();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].conversation_id(), seen[0].conversation_id());
    EXPECT_EQ(seen[1].messages(), 1u);

    // The installed copy is still 1.4.0, so a running 1.4.1 no longer matches it. The request is
    // refused without offering a retry.
    ASSERT_NO_FATAL_FAILURE(start_editor("1.4.1"));
    const Reply mismatch = worker.ask(SendMessage{"อีก"}, ChatTarget::VideoEditor);
    EXPECT_EQ(mismatch.text(), assistant::kEditorVersionMismatchText);
    EXPECT_FALSE(mismatch.finished().retry_available);

    editor_.reset();
    std::filesystem::remove_all(*native_auth::private_folder_path());
    const Reply gone = worker.ask(SendMessage{"อีก"}, ChatTarget::VideoEditor);
    EXPECT_EQ(gone.text(), assistant::peer_unavailable_text(ChatTarget::VideoEditor));
    // Both refusals came before the service was asked, so its count stays at the two turns that
    // were answered.
    EXPECT_EQ(turns().size(), 2u);
}

// Undo after an edit that reported it can be undone, with each way it fails.
TEST_F(EditorTargetTest, EachUndoFailureGivesItsTextAndChangesNothing) {
    const std::string edit_result = R"("result":{"ok":true,"undoAvailable":true,"hasDocument":true})";
    struct Case {
        const char* what;
        std::function<void(assistant::HubChatClient&)> change;
        std::string undo_fault;  // how the editor answers the undo
        std::string text;
    };
    // Cases with "{}" fail through what they change in the client, the others through the editor's
    // reply. Another version and another instance share one text. An error text from the editor is
    // shown as it came, and kUndoFailedText fills in when the reply has none.
    const Case cases[] = {
        {"no document", [](auto& c) { c.active_document.reset(); }, "{}", std::string(assistant::kUndoNoDocumentText)},
        {"another target", [](auto& c) { c.target = ChatTarget::ImageEditor; }, "{}",
         std::string(assistant::kNothingToUndoText)},
        {"the editor closes", [](auto&) {}, R"({"kind":"close"})", std::string(assistant::kUndoExchangeFailedText)},
        {"another version", [](auto&) {}, R"({"set":{"appVersion":"1.4.1"}})",
         std::string(assistant::kUndoPeerChangedText)},
        {"another instance", [](auto& c) { c.peer_instance = "instance-before"; }, "{}",
         std::string(assistant::kUndoPeerChangedText)},
        {"its own error", [](auto&) {}, R"({"set":{"result":{"ok":false,"error":"ไม่มีอะไรให้เลิกทำ"}}})",
         "ไม่มีอะไรให้เลิกทำ"},
        {"no error text", [](auto&) {}, R"({"set":{"result":{"ok":false}}})", std::string(assistant::kUndoFailedText)},
        {"no connection", [](auto& c) { c.peer.reset(); }, "{}", std::string(assistant::kEditorNotConnectedText)},
    };
    // One edit; each case undoes it on a copy of the conversation.
    editor_->fault("{\"set\":{" + edit_result + "}}");
    ASSERT_NO_FATAL_FAILURE(script({R"({"calls":[{"name":"command_run","arguments":{"id":"clip.cut","params":{}}}]})",
                                    R"({"answer":"ok"})"}));
    // The client is driven directly here, not through a worker, so that a case can change its
    // fields between the edit and the undo.
    assistant::HubChatClient edited = assistant::new_hub_chat_client(kAccount);
    ASSERT_TRUE(std::holds_alternative<assistant::Message>(run(edited, SendMessage{"cut"}, ChatTarget::VideoEditor)));
    // The cases need an edit that can be undone; without it they would end at nothing to undo
    // before reaching their own failure.
    ASSERT_TRUE(edited.undo_available);
    // A failed undo changes nothing, so the cases share the conversation;
    // what a case changed is put back, and the connection goes last.
    assistant::HubChatClient& client = edited;
    const auto target = client.target;
    const auto instance = client.peer_instance;
    const auto stored = client.active_document;
    for (const Case& c : cases) {
        // Put back before the change, so a case starts from the state after the edit and not from
        // what the previous case left.
        client.target = target;
        client.peer_instance = instance;
        client.active_document = stored;
        const auto history = client.history;
        c.change(client);
        // Taken after the change, because the case without a document must still have none
        // afterwards. Comparing with the stored one would fail there.
        const auto document = client.active_document;
        editor_->fault(c.undo_fault);
        const auto outcome = run(client, UndoEdit{}, ChatTarget::VideoEditor);
        EXPECT_TRUE(std::holds_alternative<assistant::Failure>(outcome)) << c.what;
        if (!(std::holds_alternative<assistant::Failure>(outcome))) continue;
        EXPECT_EQ(std::get<assistant::Failure>(outcome).text, c.text) << c.what;
        // A failed undo keeps the edit undoable, so the user can ask again, and it leaves no trace
        // in the history.
        EXPECT_TRUE(client.undo_available) << c.what;
        EXPECT_EQ(client.active_document, document) << c.what;
        EXPECT_EQ(client.history, history) << c.what;
        editor_->clear();
    }
}

}  // namespace
}  // namespace assistant_test
