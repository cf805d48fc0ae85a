// What the application object keeps per suite app: one record per table
// row, in catalog order, touched only on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packages/app_table.h"
#include "packages/installed_app.h"
#include "packages/release.h"

namespace packages {

// Where the installed copy came from.
enum class ProvenanceStatus : std::uint8_t {
    VerifiedStable = 0,
    VerifiedEmployeeTest = 1,
    Unknown = 2,
};

struct AppState {
    std::optional<InstalledApp> installed;     // none: not installed
    std::optional<VerifiedRelease> release;    // the latest verified release of the channel
    std::optional<std::string> release_error;  // why the release check or the detection failed
    AppDescriptor descriptor;
    ProvenanceStatus provenance = ProvenanceStatus::Unknown;
};

// One fresh record per row of the built-in table, in table order.
inline std::vector<AppState> initial_app_states() {
    std::vector<AppState> states;
    states.reserve(suite_app_count);
    for (const AppDescriptor& row : suite_apps()) states.push_back(AppState{{}, {}, {}, row, ProvenanceStatus::Unknown});
    return states;
}

}  // namespace packages
