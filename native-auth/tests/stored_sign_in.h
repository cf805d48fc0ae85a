// A device sign-in done by hand against the stand-in auth service, leaving
// its tokens in the credential store as the hub's sign-in would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dev_services.h"
#include "native_auth/auth_client.h"
#include "native_auth/credential_storage.h"
#include "platform/base64.h"
#include "platform/json.h"
#include "platform/sha256.h"
#include "result_checks.h"

namespace native_auth_test {

// The string member `name` of a JSON object body, or empty.
inline std::string member_of(std::string_view body, std::string_view name) {
    auto parsed = platform::json::parse(body);
    if (!parsed) return {};
    const auto* member = parsed->find(name);
    if (member == nullptr || !member->as_string()) return {};
    return std::string(*member->as_string());
}

// Signs in as `account_id` (the stand-in's first account when empty).
// Use with ASSERT_NO_FATAL_FAILURE.
inline void sign_in_by_hand(dev::DevServices& services, std::string_view account_id = {}) {
    using namespace native_auth;
    AuthClient client = new_auth_client();
    const std::string verifier(43, 'v');
    platform::Sha256 hash;
    hash.update(verifier);
    const auto digest = hash.finish();
    const std::string challenge = platform::base64_encode(digest, platform::Base64Variant::UrlSafeUnpadded);

    platform::json::SortedObject start;
    start.add("client_id", kClientId).add("code_challenge", challenge).add("code_challenge_method", "S256")
        .add("device_name", "Savoli Desktop");
    auto started = call_auth_service(client.agent, std::move(*build_auth_request(AuthEndpoint::Start, start)));
    ASSERT_TRUE(succeeded(started));
    ASSERT_EQ(started->status, 200);
    const std::string device_code = member_of(started->body.view(), "device_code");
    ASSERT_TRUE(succeeded(services.approve(member_of(started->body.view(), "user_code"), account_id)));

    platform::json::SortedObject grant;
    grant.add("grant_type", "device_code").add("device_code", device_code).add("code_verifier", verifier);
    auto tokens = call_auth_service(client.agent, std::move(*build_auth_request(AuthEndpoint::Token, grant)));
    ASSERT_TRUE(succeeded(tokens));
    ASSERT_EQ(tokens->status, 200);
    ASSERT_TRUE(succeeded(store_credentials(Credentials{SecretText(member_of(tokens->body.view(), "access_token")),
                                              SecretText(member_of(tokens->body.view(), "refresh_token"))})));
}

// Whether the credential entry is in the credential store.
inline bool credentials_stored() {
    auto loaded = native_auth::load_credentials();
    return loaded && loaded->has_value();
}

}  // namespace native_auth_test
