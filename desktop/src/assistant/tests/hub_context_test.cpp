/*
 * Checks the building blocks behind the hub assistant: the app inventory and the context that
 * wraps it, the checks on tool arguments and app ids, the command filter and the id generator.
 * Most tests feed small JSON values in and compare exact text, so wording and member order are
 * part of what is fixed. The argument checks are table-driven, with a null error marking the
 * inputs that must pass.
 */
#include "assistant/hub_context.h"

#include <gtest/gtest.h>

#include "free_json_text.h"

#include <string>
#include <vector>

#include "native_auth/turn_protocol.h"
#include "platform/process.h"
#include "result_checks.h"

namespace assistant {
namespace {

using native_auth::FreeJson;

using native_auth_test::free_json;

// Gives one installed and one missing app. The second row takes whichever app comes first in the
// suite list, so the expected text has to be built from its descriptor.
std::vector<packages::AppSnapshot> two_rows() {
    const auto& apps = packages::suite_apps();
    const auto ravik = *packages::find_suite_app("ravik");
    return {{packages::InstalledApp{"2.1.0", "C:/x/ravik.exe", false}, ravik}, {std::nullopt, apps[0]}};
}

TEST(HubContext, InventoryRowsInKeyOrderWithVersionOrNull) {
    const auto rows = two_rows();
    const auto& first = rows[1].descriptor;
    // Rows keep the order of the input, while members inside a row are alphabetical. The first
    // category is written out to pin its wording. The missing app shows installed false and
    // version null, and the executable path does not appear for either row.
    const std::string expected =
        std::string("[{\"category\":\"วิดีโอและโมชั่น\",\"description\":\"") + std::string(rows[0].descriptor.description) +
        "\",\"editorBridge\":\"requires a verified same-account editor peer\",\"id\":\"ravik\",\"installed\":true,"
        "\"name\":\"" + std::string(rows[0].descriptor.display_name) + "\",\"version\":\"2.1.0\"},"
        "{\"category\":\"" + std::string(inventory_category_text(first.category)) + "\",\"description\":\"" +
        std::string(first.description) + "\",\"editorBridge\":\"" +
        (first.id == "kelto" ? "requires a verified same-account editor peer" : "unavailable; launch only") +
        "\",\"id\":\"" + std::string(first.id) + "\",\"installed\":false,\"name\":\"" +
        std::string(first.display_name) + "\",\"version\":null}]";
    EXPECT_EQ(native_auth_test::compact_text(hub_apps_inventory(rows)), expected);

    // The selection holds the same rows under "apps", plus a scope saying that no document is
    // involved, so playhead and dirty stay unset.
    const auto context = hub_context(rows);
    EXPECT_EQ(context.title, std::string(kHubContextTitle));
    ASSERT_TRUE(context.selection);
    EXPECT_EQ(native_auth_test::compact_text(*context.selection),
              "{\"apps\":" + expected + ",\"scope\":\"app inventory and launch only; no editor document\"}");
    EXPECT_FALSE(context.playhead);
    EXPECT_FALSE(context.dirty);
}

TEST(HubContext, ToolParametersTakeOnlyTheAllowedKeys) {
    static constexpr std::string_view list_keys[] = {"filter", "enabled_only"};
    struct Case {
        const char* arguments;
        // An empty span allows no keys at all: "{}" still passes with it, and any member is
        // refused. The span does not own its keys, so the array has to outlive the table.
        std::span<const std::string_view> allowed;
        const char* error;  // nullptr: passes
    };
    const Case cases[] = {
        {"{}", list_keys, nullptr},
        {"{}", {}, nullptr},
        {R"({"filter":"x"})", list_keys, nullptr},
        {R"({"filter":"x","enabled_only":true})", list_keys, nullptr},
        {R"({"filter":"x","other":1})", list_keys, "คำสั่งมีข้อมูลที่ไม่อนุญาต"},
        {R"({"filter":"x"})", {}, "คำสั่งมีข้อมูลที่ไม่อนุญาต"},
        {"[]", list_keys, "ข้อมูลคำสั่งไม่ถูกต้อง"},
        {"null", list_keys, "ข้อมูลคำสั่งไม่ถูกต้อง"},
    };
    for (const Case& c : cases) {
        const native_auth::ToolCall call{"t/0", "command_list", free_json(c.arguments)};
        auto checked = check_tool_params(call, c.allowed);
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(checked)) << c.arguments;
        } else {
            EXPECT_FALSE(checked.ok()) << c.arguments;
            // EXPECT does not end the test, so this keeps error() from being read on a success.
            if (checked.ok()) continue;
            EXPECT_EQ(checked.error(), c.error) << c.arguments;
        }
    }
}

