// The hub's description of itself when the conversation is about the hub,
// the checks its own commands apply to a tool call's parameters, and the
// identifiers the assistant makes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native_auth/editor_document.h"
#include "native_auth/free_json.h"
#include "packages/app_table.h"
#include "packages/installed_state.h"
#include "platform/json.h"
#include "platform/result.h"

namespace assistant {

inline constexpr std::string_view kHubContextTitle = "Savoli Desktop · ศูนย์รวมแอป";
inline constexpr std::string_view kHubContextScope = "app inventory and launch only; no editor document";
inline constexpr std::string_view kBadArgumentsText = "ข้อมูลคำสั่งไม่ถูกต้อง";
inline constexpr std::string_view kUndeclaredArgumentText = "คำสั่งมีข้อมูลที่ไม่อนุญาต";
inline constexpr std::string_view kAppNameNeededText = "ต้องระบุชื่อแอป";
inline constexpr std::string_view kAppIdOnlyText = "ระบุได้เฉพาะรหัสแอป Savoli";
inline constexpr std::string_view kAppIdNeededText = "ต้องระบุรหัสแอป";
inline constexpr std::string_view kUnknownAppText = "ไม่พบแอปนี้ใน Savoli";

// The Thai name of a category in the inventory.
std::string_view inventory_category_text(packages::AppCategory category);

// One object per row, in the rows' order.
native_auth::FreeJson hub_apps_inventory(std::span<const packages::AppSnapshot> rows);

// The context of every turn about the hub: its title and the inventory.
native_auth::Context hub_context(std::span<const packages::AppSnapshot> rows);

// The arguments object when every key is one of `allowed`.
platform::Result<const platform::json::Value*, std::string> check_tool_params(
    const native_auth::ToolCall& call, std::span<const std::string_view> allowed);

// The built-in row named by the one member "appId".
platform::Result<const packages::AppDescriptor*, std::string> read_tool_app_id(const platform::json::Value& params);

// The descriptions whose lower-cased id, or unchanged label, holds the
// filter (already lower-cased in ASCII); all of them for an empty filter.
std::vector<native_auth::FreeJson> filter_desktop_commands(std::span<const native_auth::FreeJson> commands,
                                                           std::string_view filter);

// prefix-<process id>-<Unix nanoseconds>-<counter>; the counter, shared by
// every id the process makes, starts at 1.
std::string make_unique_id(std::string_view prefix);

native_auth::ActiveDocument clone_active_document(const native_auth::ActiveDocument& document);

}  // namespace assistant
