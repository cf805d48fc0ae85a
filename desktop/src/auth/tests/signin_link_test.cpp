// Opening the approval page: which links pass the checks, and that the
// stand-in rundll32 receives exactly the parser's serialisation of a link
// that passed, or nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "auth/signin_link.h"
#include "result_checks.h"
#include "settings/settings.h"
#include "test_environment.h"
#include "test_system.h"
#include "tool_log.h"

namespace {

namespace fs = std::filesystem;
using auth::open_signin_link;

const std::string refused(auth::signin_link_refused_message);

class SigninLinkTest : public ::testing::Test {
protected:
    // What the stand-in recorded, once it has written a whole line.
    std::string recorded_line() const { return log_.with_lines(1); }
    bool nothing_recorded() const { return log_.nothing_recorded(); }

    // Must come before root_, which is bound to this object's folder: members are initialised in
    // the order of their declaration.
    dev::ToolLog log_{WINDOWS_TOOLS, "signin-link"};
    const fs::path& root_ = log_.folder();
};

std::string host() { return settings::signin_host(); }
// The authority goes in as it stands, unescaped, so a case can put user information or a port in
// front of or behind the host.
std::string approve(const std::string& authority) {
    return "https://" + authority + "/native-auth/approve?code=ABCD-EFGH";
}

struct LinkCase {
    const char* name;
    std::string link;
    std::optional<std::string> error;  // none: opened
    std::string opened;                // the serialisation the stand-in must receive
};

// Refused links must fail with the exact message, which tells a link that broke a rule from text
// that is no URL at all. Opened ones are compared with the parser's form of them: an empty user
// part and a tab vanish and a backslash becomes a slash, so all three arrive as the plain valid
// link.
TEST_F(SigninLinkTest, OpensOnlyTheApprovalPageAndPassesItsSerialisation) {
    const std::string valid = approve(host());
    const std::vector<LinkCase> cases{
        {"valid", valid, std::nullopt, valid},
        {"http", "http://" + host() + "/native-auth/approve?code=ABCD-EFGH", refused, {}},
        {"another host", approve("other.example"), refused, {}},
        {"another path", "https://" + host() + "/native-auth/approved?code=ABCD-EFGH", refused, {}},
        {"user name", approve("employee@" + host()), refused, {}},
        {"secret part only", approve(":secret@" + host()), refused, {}},
        {"empty user information", approve("@" + host()), std::nullopt, valid},
        {"fragment", valid + "#top", refused, {}},
        {"empty fragment", valid + "#", refused, {}},
        {"backslash for a slash", "https://" + host() + "\\native-auth/approve?code=ABCD-EFGH", std::nullopt, valid},
        {"tab inside the host", "https://" + host().insert(1, "\t") + "/native-auth/approve?code=ABCD-EFGH",
         std::nullopt, valid},
        {"not a URL", "native-auth/approve", std::string("Invalid URL"), {}},
        {"empty", "", std::string("Invalid URL"), {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the line of the case before, which would otherwise pass for this one's.
        log_.clear();
        const auto opened = open_signin_link(c.link);
        if (c.error) {
            EXPECT_FALSE(opened.ok());
            if (opened.ok()) continue;
            EXPECT_EQ(opened.error().message, *c.error);
            EXPECT_TRUE(nothing_recorded());
        } else {
            EXPECT_TRUE(succeeded(opened));
            if (!opened) continue;
            // The whole line is compared, newline included, so nothing may be added to the link.
            EXPECT_EQ(recorded_line(), c.opened + "\n");
        }
    }
}

// The host's own port passes, written out or, for https's 443, left out.
TEST_F(SigninLinkTest, TakesOnlyTheSigninHostsOwnPort) {
    // The setting is what the host is configured to be, the authority what the link claims. Both
    // change from case to case, so a port is tried against a host with and without one of its own.
    struct PortCase {
        const char* name;
        const char* setting;  // the sign-in host as the settings give it
        const char* authority;
        bool opened;
    };
    const PortCase cases[] = {
        {"default port written out", "signin.savol", "signin.savol:443", true},
        {"default port left out", "signin.savol", "signin.savol", true},
        {"another port than the default", "signin.savol", "signin.savol:8443", false},
        {"own port", "signin.savol:9443", "signin.savol:9443", true},
        {"own port left out", "signin.savol:9443", "signin.savol", false},
        {"443 beside an own port", "signin.savol:9443", "signin.savol:443", false},
        {"another port than its own", "signin.savol:9443", "signin.savol:8443", false},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the link is opened, so that the check runs against this case's host.
        platform_test::set_env("SAVOLI_SIGNIN_HOST", c.setting);
        log_.clear();
        const auto opened = open_signin_link(approve(c.authority));
        EXPECT_EQ(opened.ok(), c.opened);
        if (c.opened) {
            // Built from the setting and not from the link: signin.savol:443 must arrive as
            // signin.savol, because the parser leaves out https's default port.
            EXPECT_EQ(recorded_line(), approve(c.setting) + "\n");
        } else {
            EXPECT_TRUE(nothing_recorded());
        }
    }
    // The variable belongs to the whole process, so it is removed before other tests ask for the
    // host.
    platform_test::unset_env("SAVOLI_SIGNIN_HOST");
}

TEST_F(SigninLinkTest, NeedsAnAbsoluteWindowsFolderWithRundll32) {
    struct RootCase {
        const char* name;
        // Optional, to keep an unset variable apart from one set to an empty text; both must give
        // the same message.
        std::optional<std::string> system_root;  // none: unset
        std::string error;
    };
    const std::vector<RootCase> cases{
        {"unset", std::nullopt, std::string(auth::system_root_missing_message)},
        {"empty", std::string(), std::string(auth::system_root_missing_message)},
        {"not absolute", std::string("dev/windows-tools"), std::string(auth::system_root_invalid_message)},
        // Windows: the folder on the way is missing.
        {"missing", platform::path_to_utf8(root_ / "no-windows"),
         platform_test::missing_file_text(3)},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.system_root) {
            platform_test::set_env("SystemRoot", *c.system_root);
        } else {
            platform_test::unset_env("SystemRoot");
        }
        // The link itself is a valid one, so a failure can only come from the system folder.
        const auto opened = open_signin_link(approve(host()));
        EXPECT_FALSE(opened.ok());
        if (opened.ok()) continue;
        EXPECT_EQ(opened.error().message, c.error);
        // Also shows that a bad folder is not quietly replaced by another one from which the
        // program could start.
        EXPECT_TRUE(nothing_recorded());
    }
}

}  // namespace
