// Test support: a credential stored the way another program would, past the
// store's own checks, so that a test can read back what the hub never writes.
#pragma once

#include <string>

#include "platform/credential_store.h"

namespace platform_test {

// False when the system itself refuses such a secret (Windows keeps generic
// credentials within their limit).
bool plant_credential(platform::CredentialName name, const std::string& secret);

}  // namespace platform_test
