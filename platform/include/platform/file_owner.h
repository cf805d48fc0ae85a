// Who owns an open file, judged by the open handle itself, so that a name
// swapped after the open cannot change the answer.
#pragma once

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// Whether the file belongs to the user the process runs as: here the
// descriptor's owner against the effective user id; on Windows the handle's
// owner SID against the user of the process token.
Result<bool, FileError> owned_by_current_user(const File& file);

}  // namespace platform