TEST(HubContext, AppIdIsTheOneMemberAndABuiltInId) {
    struct Case {
        const char* params;
        const char* error;  // nullptr: the row of "ravik"
    };
    // The cases show the order of the checks. A value that is not an object is refused first, then
    // any member count other than one, so "{}" and the object with an extra "x" share a text. A
    // single member must then be named appId and hold a string, and last the string must match a
    // known id exactly.
    const Case cases[] = {
        {R"({"appId":"ravik"})", nullptr},
        {"{}", "ระบุได้เฉพาะรหัสแอป Savoli"},
        {R"({"app":"ravik"})", "ต้องระบุรหัสแอป"},
        {R"({"appId":7})", "ต้องระบุรหัสแอป"},
        {R"({"appId":"Ravik"})", "ไม่พบแอปนี้ใน Savoli"},
        {R"({"appId":"ravik","x":1})", "ระบุได้เฉพาะรหัสแอป Savoli"},
        {R"(["ravik"])", "ต้องระบุชื่อแอป"},
        {R"("ravik")", "ต้องระบุชื่อแอป"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const FreeJson params = free_json(c.params);
        auto row = read_tool_app_id(params.value());
        if (c.error == nullptr) {
            EXPECT_TRUE(succeeded(row)) << c.params;
            if (!row) continue;
            EXPECT_EQ((*row)->id, "ravik");
        } else {
            EXPECT_FALSE(row.ok()) << c.params;
            if (row.ok()) continue;
            EXPECT_EQ(row.error(), c.error) << c.params;
        }
    }
}

TEST(HubContext, CommandFilterLowersIdsButNotLabels) {
    // The third command has a number as its id. It counts as an empty id and is not an error, so
    // only its label "open" can match.
    const std::vector<FreeJson> commands = {
        free_json(R"({"id":"hub.apps.list","label":"List Apps"})"),
        free_json(R"({"id":"hub.openApp","label":"Open an app"})"),
        free_json(R"({"id":5,"label":"open"})"),
    };
    const auto ids = [&](std::string_view filter) { return filter_desktop_commands(commands, filter).size(); };
    EXPECT_EQ(ids(""), 3u);
    EXPECT_EQ(ids("openapp"), 1u);  // the lower-cased id
    EXPECT_EQ(ids("list apps"), 0u);  // labels keep their capitals
    EXPECT_EQ(ids("List"), 1u);
    EXPECT_EQ(ids("open"), 2u);     // "hub.openApp" and the label "open"; a number id is empty
    // "app" is found in "hub.apps.list" and in the lowered "hub.openapp", and the matches keep the
    // catalogue's order.
    const auto kept = filter_desktop_commands(commands, "app");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], commands[0]);
    EXPECT_EQ(kept[1], commands[1]);
}

// The ids have to be made directly after one another, because the + 1 checks hold only if nothing
// else in the process takes a number in between.
TEST(HubContext, UniqueIdsShareOneCounter) {
    const std::string chat = make_unique_id("hub-chat");
    const std::string turn = make_unique_id("hub-turn");
    const std::string undo = make_unique_id("hub-undo");
    // The counter is whatever follows the last dash: "hub-chat-4242-17" gives 17.
    const auto counter_of = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    const std::string pid = std::to_string(platform::current_process_id());
    EXPECT_TRUE(chat.starts_with("hub-chat-" + pid + "-")) << chat;
    EXPECT_TRUE(turn.starts_with("hub-turn-" + pid + "-")) << turn;
    EXPECT_EQ(counter_of(turn), counter_of(chat) + 1);
    EXPECT_EQ(counter_of(undo), counter_of(turn) + 1);
    // Both prefixes with their dash are 9 characters long, so this compares process id and counter
    // alone. The ids differ even without their prefixes.
    EXPECT_NE(chat.substr(9), turn.substr(9));
    EXPECT_TRUE(native_auth::check_identifier_text(turn));
}

}  // namespace
}  // namespace assistant
