// One turn of the assistant protocol carried to the assistant service and
// back on the assistant's scoped client: checked and serialized on the way
// out, capped, read and checked on the way in.
#pragma once

#include <cstddef>

#include "native_auth/auth_error.h"
#include "native_auth/scoped_client.h"
#include "native_auth/turn_protocol.h"
#include "platform/result.h"

namespace native_auth {

// An error answer's body may not be longer.
inline constexpr std::size_t kMaxTurnErrorBodyBytes = 16'384;

// Blocks until the service answers or the turn's time-out runs out. A
// request that fails its check, or a client of the cloud service, sends
// nothing and gives InvalidRequest; an unusable answer gives InvalidResponse;
// the scoped client's own failures come back unchanged.
platform::Result<TurnReply, AuthError> call_assistant_turn(ScopedClient& client, const TurnRequest& request);

}  // namespace native_auth
