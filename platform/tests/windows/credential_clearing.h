// Test support: emptying the Credential Manager of what tests store there.
// A Windows test program's cases share the user's one Credential Manager,
// where on Linux each test process has a Secret Service of its own; on a
// real PC that store holds the user's other credentials too, so only entries
// of the store's own form for the service given go.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace platform_test {

// Removes every generic credential named as the store names a credential of
// `service` (the target "<user>.<service>", the user name <user>), whatever
// its user; nothing else.
platform::Status<> remove_credentials_of(std::string_view service);

}  // namespace platform_test
