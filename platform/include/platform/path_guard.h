// Guards against links and other reparse points on a path inside the hub's
// own folders. The entry kinds come through `LinkProbe`, so that tests can
// present kinds a POSIX file system cannot hold.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// A symbolic link or junction is a name surrogate; anything else the system
// marks as a reparse point is `Other`. POSIX has only symbolic links.
enum class ReparseKind { None, NameSurrogate, Other };

class LinkProbe {
public:
    virtual ~LinkProbe() = default;
    // The entry's own attributes, a final link not followed.
    virtual Result<ReparseKind, FileError> own_kind(const std::filesystem::path& path) const = 0;
    // Whether the entry's status can be read when links are followed.
    virtual bool resolves(const std::filesystem::path& path) const = 0;
};

// The probe of the running system.
class SystemLinkProbe final : public LinkProbe {
public:
    Result<ReparseKind, FileError> own_kind(const std::filesystem::path& path) const override;
    bool resolves(const std::filesystem::path& path) const override;
};

inline constexpr std::string_view symbolic_links_refused_message =
    "Symbolic links are not allowed for managed applications";
inline constexpr std::string_view reparse_points_refused_message =
    "Reparse points are not allowed for managed applications";

// Fails when the path or any existing parent is a link or another reparse
// point. Missing parts are allowed, so a folder about to be created passes.
// Of an existing entry that is no link, a failure to read its own attributes
// returns the system's text.
Status<> reject_reparse_points(const std::filesystem::path& path, const LinkProbe& probe);
Status<> reject_reparse_points(const std::filesystem::path& path);

// The walk of the editor bridge's private folder: fails when the path or any
// parent is a reparse point of any kind, or when its own attributes cannot be
// read for any reason but its absence (the system's text). Missing entries
// are skipped.
Status<> reject_any_reparse_point(const std::filesystem::path& path, const LinkProbe& probe);
Status<> reject_any_reparse_point(const std::filesystem::path& path);

// The stricter walk of the sign-in folder: true when the path or any parent
// whose own attributes can be read is a reparse point of any kind, also one
// whose target is missing. Entries that cannot be examined are skipped.
bool has_reparse_point_up_to_root(const std::filesystem::path& path, const LinkProbe& probe);
bool has_reparse_point_up_to_root(const std::filesystem::path& path);

}  // namespace platform
