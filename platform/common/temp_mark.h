// The in-use mark of a temporary folder, implemented once per operating
// system beside `remove_abandoned_temp_dirs`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {
struct TempName;
}

namespace platform::detail {

// The names of `name`'s form in `folder`, at most `max_abandoned_temp_dirs`,
// read as a stream so that a large folder costs no memory.
std::vector<std::string> names_of_form(const std::filesystem::path& folder, const TempName& name);

// Marks the new folder at `path` in use for as long as the returned handle is
// open. AlreadyExists when a sweep took or removed the folder before the mark
// held, so that the caller draws another name.
Result<File, FileError> mark_folder_in_use(const std::filesystem::path& path);

// Removes the folder at `path` with everything in it, then drops its mark
// (when `mark` is open), so that no sweep takes the folder while it goes.
// Failures are ignored, as by any owner that drops its folder.
void remove_marked_folder(const std::filesystem::path& path, File& mark);

}  // namespace platform::detail
