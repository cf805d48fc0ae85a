/*
 * Fills the seams, structs of callables, with the real session monitor, turn call, tool runner and
 * thread starter. The short overloads only add these to the full ones, where a caller can pass
 * other callables.
 */
#include "assistant/assistant_worker.h"

#include <utility>

#include "native_auth/turn_call.h"
#include "platform/thread.h"

namespace assistant {

RequestSeam real_request_seam() {
    RequestSeam seam;
    seam.start_monitor = [] { return native_auth::start_session_monitor(); };
    seam.call_turn = native_auth::call_assistant_turn;
    // Forwarding keeps each argument's value category, so what the loop passes as an rvalue can
    // still be moved from.
    seam.run_tools = [](auto&&... arguments) { return run_tool_calls(std::forward<decltype(arguments)>(arguments)...); };
    return seam;
}

void run_assistant_worker(AssistantWorkerStart& start) { run_assistant_worker(start, real_request_seam()); }

AssistantWorkerSeam real_worker_seam() {
    AssistantWorkerSeam seam;
    seam.body = [](AssistantWorkerStart& start) { run_assistant_worker(start); };
    seam.start_thread = platform::start_detached_named_thread;
    return seam;
}

platform::Status<std::string> start_assistant_request(AssistantPanel& panel, RequestKind kind,
                                                      const RepaintRequest& repaint) {
    return start_assistant_request(panel, std::move(kind), repaint, real_worker_seam());
}

}  // namespace assistant
