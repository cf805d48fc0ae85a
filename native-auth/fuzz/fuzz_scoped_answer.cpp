// Fuzzes the reading and acceptance of a scoped session answer, which comes
// from the network: whatever is accepted must hold a capability of the
// service's form for the expected account, a root only where the service has
// one, and a reuse time within the five-minute cap.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "native_auth/scoped_client.h"
#include "fuzz_require.h"

using fuzz::require;

namespace {

using native_auth::ScopedService;

constexpr std::string_view kAccountId = "emp-0001";
constexpr std::uint64_t kNowMs = 1'800'000'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)native_auth::read_scoped_answer(body);

    const platform::MonotonicInstant now{};
    for (ScopedService service : {ScopedService::Cloud, ScopedService::Assistant}) {
        auto accepted = native_auth::accept_scoped_answer(service, body, kAccountId, kNowMs, now);
        if (!accepted) continue;
        require(native_auth::is_capability_form(service, accepted->token.view()), "the token has the service's form");
        require(accepted->account.id == kAccountId, "the account is the expected one");
        require(accepted->root.has_value() == (service == ScopedService::Cloud), "a root only for the cloud");
        require(accepted->reuse_until > now && accepted->reuse_until <= now + std::chrono::minutes(5),
                "reuse ends within five minutes");
    }
    return 0;
}
