/*
 * Checks a sign-in link against the expected approval page, then hands it to the system's URL
 * handler in a separate process. Callers with an unchecked string start at open_signin_link, which
 * parses and tests it before passing the parsed form on to open_checked_link.
 */
#include "auth/signin_link.h"

#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/url.h"
#include "settings/settings.h"

namespace auth {

namespace {

bool is_approval_page(const platform::Url& url) {
    return url.scheme() == "https" && !url.host().empty() && url.host_port() == settings::signin_host() &&
           url.path() == approve_path && url.username().empty() &&
           url.password().empty() && !url.fragment().has_value();
}

}  // namespace

platform::Status<> open_signin_link(std::string_view link) {
    auto url = platform::Url::parse(link);
    if (!url) return url.failure();
    if (!is_approval_page(*url)) return platform::fail(signin_link_refused_message);
    return open_checked_link(*url);
}

platform::Status<> open_checked_link(const platform::Url& url) {
    const auto root = platform::system_root();
    if (!root) return platform::fail(system_root_missing_message);
    // A relative root would make the program that starts depend on the current directory, so it is
    // refused before the path is built.
    if (!platform::is_absolute_path(*root)) return platform::fail(system_root_invalid_message);
    return platform::start_detached(
        {.program = *root / "System32" / "rundll32.exe", .arguments = {"url.dll,FileProtocolHandler", url.serialize()},
         .environment = {}});
}

}  // namespace auth
