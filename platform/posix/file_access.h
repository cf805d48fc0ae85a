// The descriptor inside a `File`, for the POSIX code that needs it (locks).
#pragma once

#include "platform/files.h"

namespace platform {

struct FileAccess {
    static int descriptor(const File& file) { return file.descriptor_; }
};

}  // namespace platform
