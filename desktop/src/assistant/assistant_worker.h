// The body of the "savoli-hub-deepseek" thread: it serves its page's
// requests one at a time until the page drops its end of the request
// channel, answering each with exactly one Finished event, also when a
// request fails by an exception.
#pragma once

#include "assistant/request_control.h"
#include "assistant/request_loop.h"

namespace assistant {

inline constexpr std::string_view kWorkerFaultText =
    "ผู้ช่วยหยุดทำงาน กรุณาตรวจงานในแอปแล้วส่งคำขอใหม่ งานและบัญชีของคุณยังอยู่";

// The monitor, the turn service and the tool calls as the hub has them.
RequestSeam real_request_seam();

void run_assistant_worker(AssistantWorkerStart& start, const RequestSeam& seam);
void run_assistant_worker(AssistantWorkerStart& start);

// Releases start values whose thread never ran: the place among the live
// workers first, then the channel ends, so the page sees its events end.
void drop_assistant_worker(AssistantWorkerStart start);

// run_assistant_worker on a named detached thread with its stack.
AssistantWorkerSeam real_worker_seam();

}  // namespace assistant
