/*
 * Checks the path of an open request from text to file: the extension rule, the exact text a
 * submitter writes, the reader that turns text back into an action, and the validation that turns
 * an action into something to open. The text tests work on literals alone, while the validation
 * tests plant real files in a scratch folder because their outcome depends on what is on disk. The
 * last test chains building, parsing and validating, so one path has to survive all three.
 * Refusals are compared by their whole message.
 */
#include "project_open/request.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "bounded_run.h"
#include "result_checks.h"
#include "platform/native_path.h"
#include "scratch.h"
#include "test_system.h"

namespace {

namespace fs = std::filesystem;
using project_open::OpenRequest;
using project_open::RequestAction;
using project_open::SubmitAction;

// Expected from the bare extension check and from full validation alike, so both must refuse with
// the same text.
constexpr const char* extension_refused = "รองรับการเปิดโปรเจกต์ Savoli Ravik (.rkproj) เท่านั้น";
// Despite its name, this is the answer for something that exists but is no regular file: a folder,
// a FIFO or a link to a device. A path that leads nowhere gets missing_text instead.
constexpr const char* project_missing = "ไฟล์โปรเจกต์ไม่มีอยู่หรือเป็นโฟลเดอร์";

// A trailing slash or "/." is dropped before the last component is judged, but "/.." is not. Case
// is ignored, and something must stand before the extension: "..rkproj" passes with "." as its
// stem, while ".rkproj" is all name and no extension.
TEST(ProjectExtensionTest, LastComponentMustEndInRkproj) {
    struct Case {
        const char* path;
        bool accepted;
    };
    // The near misses each break one part of the rule. The row with \xc3\xb6 has an accented
    // letter in place of the plain "o", so case folding must not reach beyond ASCII, and in
    // "/w.rkproj/a" the right ending sits on the parent folder.
    const Case cases[] = {
        {"a.rkproj", true},          {"/w/sub/a.RkProj", true},   {"a.RKPROJ", true},
        {"/w/a.rkproj/", true},      {"/w/a.rkproj/.", true},     {"..rkproj", true},
        {"a.b.rkproj", true},        {".rkproj", false},          {"/w/.rkproj", false},
        {"a.rkproj.", false},        {"a.rkprojx", false},        {"a.rkproj.bak", false},
        {"a", false},                {"", false},                 {"/", false},
        {"/w/a.rkproj/..", false},   {"..", false},               {"a.rkpro", false},
        {"a.rkpr\xc3\xb6j", false},  {"/w.rkproj/a", false},
    };
    for (const Case& c : cases) {
        auto checked = project_open::check_project_extension(c.path);
        EXPECT_EQ(checked.ok(), c.accepted) << c.path;
        if (!checked) {
            EXPECT_EQ(checked.error().message, extension_refused) << c.path;
        }
    }
}

std::string text_of(const SubmitAction& action) {
    // The view points into the temporary returned by build_request_text, so the bytes are copied
    // before that temporary ends with the statement.
    return std::string(project_open::build_request_text(action).view());
}

TEST(RequestTextTest, ExactBytes) {
    EXPECT_EQ(text_of({SubmitAction::Focus{}}), R"({"schema":1,"action":"Focus"})");
    EXPECT_EQ(text_of({SubmitAction::Launch{"ravik"}}), R"({"schema":1,"action":{"Launch":"ravik"}})");
    // Minimal escapes, lower-case hexadecimal, other bytes as they are.
    EXPECT_EQ(text_of({SubmitAction::Launch{"a\"\\\b\t\n\f\r\x01\x1f\x7f\xe0\xb8\x81"}}),
              "{\"schema\":1,\"action\":{\"Launch\":\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xe0\xb8\x81\"}}");
    // This is no template, so both branches must compile on every system even though just one of
    // them runs.
    if constexpr (platform_test::windows_build) {
        // A Windows path travels as its UTF-16 code units, a lone surrogate too.
        EXPECT_EQ(text_of({SubmitAction::Project{L"C:\\a.rkproj"}}),
                  R"({"schema":1,"action":{"WindowsProject":[67,58,92,97,46,114,107,112,114,111,106]}})");
        // 0xD800 is half of a surrogate pair standing alone and 0xFFFF is the largest unit.
        // Neither is changed or replaced: they come out as 55296 and 65535.
        const wchar_t units[] = {L'C', L':', L'\\', wchar_t(0x0E01), wchar_t(0xD800), wchar_t(0xFFFF)};
        EXPECT_EQ(text_of({SubmitAction::Project{std::wstring(units, std::size(units))}}),
                  R"({"schema":1,"action":{"WindowsProject":[67,58,92,3585,55296,65535]}})");
        // Building does not judge the path. An empty one becomes an empty array here and is
        // refused later, by validation.
        EXPECT_EQ(text_of({SubmitAction::Project{""}}), R"({"schema":1,"action":{"WindowsProject":[]}})");
    } else {
        // A POSIX path travels as its bytes, also those that are not UTF-8.
        EXPECT_EQ(text_of({SubmitAction::Project{"/t/a.rkproj"}}),
                  R"({"schema":1,"action":{"UnixProject":[47,116,47,97,46,114,107,112,114,111,106]}})");
        // Byte 0xff cannot occur in UTF-8, so a JSON string could not carry this path; as the
        // number 255 it can.
        EXPECT_EQ(text_of({SubmitAction::Project{std::string("/\xff\x01")}}),
                  R"({"schema":1,"action":{"UnixProject":[47,255,1]}})");
        EXPECT_EQ(text_of({SubmitAction::Project{""}}), R"({"schema":1,"action":{"UnixProject":[]}})");
    }
}

// Strict about content but not about layout: keys may come in either order, the packet may be a
// two-element array, and Focus may be a bare string or an object holding null. Whitespace may
// follow the value, anything else may not.
TEST(RequestTextTest, StrictReader) {
    using Focus = RequestAction::Focus;
    using Launch = RequestAction::Launch;
    using Windows = RequestAction::WindowsProject;
    using Unix = RequestAction::UnixProject;
    struct Case {
        std::string text;
        // The held type selects the check: an action means the text must parse to it, a string
        // means it must be refused with that message.
        std::variant<RequestAction, const char*> expected;
    };
    const char* invalid = "Invalid project request";
    // Used for a well-formed packet whose schema is in 0 to 255 but is not 1. A schema of 255 is
    // therefore unsupported, while 256 or -1 does not fit the field and is invalid.
    const char* unsupported = "Unsupported project request";
    // Units are checked against their own width: 65535 passes and 65536 fails for Windows, 255
    // passes and 256 fails for Unix. A zero byte passes the reader, since rejecting NUL is left to
    // validation.
    const Case cases[] = {
        {R"({"schema":1,"action":"Focus"})", RequestAction{Focus{}}},
        {R"({"action":"Focus","schema":1})", RequestAction{Focus{}}},
        {R"({"schema":1,"action":{"Focus":null}})", RequestAction{Focus{}}},
        {R"([1,{"Launch":"kelto"}])", RequestAction{Launch{"kelto"}}},
        {"{\"schema\":1,\"action\":\"Focus\"} \n\r\t ", RequestAction{Focus{}}},
        {R"({"schema":1,"action":{"WindowsProject":[67,58,92,65535,55296]}})",
         RequestAction{Windows{{67, 58, 92, 65535, 55296}}}},
        {R"({"schema":1,"action":{"UnixProject":[47,0,255]}})", RequestAction{Unix{{47, 0, 255}}}},
        {R"({"schema":1,"action":"Focus"}x)", invalid},
        {R"({"schema":1,"action":"Focus","extra":1})", invalid},
        {R"({"schema":1,"schema":1,"action":"Focus"})", invalid},
        {R"({"schema":1})", invalid},
        {R"({"schema":256,"action":"Focus"})", invalid},
        {R"({"schema":-1,"action":"Focus"})", invalid},
        {R"({"schema":1.0,"action":"Focus"})", invalid},
        {R"({"schema":"1","action":"Focus"})", invalid},
        {R"({"schema":1,"action":"Launch"})", invalid},
        {R"({"schema":1,"action":"focus"})", invalid},
        {R"({"schema":1,"action":{"Focus":{}}})", invalid},
        {R"({"schema":1,"action":{"Launch":1}})", invalid},
        {R"({"schema":1,"action":{"Launch":"a","Focus":null}})", invalid},
        {R"({"schema":1,"action":{"Unknown":null}})", invalid},
        {R"({"schema":1,"action":{"WindowsProject":[65536]}})", invalid},
        {R"({"schema":1,"action":{"WindowsProject":[1.5]}})", invalid},
        {R"({"schema":1,"action":{"UnixProject":[256]}})", invalid},
        {R"({"schema":1,"action":{"UnixProject":"abc"}})", invalid},
        {R"([1])", invalid},
        {R"([1,"Focus",3])", invalid},
        {"{\"schema\":1,\"action\":{\"Launch\":\"\xff\"}}", invalid},  // not UTF-8
        {"not json", invalid},
        {"", invalid},
        {"null", invalid},
        {R"({"schema":2,"action":"Focus"})", unsupported},
        {R"({"schema":0,"action":"Focus"})", unsupported},
        {R"({"schema":255,"action":{"Launch":"x"}})", unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto packet = project_open::parse_request_text(c.text);
        if (const auto* action = std::get_if<RequestAction>(&c.expected)) {
            EXPECT_TRUE(succeeded(packet)) << c.text;
            // A failed result has no packet to look at, so the loop moves on and the remaining
            // cases still run.
            if (!packet) continue;
            EXPECT_EQ(packet->schema, 1);
            EXPECT_EQ(packet->action, *action) << c.text;
        } else {
            EXPECT_FALSE(packet) << c.text;
            if (packet) continue;
            EXPECT_EQ(packet.error().message, std::get<const char*>(c.expected)) << c.text;
        }
    }
}

// Builds actions directly in their parsed form, so that validation is tested without going through
// the text.
class ValidateTest : public platform_test::ScratchTest {
protected:
    // A project path in this system's form (its bytes here, its UTF-16 units
    // on Windows), or in the other system's.
    static RequestAction project(const fs::path& path) {
        // The units arrive 16 bits wide on either system and are narrowed to bytes for the Unix
        // form.
        const std::vector<std::uint16_t> units = platform::native_path_units(path);
        if (platform::native_path_unit_kind() == platform::PathUnitKind::Bytes) {
            return RequestAction{RequestAction::UnixProject{std::vector<std::uint8_t>(units.begin(), units.end())}};
        }
        return RequestAction{RequestAction::WindowsProject{units}};
    }
    // The numbers spell C:\a.rkproj and /a.rkproj. Both are absolute and have the right extension,
    // so the path kind is the one thing left to refuse.
    static RequestAction other_system_project() {
        if (platform::native_path_unit_kind() == platform::PathUnitKind::Bytes) {
            return RequestAction{RequestAction::WindowsProject{{67, 58, 92, 97, 46, 114, 107, 112, 114, 111, 106}}};
        }
        return RequestAction{RequestAction::UnixProject{{47, 97, 46, 114, 107, 112, 114, 111, 106}}};
    }
};

TEST_F(ValidateTest, ActionsBecomeOpenRequests) {
    fs::create_directories(dir() / "real" / "folder.rkproj");
    write_text(dir() / "real" / "a.rkproj", "project");
    // Converted explicitly from UTF-8, because Windows would read a plain narrow string in its own
    // code page.
    const fs::path thai = dir() / "real" / platform::path_from_utf8("งาน ตัดต่อ.rkproj");
    write_text(thai, "project");
    // What only some systems make: links, a FIFO, a link to a device.
    if (platform_test::makes_links) {
        fs::create_directory_symlink(dir() / "real", dir() / "link");
        fs::create_symlink(dir() / "missing.rkproj", dir() / "dangling.rkproj");
        // The link itself ends in .rkproj, so it passes the extension check and is refused for
        // what it points to.
        fs::create_symlink("/dev/null", dir() / "device.rkproj");
    }
    if (platform_test::makes_fifos) {
        // Opening a FIFO for reading normally waits for a writer, and this one has none, so
        // validation must refuse it without getting stuck.
        ASSERT_TRUE(platform_test::make_fifo(dir() / "real" / "pipe.rkproj"));
    }
    const fs::path real = dir() / "real" / "a.rkproj";
    // The path a valid request names, as the system names the opened file.
    const auto canonical = [](const fs::path& path) { return OpenRequest{OpenRequest::Project{platform_test::final_path_form(path)}}; };
    // A fixed prefix followed by the system's own wording, which differs between systems.
    const std::string missing_text = std::string("เปิดไฟล์โปรเจกต์ไม่ได้ · ") + platform_test::missing_file_text();

    struct Case {
        const char* what;
        RequestAction action;
        std::variant<OpenRequest, std::string> expected;
        // False where this system could not make the link or FIFO the row needs; such rows are
        // skipped.
        bool planted = true;
    };
    // Some rows also pin the order of the checks. The empty path is neither absolute nor a
    // .rkproj, yet is called invalid first, and a.txt was never created, yet is refused for its
    // extension and not as missing. The NUL row passes a length of 10, since a plain literal would
    // end at the NUL and leave just "a".
    const Case cases[] = {
        {"focus", {RequestAction::Focus{}}, OpenRequest{OpenRequest::Focus{}}},
        {"launch", {RequestAction::Launch{"ravik"}}, OpenRequest{OpenRequest::Launch{"ravik"}}},
        {"launch upper case", {RequestAction::Launch{"RAVIK"}}, std::string("Unknown application identity")},
        {"launch unknown", {RequestAction::Launch{"photoshop"}}, std::string("Unknown application identity")},
        {"project", project(real), canonical(real)},
        {"project with Thai letters and a space", project(thai), canonical(thai)},
        {"project through a linked folder", project(dir() / "link" / "a.rkproj"), canonical(real), platform_test::makes_links},
        {"project with dots", project(dir() / "real" / "." / "a.rkproj"), canonical(real)},
        {"empty path", project(""), std::string("Invalid project path")},
        {"NUL in path", project(dir() / std::string("a\0b.rkproj", 10)), std::string("Invalid project path")},
        {"too long", project(dir() / (std::string(32'766, 'a') + ".rkproj")), std::string("Invalid project path")},
        {"relative", project(fs::path("real") / "a.rkproj"), std::string("An absolute project path is required")},
        {"other extension", project(dir() / "real" / "a.txt"), std::string(extension_refused)},
        {"missing", project(dir() / "none.rkproj"), missing_text},
        {"dangling link", project(dir() / "dangling.rkproj"), missing_text, platform_test::makes_links},
        {"folder", project(dir() / "real" / "folder.rkproj"), std::string(project_missing)},
        {"FIFO", project(dir() / "real" / "pipe.rkproj"), std::string(project_missing), platform_test::makes_fifos},
        {"link to a device", project(dir() / "device.rkproj"), std::string(project_missing), platform_test::makes_links},
        {"other system", other_system_project(), std::string("Project path belongs to a different OS")},
    };
    for (const Case& c : cases) {
        if (!c.planted) continue;
        auto validated = project_open::validate_project_request(c.action);
        if (const auto* request = std::get_if<OpenRequest>(&c.expected)) {
            EXPECT_TRUE(succeeded(validated)) << c.what;
            if (!validated) continue;
            EXPECT_EQ(*validated, *request) << c.what;
        } else {
            EXPECT_FALSE(validated) << c.what;
            if (validated) continue;
            EXPECT_EQ(validated.error().message, std::get<std::string>(c.expected)) << c.what;
        }
    }
}

// The "." component must be gone after validation, while the upper-case extension is accepted and
// kept as spelled.
TEST_F(ValidateTest, SubmittedProjectReadsBackAsItsCanonicalPath) {
    write_text(dir() / "b.RKPROJ", "project");
    auto packet = project_open::parse_request_text(
        project_open::build_request_text({SubmitAction::Project{dir() / "." / "b.RKPROJ"}}).view());
    ASSERT_TRUE(succeeded(packet));
    // The action is moved out of the packet, which is not used again.
    auto validated = project_open::validate_project_request(std::move(packet->action));
    ASSERT_TRUE(succeeded(validated));
    EXPECT_EQ(*validated, (OpenRequest{OpenRequest::Project{platform_test::final_path_form(dir() / "b.RKPROJ")}}));
}

}  // namespace
