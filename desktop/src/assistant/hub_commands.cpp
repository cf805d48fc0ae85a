/*
 * Answers the assistant's tool calls about the hub by checking the tool name and argument keys,
 * then handing over to one function per tool. Listing commands filters a fixed catalogue, while
 * running one picks a branch by the command's id. The app inventory comes from the snapshot the
 * caller passes in, but status and launch detect the installed copy again at the time of the call.
 * Every failure travels back as text through the result type, and every success is a JSON object
 * with "ok" set to true.
 */
#include "assistant/hub_commands.h"

#include <array>

#include "assistant/hub_context.h"
#include "packages/app_launch.h"
#include "platform/ascii_text.h"

namespace assistant {

using native_auth::FreeJson;
using platform::SecretBuffer;
using platform::json::Member;
using platform::json::Value;

namespace {

constexpr std::string_view kAppIdParams = R"({"appId":"one of the compiled app IDs"})";
constexpr std::string_view kStatusBridgeText = "requires a verified connected Ravik peer";
constexpr std::string_view kLaunchOnlyText = "unavailable; launch only";
constexpr std::string_view kEditingText =
    "Only a connected Ravik peer can edit its actual open document; other apps support launch only.";
constexpr std::array<std::string_view, 2> kListKeys = {"filter", "enabled_only"};
constexpr std::array<std::string_view, 2> kRunKeys = {"id", "params"};

using CommandResult = platform::Result<FreeJson, std::string>;

CommandResult refuse(std::string_view text) { return platform::fail(std::string(text)); }

Member member(std::string_view key, Value value) { return Member{SecretBuffer(key), std::move(value)}; }

// Free-form, so written with its members in key order.
FreeJson object_of(std::vector<Member> members) { return FreeJson(Value::make_object(std::move(members))); }

// The params member is a string that describes the expected parameters in words, not a JSON
// object, which is why text such as "; launch request only" can be appended to it.
FreeJson command_entry(std::string_view id, std::string_view label, std::string params) {
    std::vector<Member> members;
    members.push_back(member("enabled", Value::make_bool(true)));
    members.push_back(member("id", Value::make_string(id)));
    members.push_back(member("label", Value::make_string(label)));
    members.push_back(member("params", Value::make_string(params)));
    return object_of(std::move(members));
}

Value inventory(std::span<const packages::AppSnapshot> snapshot) {
    // The inventory is a temporary that lives only until the end of this statement, so its value
    // is copied out before it goes.
    return platform::json::free_form_copy(hub_apps_inventory(snapshot).value());
}

CommandResult command_list(const Value& arguments) {
    std::string filter;
    if (const Value* given = arguments.find("filter")) {
        const auto text = given->as_string();
        if (!text) return refuse(kFilterNotTextText);
        // Lowered here because filter_desktop_commands lowers the command ids but not the filter:
        // "OPENAPP" becomes "openapp" and then matches "hub.openapp". Without a filter argument
        // the string stays empty, which keeps every command.
        filter = platform::ascii_lower(*text);
    }
    // Only the type is checked. Every catalogue entry has enabled set to true, so true and false
    // lead to the same list.
    if (const Value* enabled_only = arguments.find("enabled_only"); enabled_only && !enabled_only->is_bool())
        return refuse(kEnabledOnlyNotBooleanText);
    const auto catalogue = desktop_command_catalogue();
    std::vector<Value> kept;
    for (const FreeJson& entry : filter_desktop_commands(catalogue, filter))
        kept.push_back(platform::json::free_form_copy(entry.value()));
    std::vector<Member> members;
    members.push_back(member("commands", Value::make_array(std::move(kept))));
    members.push_back(member("ok", Value::make_bool(true)));
    return object_of(std::move(members));
}

CommandResult apps_status(const Value& params) {
    auto row = read_tool_app_id(params);
    if (!row) return row.failure();
    auto installed = packages::detect_installed_app(**row);
    // A failed detection is refused, while an app that is merely absent is a normal answer:
    // installed is false, version is null and ok is still true.
    if (!installed) return refuse(installed.error().message);
    const auto& copy = *installed;
    std::vector<Member> members;
    members.push_back(member("appId", Value::make_string((*row)->id)));
    const bool bridge = (*row)->id == packages::video_editor_id;
    members.push_back(member("editorBridge", Value::make_string(bridge ? kStatusBridgeText : kLaunchOnlyText)));
    members.push_back(member("installed", Value::make_bool(copy.has_value())));
    members.push_back(member("ok", Value::make_bool(true)));
    members.push_back(member("version", copy ? Value::make_string(copy->version) : Value::make_null()));
    return object_of(std::move(members));
}

CommandResult open_app(const Value& params, const platform::CancelFlag& cancel) {
    auto row = read_tool_app_id(params);
    if (!row) return row.failure();
    const packages::AppDescriptor& descriptor = **row;
    // Detection runs afresh instead of reading the snapshot, so the copy handed to the launch is
    // the one found now. The result holds an optional: the first test catches a failed detection,
    // the second an app that is not installed, and only then is the doubly dereferenced copy
    // valid.
    auto installed = packages::detect_installed_app(descriptor);
    if (!installed) return refuse(installed.error().message);
    if (!*installed) return refuse(std::string(kNotInstalledPrefix) + std::string(descriptor.display_name));
    if (auto launched = packages::launch_installed_app(descriptor, **installed, cancel); !launched)
        return refuse(launched.error().message);
    std::vector<Member> members;
    members.push_back(member("appId", Value::make_string(descriptor.id)));
    // These two stay false even after a successful launch, because this function only asks for the
    // start; it neither waits for the app's window nor touches a document.
    members.push_back(member("edited", Value::make_bool(false)));
    members.push_back(member("editorReady", Value::make_bool(false)));
    members.push_back(member("launchRequested", Value::make_bool(true)));
    members.push_back(member("message", Value::make_string(kLaunchRequestedText)));
    members.push_back(member("ok", Value::make_bool(true)));
    return object_of(std::move(members));
}

// Checks id first, then the presence of params, then which command it is. A call without params is
// therefore refused with kNoCommandParamsText even when its id is unknown. Ids are compared
// exactly, including case, and must stay the same as those in desktop_command_catalogue, or a
// listed command could not be run.
CommandResult command_run(const Value& arguments, std::span<const packages::AppSnapshot> snapshot,
                          const platform::CancelFlag& cancel) {
    const Value* id_value = arguments.find("id");
    const auto id = id_value ? id_value->as_string() : std::nullopt;
    if (!id) return refuse(kNoCommandText);
    const Value* params = arguments.find("params");
    if (params == nullptr) return refuse(kNoCommandParamsText);
    if (*id == "hub.apps.list") {
        // The list command takes no parameters but still needs the empty object:
        // {"id":"hub.apps.list","params":{}} passes, while any member inside params is refused.
        if (!params->is_object() || !params->members().empty()) return refuse(kNotAHubCommandText);
        std::vector<Member> members;
        members.push_back(member("apps", inventory(snapshot)));
        members.push_back(member("ok", Value::make_bool(true)));
        return object_of(std::move(members));
    }
    if (*id == "hub.apps.status") return apps_status(*params);
    if (*id == "hub.openApp") return open_app(*params, cancel);
    return refuse(kNotAHubCommandText);
}

CommandResult doc_inspect(std::span<const packages::AppSnapshot> snapshot) {
    std::vector<Member> members;
    // No hub turn has a document of its own, so this is a fixed null; the scope and editing text
    // are fixed too, and only apps varies with the snapshot.
    members.push_back(member("activeDocument", Value::make_null()));
    members.push_back(member("apps", inventory(snapshot)));
    members.push_back(member("editing", Value::make_string(kEditingText)));
    members.push_back(member("ok", Value::make_bool(true)));
    members.push_back(member("scope", Value::make_string("desktop")));
    return object_of(std::move(members));
}

}  // namespace

std::vector<FreeJson> desktop_command_catalogue() {
    std::vector<FreeJson> catalogue;
    catalogue.push_back(command_entry("hub.apps.list", "ดูรายการแอป Savoli", "{}"));
    catalogue.push_back(command_entry("hub.apps.status", "ดูสถานะแอป", std::string(kAppIdParams)));
    catalogue.push_back(command_entry("hub.openApp", "ส่งคำขอเปิดแอปที่ติดตั้งแล้ว",
                                      std::string(kAppIdParams) +
                                          "; launch request only, not editor-ready or edit success"));
    return catalogue;
}

CommandResult run_desktop_command(const native_auth::ToolCall& call, std::span<const packages::AppSnapshot> snapshot,
                                  const platform::CancelFlag& cancel) {
    // Stays empty for doc_inspect, so check_tool_params then refuses any argument at all. An
    // unknown tool name is refused before its arguments are looked at.
    std::span<const std::string_view> allowed;
    if (call.name == "command_list") {
        allowed = kListKeys;
    } else if (call.name == "command_run") {
        allowed = kRunKeys;
    } else if (call.name != "doc_inspect") {
        return refuse(kUnsupportedToolText);
    }
    // On success this points into call.arguments, so the functions below read the call's own JSON
    // without a copy.
    auto arguments = check_tool_params(call, allowed);
    if (!arguments) return arguments.failure();
    if (call.name == "command_list") return command_list(**arguments);
    if (call.name == "command_run") return command_run(**arguments, snapshot, cancel);
    return doc_inspect(snapshot);
}

}  // namespace assistant
