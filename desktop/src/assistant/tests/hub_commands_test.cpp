/*
 * Runs the assistant's desktop tools through run_desktop_command and compares the exact compact
 * JSON or refusal text that comes back. Each call goes through the fixture's run, which adds the
 * app snapshot and the cancel flag that the tests change between calls. Apps are made installed by
 * planting an executable, so status and launch are tested against an installation, while the app
 * list is tested against the snapshot.
 */
#include "assistant/hub_commands.h"

#include <gtest/gtest.h>

#include "free_json_text.h"

#include <string>

#include "assistant/hub_context.h"
#include "packages/tests/launch_fixture.h"
#include "result_checks.h"

namespace assistant {
namespace {

using native_auth::FreeJson;

using native_auth_test::free_json;

class HubCommandsTest : public packages_test::LaunchFixture {
protected:
    platform::Result<FreeJson, std::string> run(std::string_view name, std::string_view arguments) {
        return run_desktop_command({"t/0", std::string(name), free_json(arguments)}, snapshot_, cancel_);
    }
    // Returns an empty string after a failure, so the caller's comparison also fails and the
    // missing value is never read.
    std::string ok(std::string_view name, std::string_view arguments) {
        auto result = run(name, arguments);
        EXPECT_TRUE(succeeded(result)) << name << " " << arguments;
        return result.ok() ? native_auth_test::compact_text(*result) : std::string();
    }

    // Starts empty. The app list and doc_inspect report these rows, so a test that checks them has
    // to fill it first.
    std::vector<packages::AppSnapshot> snapshot_;
    platform::CancelFlag cancel_;
};

// The expected texts have their members in alphabetical order, because whole compact strings are
// compared. A catalogue entry's params is itself a string, so the quotes inside it are escaped.
const std::string kList = R"({"enabled":true,"id":"hub.apps.list","label":"ดูรายการแอป Savoli","params":"{}"})";
const std::string kStatus =
    R"({"enabled":true,"id":"hub.apps.status","label":"ดูสถานะแอป","params":"{\"appId\":\"one of the compiled app IDs\"}"})";
const std::string kOpen =
    R"({"enabled":true,"id":"hub.openApp","label":"ส่งคำขอเปิดแอปที่ติดตั้งแล้ว","params":"{\"appId\":\"one of the compiled app IDs\"}; launch request only, not editor-ready or edit success"})";

