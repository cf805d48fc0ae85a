// Opening the approval page of a device sign-in in the default browser,
// through rundll32 under the Windows folder.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "platform/url.h"

namespace auth {

inline constexpr std::string_view signin_link_refused_message = "ไม่สามารถเปิดลิงก์เข้าสู่ระบบนี้ได้";
inline constexpr std::string_view system_root_missing_message = "Windows system directory unavailable";
inline constexpr std::string_view system_root_invalid_message = "Invalid Windows system directory";
inline constexpr std::string_view approve_path = "/native-auth/approve";

// Checks that `link` is the sign-in host's approval page (https on its port, no
// user information or fragment) and starts rundll32 with the parser's own
// serialisation of it, so that what was checked is what is opened. Returns
// at once; the error is a text for the notice.
platform::Status<> open_signin_link(std::string_view link);

// Starts rundll32 from the Windows folder with the parser's serialisation of
// a link the caller has already checked.
platform::Status<> open_checked_link(const platform::Url& url);

}  // namespace auth
