// The hub's own command set for the assistant when the conversation is about
// the hub: its catalogue, the app list and status, and a launch request. It
// edits no document; its one action asks the system to start an app.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native_auth/editor_document.h"
#include "native_auth/free_json.h"
#include "packages/installed_state.h"
#include "platform/cancel.h"
#include "platform/result.h"

namespace assistant {

inline constexpr std::string_view kUnsupportedToolText = "ไม่รองรับเครื่องมือนี้";
inline constexpr std::string_view kFilterNotTextText = "ตัวกรองต้องเป็นข้อความ";
inline constexpr std::string_view kEnabledOnlyNotBooleanText = "enabled_only ต้องเป็น boolean";
inline constexpr std::string_view kNoCommandText = "ไม่พบคำสั่ง";
inline constexpr std::string_view kNoCommandParamsText = "ไม่พบข้อมูลคำสั่ง";
inline constexpr std::string_view kNotAHubCommandText =
    "ผู้ช่วยในศูนย์รวมแอปทำคำสั่งนี้ไม่ได้ เลือก Ravik เพื่อทำงานกับเอกสารที่เปิดอยู่";
inline constexpr std::string_view kNotInstalledPrefix = "ยังไม่ได้ติดตั้ง ";
inline constexpr std::string_view kLaunchRequestedText =
    "ส่งคำขอเปิดแอปให้ระบบแล้ว ยังไม่ได้ยืนยันว่าหน้าโปรแกรมพร้อมใช้งาน และไม่ได้แก้ไขเอกสาร";

// The three catalogue entries, in their fixed order.
std::vector<native_auth::FreeJson> desktop_command_catalogue();

// Runs one tool call of a hub-target turn: a result object, or the Thai
// text of why it failed (which never ends the request by itself).
platform::Result<native_auth::FreeJson, std::string> run_desktop_command(
    const native_auth::ToolCall& call, std::span<const packages::AppSnapshot> snapshot,
    const platform::CancelFlag& cancel);

}  // namespace assistant
