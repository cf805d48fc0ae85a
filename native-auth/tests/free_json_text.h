// Test support: free-form values from JSON text and back to compact text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "native_auth/free_json.h"
#include "result_checks.h"

namespace native_auth_test {

inline native_auth::FreeJson free_json(std::string_view text) {
    auto value = native_auth::parse_free_json(text, 1 << 20);
    EXPECT_TRUE(succeeded(value)) << text;
    return value.ok() ? std::move(value).value() : native_auth::FreeJson();
}

inline std::string compact_text(const native_auth::FreeJson& value) {
    platform::SecretBuffer out;
    native_auth::write_free_json(value, out);
    return std::string(out.view());
}

}  // namespace native_auth_test
