// The in-use mark of a temporary folder, implemented once per operating
// system beside `remove_abandoned_temp_dirs`.
#pragma once

#include <filesystem>

#include "platform/files.h"
#include "platform/result.h"

namespace platform::detail {

// Marks the new folder at `path` in use for as long as the returned handle is
// open. AlreadyExists when a sweep took or removed the folder before the mark
// held, so that the caller draws another name.
Result<File, FileError> mark_folder_in_use(const std::filesystem::path& path);

}  // namespace platform::detail