TEST_F(HubCommandsTest, CommandListFiltersTheCatalogue) {
    struct Case {
        const char* arguments;
        std::string commands;
    };
    // "HUB.APPS" finds both hub.apps ids, so capitals in the filter do not matter for ids, and
    // "openapp" finds hub.openApp. "savoli" finds nothing although a label contains "Savoli",
    // because labels are searched with their capitals kept. A filter without matches is still a
    // success with an empty list.
    const Case cases[] = {
        {"{}", kList + "," + kStatus + "," + kOpen},
        {R"({"enabled_only":false})", kList + "," + kStatus + "," + kOpen},
        {R"({"enabled_only":true,"filter":"HUB.APPS"})", kList + "," + kStatus},
        {R"({"filter":"openapp"})", kOpen},
        {R"({"filter":"savoli"})", ""},
        {R"({"filter":"nothing at all"})", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ok("command_list", c.arguments), R"({"commands":[)" + c.commands + R"(],"ok":true})") << c.arguments;
}

TEST_F(HubCommandsTest, EachRefusalInItsOrder) {
    struct Case {
        const char* name;
        const char* arguments;
        std::string error;
    };
    // One text covers two situations: an id that is not a hub command, such as edit.undo, and
    // hub.apps.list with params other than an empty object. A null params counts as present, so it
    // gets this text and not the one for missing params.
    const std::string not_hub = "ผู้ช่วยในศูนย์รวมแอปทำคำสั่งนี้ไม่ได้ เลือก Ravik เพื่อทำงานกับเอกสารที่เปิดอยู่";
    // Tool names are matched with their capitals, so "Command_list" is unknown. For command_run
    // the id is checked before params: without an id the command is not found, even when params is
    // there. The app id is also matched exactly, which is why "Ravik" is refused where "ravik" is
    // known.
    const Case cases[] = {
        {"Command_list", "{}", "ไม่รองรับเครื่องมือนี้"},
        {"command_list", "[]", "ข้อมูลคำสั่งไม่ถูกต้อง"},
        {"command_list", R"({"filter":"x","x":1})", "คำสั่งมีข้อมูลที่ไม่อนุญาต"},
        {"command_list", R"({"filter":5})", "ตัวกรองต้องเป็นข้อความ"},
        {"command_list", R"({"enabled_only":"yes"})", "enabled_only ต้องเป็น boolean"},
        {"command_run", R"({"params":{}})", "ไม่พบคำสั่ง"},
        {"command_run", R"({"id":5,"params":{}})", "ไม่พบคำสั่ง"},
        {"command_run", R"({"id":"hub.apps.list"})", "ไม่พบข้อมูลคำสั่ง"},
        {"command_run", R"({"id":"hub.apps.list","params":{"a":1}})", not_hub},
        {"command_run", R"({"id":"hub.apps.list","params":null})", not_hub},
        {"command_run", R"({"id":"edit.undo","params":{}})", not_hub},
        {"command_run", R"({"id":"hub.apps.status","params":{"appId":"Ravik"}})", "ไม่พบแอปนี้ใน Savoli"},
        {"command_run", R"({"id":"hub.apps.status","params":{"appId":"ravik","x":1}})", "ระบุได้เฉพาะรหัสแอป Savoli"},
        {"command_run", R"({"id":"hub.apps.status","params":{"app":"ravik"}})", "ต้องระบุรหัสแอป"},
        {"command_run", R"({"id":"hub.apps.status","params":"ravik"})", "ต้องระบุชื่อแอป"},
        {"command_run", R"({"id":"hub.openApp","params":{"appId":"kelto"}})", "ยังไม่ได้ติดตั้ง Savoli Kelto"},
        {"doc_inspect", R"({"x":1})", "คำสั่งมีข้อมูลที่ไม่อนุญาต"},
    };
    for (const Case& c : cases) {
        auto result = run(c.name, c.arguments);
        EXPECT_FALSE(result.ok()) << c.name << " " << c.arguments;
        // A success has no error to read, so the text comparison is skipped once the failure is
        // recorded.
        if (result.ok()) continue;
        EXPECT_EQ(result.error(), c.error) << c.name << " " << c.arguments;
    }
}

TEST_F(HubCommandsTest, StatusAndInventoryAndInspection) {
    EXPECT_EQ(ok("command_run", R"({"id":"hub.apps.status","params":{"appId":"ravik"}})"),
              R"({"appId":"ravik","editorBridge":"requires a verified connected Ravik peer","installed":false,"ok":true,"version":null})");
    const auto& kelto = app("kelto");
    // snapshot_ is still empty at this point, yet the status below reports version 1.2.0. The
    // status command therefore looks at the installation itself and does not depend on the
    // snapshot.
    plant_recording_exe(kelto, "1.2.0");
    EXPECT_EQ(ok("command_run", R"({"id":"hub.apps.status","params":{"appId":"kelto"}})"),
              R"({"appId":"kelto","editorBridge":"unavailable; launch only","installed":true,"ok":true,"version":"1.2.0"})");

    snapshot_ = {{packages::InstalledApp{"1.2.0", "k.exe", false}, kelto}};
    // The expected rows come from hub_apps_inventory itself, so this test covers only how the two
    // commands wrap them. The text of the rows is pinned in the hub context tests.
    const std::string apps = native_auth_test::compact_text(hub_apps_inventory(snapshot_));
    EXPECT_EQ(ok("command_run", R"({"id":"hub.apps.list","params":{}})"), R"({"apps":)" + apps + R"(,"ok":true})");
    EXPECT_EQ(ok("doc_inspect", "{}"),
              R"({"activeDocument":null,"apps":)" + apps +
                  R"(,"editing":"Only a connected Ravik peer can edit its actual open document; other apps support launch only.","ok":true,"scope":"desktop"})");
}

TEST_F(HubCommandsTest, OpenAppStartsTheInstalledCopyAndSaysNoMore) {
    const auto& kelto = app("kelto");
    const auto exe = plant_recording_exe(kelto, "1.2.0");
    // The reply claims a launch request and nothing beyond it: edited and editorReady stay false
    // even though the start succeeds. That the program really ran is checked separately, from what
    // the planted executable recorded.
    EXPECT_EQ(ok("command_run", R"({"id":"hub.openApp","params":{"appId":"kelto"}})"),
              R"({"appId":"kelto","edited":false,"editorReady":false,"launchRequested":true,)"
              R"("message":"ส่งคำขอเปิดแอปให้ระบบแล้ว ยังไม่ได้ยืนยันว่าหน้าโปรแกรมพร้อมใช้งาน และไม่ได้แก้ไขเอกสาร","ok":true})");
    EXPECT_EQ(recorded_start(exe).size(), 1u);

    // A stopped request gets the launch's own refusal.
    cancel_.raise();
    // The app is still installed, so the raised flag is the only thing that differs from the
    // successful call above.
    auto stopped = run("command_run", R"({"id":"hub.openApp","params":{"appId":"kelto"}})");
    EXPECT_FALSE(stopped.ok());
}

}  // namespace
}  // namespace assistant
