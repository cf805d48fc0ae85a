// The libsecret schema of a generic credential: the attributes "service" and
// "user". Linux only; the tests plant items with it too.
#pragma once

#include <libsecret/secret.h>

namespace platform::posix {

const SecretSchema& generic_credential_schema();

}  // namespace platform::posix
