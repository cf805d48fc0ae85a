// The UI thread's side of the assistant worker: starting it on first use,
// handing it one request at a time without waiting, stopping the request in
// progress, and throwing the conversation away when the account changes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/assistant_panel.h"
#include "assistant/assistant_records.h"
#include "platform/channel.h"
#include "platform/result.h"

namespace assistant {

inline constexpr std::string_view kAssistantThreadName = "savoli-hub-deepseek";
inline constexpr std::size_t kAssistantStackBytes = std::size_t{2} << 20;
inline constexpr std::uint64_t kMaxLiveAssistantWorkers = 2;

inline constexpr std::string_view kBusyText = "DeepSeek กำลังทำงาน";
inline constexpr std::string_view kStoppingText = "กำลังหยุดคำขอก่อนหน้า รอสักครู่แล้วลองใหม่";
inline constexpr std::string_view kCannotStartText = "เริ่มผู้ช่วยไม่ได้ กรุณาลองใหม่";
inline constexpr std::string_view kPreparingText = "กำลังเตรียมบริบท…";
inline constexpr std::string_view kStopNoteEnglish = "Request stopped. Actions already completed remain in the editor.";
inline constexpr std::string_view kStopNoteThai = "หยุดคำขอแล้ว ขั้นตอนที่ทำสำเร็จไปแล้วคงอยู่ในแอป";

// Worker threads alive, one still being started included; never above 2.
std::atomic<std::uint64_t>& live_assistant_workers();

// Everything a worker thread receives, owned by the thread. Releasing it
// gives its place among the live workers back first, then closes its ends of
// both channels, so that the page sees the events end.
class AssistantWorkerStart {
public:
    AssistantWorkerStart(platform::Receiver<AssistantRequest> request_end, platform::Sender<AssistantEvent> event_end,
                         std::string account, RepaintRequest repaint_request, std::shared_ptr<CancelSlot> slot);
    ~AssistantWorkerStart();
    AssistantWorkerStart(AssistantWorkerStart&& other) noexcept;
    AssistantWorkerStart& operator=(AssistantWorkerStart&&) = delete;
    AssistantWorkerStart(const AssistantWorkerStart&) = delete;
    AssistantWorkerStart& operator=(const AssistantWorkerStart&) = delete;

    platform::Receiver<AssistantRequest> requests;
    platform::Sender<AssistantEvent> events;
    std::string account_id;
    RepaintRequest repaint;
    std::shared_ptr<CancelSlot> cancel_slot;

private:
    bool holds_place_ = true;
};

// How a worker comes to life: the thread body, and the start of a named
// detached thread with its stack (a test gives one that fails).
struct AssistantWorkerSeam {
    std::function<void(AssistantWorkerStart&)> body;
    std::function<platform::Status<>(std::string, std::size_t, std::function<void()>)> start_thread;
};

// Hands the request to the worker, starting one first when the panel has
// none. The refusal text on failure.
platform::Status<std::string> start_assistant_request(AssistantPanel& panel, RequestKind kind,
                                                      const RepaintRequest& repaint,
                                                      const AssistantWorkerSeam& seam);
// The same with the hub's worker: run_assistant_worker on its named thread.
platform::Status<std::string> start_assistant_request(AssistantPanel& panel, RequestKind kind,
                                                      const RepaintRequest& repaint);

// Stops the request in progress: its flags raised, its events ignored from
// now on, a note in the transcript. Nothing when none is in progress.
void stop_assistant_request(AssistantPanel& panel);

// Empties the panel unless `account_id` is the one the conversation belongs
// to; no account empties it every time.
void reset_assistant_for_account(AssistantPanel& panel, std::optional<std::string_view> account_id);

}  // namespace assistant
