// Plants an item through libsecret itself, with the schema the store uses.
#include "credential_planting.h"

#include <libsecret/secret.h>

#include "generic_credential_schema.h"

namespace platform_test {

bool plant_credential(platform::CredentialName name, const std::string& secret) {
    // Copied into strings so that c_str() hands libsecret text that ends in a null.
    const std::string service(name.service);
    const std::string user(name.user);
    GError* error = nullptr;
    // The attributes are name and value pairs, and the last nullptr ends them: without it the call
    // would read past its arguments.
    const gboolean stored = secret_password_store_sync(&platform::posix::generic_credential_schema(),
                                                       SECRET_COLLECTION_DEFAULT, "planted", secret.c_str(),
                                                       nullptr, &error, "service", service.c_str(), "user",
                                                       user.c_str(), nullptr);
    // libsecret sets the error only on failure, and the caller then owns it.
    if (error != nullptr) g_error_free(error);
    return stored;
}

}  // namespace platform_test
