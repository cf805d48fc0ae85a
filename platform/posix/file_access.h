// The descriptor inside a `File`, for the POSIX code that needs it (locks,
// files opened relative to a folder).
#pragma once

#include "platform/files.h"

namespace platform {

struct FileAccess {
    static int descriptor(const File& file) { return file.descriptor_; }
    static File adopt(int descriptor) { return File(descriptor); }
};

}  // namespace platform
