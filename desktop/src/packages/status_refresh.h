// The body of one status refresh: a first pass over the sixteen apps for the
// installed copy and its provenance (the video-editing app first, so the
// catalog fills in where it matters most), then a second pass for the latest
// verified release on the channel. Each result is reported as soon as it
// exists; a report nobody takes any more ends the refresh. Blocking, for the
// refresh's own worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "packages/app_state.h"
#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "packages/release.h"
#include "platform/result.h"

namespace packages {

// What one refresh works from, copied from the application object when it starts.
struct RefreshInput {
    std::string account_id;
    std::uint64_t generation = 0;
    std::map<std::string, std::uint64_t> install_counts;  // absent: 0
    ReleaseChannel channel = ReleaseChannel::Stable;
    bool automatic = true;  // the stable release first, the employee-test one only where none is published
};

// First pass, one app.
struct ProvenanceFinding {
    std::string_view app_id;
    platform::Result<std::optional<InstalledApp>> installed;  // none: not installed
    ProvenanceStatus provenance = ProvenanceStatus::Unknown;
    std::uint64_t install_count = 0;  // the app's count in the input
};

// Second pass, one app.
struct ReleaseFinding {
    std::string_view app_id;
    platform::Result<VerifiedRelease> release;
};

// Where the findings go; each answers false once nobody takes them.
struct RefreshReports {
    std::function<bool(ProvenanceFinding)> provenance;
    std::function<bool(ReleaseFinding)> release;
};

// Success, or the Thai text of why no employee session is there.
using EmployeeSessionCheck = std::function<platform::Status<std::string>()>;

// The apps in the first pass's order: the video-editing app, then the
// others in catalog order.
std::array<const AppDescriptor*, suite_app_count> provenance_pass_order();

void run_status_refresh(const RefreshInput& input, const RefreshReports& reports,
                        const EmployeeSessionCheck& employee_session);

}  // namespace packages
