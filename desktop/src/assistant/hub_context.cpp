/*
 * Builds the JSON that describes the hub's apps to the assistant and holds the checks shared by
 * its tool calls. Each snapshot row becomes one object, the objects form the inventory array, and
 * the context wraps that array with its scope. The argument checks return pointers on success and
 * refusal text otherwise, so callers must test the result before following the pointer. Ids for
 * new items are put together from the process, the clock and one counter shared by the whole
 * process.
 */
#include "assistant/hub_context.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/ascii_text.h"
#include "platform/process.h"
#include "platform/wall_clock.h"

namespace assistant {

using platform::SecretBuffer;
using platform::json::Member;
using platform::json::Value;

namespace {

constexpr std::string_view kEditorBridgeText = "requires a verified same-account editor peer";
constexpr std::string_view kLaunchOnlyText = "unavailable; launch only";

Member member(std::string_view key, Value value) { return Member{SecretBuffer(key), std::move(value)}; }

bool is_bridge_editor(std::string_view id) {
    return id == packages::video_editor_id || id == "kelto" || id == "linto";
}

Value inventory_entry(const packages::AppSnapshot& row) {
    const auto& d = row.descriptor;
    std::vector<Member> members;
    members.push_back(member("id", Value::make_string(d.id)));
    members.push_back(member("name", Value::make_string(d.display_name)));
    members.push_back(member("description", Value::make_string(d.description)));
    members.push_back(member("category", Value::make_string(inventory_category_text(d.category))));
    members.push_back(member("installed", Value::make_bool(row.installed.has_value())));
    // The version is present as null when the app is not installed, so each entry has the same
    // members either way.
    members.push_back(member("version", row.installed ? Value::make_string(row.installed->version) : Value::make_null()));
    members.push_back(member("editorBridge", Value::make_string(is_bridge_editor(d.id) ? kEditorBridgeText : kLaunchOnlyText)));
    return Value::make_object(std::move(members));
}

// A missing member and one that is not a string both read as empty text, so a filter with any
// content cannot match them. The view refers to the object's own text and must not outlive it.
std::string_view string_member(const Value& object, std::string_view key) {
    const Value* value = object.find(key);
    if (value == nullptr) return {};
    return value->as_string().value_or(std::string_view{});
}

std::atomic<std::uint64_t>& id_counter() {
    // A function-local static is initialised once even if several threads arrive together, and the
    // atomic then gives each caller a different number.
    static std::atomic<std::uint64_t> next{1};
    return next;
}

}  // namespace

std::string_view inventory_category_text(packages::AppCategory category) {
    switch (category) {
        case packages::AppCategory::Pictures: return "ภาพถ่าย";
        case packages::AppCategory::VideoAndMotion: return "วิดีโอและโมชั่น";
        case packages::AppCategory::Sound: return "เสียง";
        case packages::AppCategory::Design: return "ออกแบบ";
        case packages::AppCategory::Documents: return "เอกสาร";
        case packages::AppCategory::ThreeDAndCad: return "สามมิติและ CAD";
        // All has no text of its own and falls through to the empty view below.
        case packages::AppCategory::All: break;
    }
    return {};
}

native_auth::FreeJson hub_apps_inventory(std::span<const packages::AppSnapshot> rows) {
    std::vector<Value> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) entries.push_back(inventory_entry(row));
    return native_auth::FreeJson(Value::make_array(std::move(entries)));
}

native_auth::Context hub_context(std::span<const packages::AppSnapshot> rows) {
    native_auth::Context context;
    context.title = std::string(kHubContextTitle);
    std::vector<Member> selection;
    selection.push_back(member("apps", platform::json::free_form_copy(hub_apps_inventory(rows).value())));
    selection.push_back(member("scope", Value::make_string(kHubContextScope)));
    context.selection = native_auth::FreeJson(Value::make_object(std::move(selection)));
    return context;
}

// Checks the names of the arguments, not their types or whether they are present; that is left to
// each command. With an empty allowed list only {} passes. The returned pointer refers into call,
// which must outlive its use.
platform::Result<const Value*, std::string> check_tool_params(const native_auth::ToolCall& call,
                                                              std::span<const std::string_view> allowed) {
    const Value& arguments = call.arguments.value();
    if (!arguments.is_object()) return platform::fail(std::string(kBadArgumentsText));
    for (const Member& m : arguments.members())
        if (std::find(allowed.begin(), allowed.end(), m.key.view()) == allowed.end())
            return platform::fail(std::string(kUndeclaredArgumentText));
    return &arguments;
}

platform::Result<const packages::AppDescriptor*, std::string> read_tool_app_id(const Value& params) {
    if (!params.is_object()) return platform::fail(std::string(kAppNameNeededText));
    // Both {} and an object with two members stop here, so index 0 below exists. One member under
    // another key, or an appId that is not a string, gets kAppIdNeededText instead, and a
    // well-formed id that is not in the suite gets kUnknownAppText.
    if (params.members().size() != 1) return platform::fail(std::string(kAppIdOnlyText));
    const Member& only = params.members()[0];
    const auto id = only.value.as_string();
    if (only.key.view() != "appId" || !id) return platform::fail(std::string(kAppIdNeededText));
    const packages::AppDescriptor* row = packages::find_suite_app(*id);
    if (row == nullptr) return platform::fail(std::string(kUnknownAppText));
    return row;
}

std::vector<native_auth::FreeJson> filter_desktop_commands(std::span<const native_auth::FreeJson> commands,
                                                           std::string_view filter) {
    std::vector<native_auth::FreeJson> kept;
    for (const auto& command : commands) {
        const Value& description = command.value();
        // The id is lowered but the filter is used as given, so callers pass it already in lower
        // case: "openapp" finds "hub.openApp", "openApp" does not. Matches keep the order of the
        // input.
        const bool keep = filter.empty() ||
                          platform::ascii_lower(string_member(description, "id")).find(filter) != std::string::npos ||
                          string_member(description, "label").find(filter) != std::string_view::npos;
        if (keep) kept.push_back(command);
    }
    return kept;
}

std::string make_unique_id(std::string_view prefix) {
    const std::uint64_t count = id_counter().fetch_add(1);
    // A clock that cannot be read counts as 0; the counter still keeps ids with the same prefix
    // apart within the process. For prefix "msg", process 42 and the first call, that gives
    // "msg-42-0-1".
    const std::uint64_t nanos = platform::system_unix_nanos().value_or(0);
    return std::string(prefix) + "-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(nanos) +
           "-" + std::to_string(count);
}

native_auth::ActiveDocument clone_active_document(const native_auth::ActiveDocument& document) {
    return native_auth::ActiveDocument{document.id, document.epoch, document.revision};
}

}  // namespace assistant
