// Saving and judging provenance records: one JSON file per app below the
// local data folder, saved after each install through the hub, and read back
// by the status refresh, which re-verifies the kept envelope as of the
// install time. Reading never fails loudly: a missing, damaged, foreign or
// unverifiable record only makes the app's provenance unknown.
#pragma once

#include <optional>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "packages/provenance_record.h"
#include "packages/release.h"
#include "platform/result.h"
#include "platform/wall_clock.h"

namespace packages {

// How far ahead of this machine's clock a record's time may lie.
inline constexpr std::uint64_t provenance_clock_allowance_secs = 300;

// Records `release` as the origin of the app's installed copy, replacing
// the previous record in one step. The caller reports only success or not.
platform::Status<> save_provenance_record(const AppDescriptor& descriptor, const VerifiedRelease& release,
                                          const platform::WallClock& clock = platform::SystemWallClock());

// The channel whose signed release the installed copy came from; none when
// no record exists or it describes another version. Any error means the
// same as none to the caller; its text is never shown.
platform::Result<std::optional<ReleaseChannel>> check_provenance(
    const AppDescriptor& descriptor, const InstalledApp& installed,
    const platform::WallClock& clock = platform::SystemWallClock());

}  // namespace packages
