// Fuzzes the strict reader of request files, which other processes write: a
// text it reads must be one a submitter could have stored, so building the
// request again and reading that gives the same packet; and validation of
// whatever was read must not break.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "project_open/request.h"
#include "fuzz_require.h"

using fuzz::require;

namespace {

using project_open::RequestAction;
using project_open::SubmitAction;

// The submission that stores `action` on this system, if it has one.
std::optional<SubmitAction> submission_of(const RequestAction& action) {
    return std::visit(
        [](const auto& value) -> std::optional<SubmitAction> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, RequestAction::Focus>) {
                return SubmitAction{SubmitAction::Focus{}};
            } else if constexpr (std::is_same_v<T, RequestAction::Launch>) {
                return SubmitAction{SubmitAction::Launch{value.app_id}};
            } else if constexpr (std::is_same_v<T, RequestAction::UnixProject>) {
                const std::string bytes(value.bytes.begin(), value.bytes.end());
                return SubmitAction{SubmitAction::Project{std::filesystem::path(bytes)}};
            } else {
                return std::nullopt;  // the other system's variant is never built here
            }
        },
        action.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto packet = project_open::parse_request_text(text);
    if (!packet) return 0;
    require(packet->schema == 1, "only schema 1 is read");
    (void)project_open::validate_project_request(packet->action);

    const auto submission = submission_of(packet->action);
    if (!submission) return 0;
    const platform::SecretBuffer rebuilt = project_open::build_request_text(*submission);
    auto again = project_open::parse_request_text(rebuilt.view());
    require(again.ok(), "a built request reads back");
    require(*again == *packet, "a built request reads back as the packet it was built from");
    return 0;
}
