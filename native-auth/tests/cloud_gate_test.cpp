/*
 * Pins which request texts check_cloud_call lets through, the path they are sent with and the
 * error of a refusal. A table gives the verdict for combinations of method, path, query, body size
 * and byte range. The tests after it look inside accepted plans at the path and the binary flag,
 * try the Assistant service, and call replace_cloud_prefix by itself.
 */
#include "native_auth/cloud_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "result_checks.h"

namespace native_auth {
namespace {

constexpr ScopedMethod kGet = ScopedMethod::Get;
constexpr ScopedMethod kPost = ScopedMethod::Post;
constexpr ScopedMethod kPut = ScopedMethod::Put;
constexpr ScopedMethod kDelete = ScopedMethod::Delete;

const std::string kId = "123e4567-e89b-12d3-a456-426614174000";
const std::string kUpperId = "123E4567-E89B-12D3-A456-426614174000";

// One call and its verdict. `body` is a byte count, so the rows at the 16,777,216-byte limit need
// no buffer; an empty `range` means that no byte range is asked for.
struct Case {
    std::string label;
    ScopedMethod method;
    std::string text;
    std::size_t body = 0;
    std::optional<ByteRange> range;
    bool accepted;
};

std::string list_text(const std::string& query) { return "/cloud/v2/list?" + query; }

// A search text of exactly `bytes` bytes: a 700-byte value, then empty
// query pieces, which the decoder skips.
std::string search_of_length(std::size_t bytes) {
    // 19 bytes of path and name and 700 of value make 719, so a text of 4,096 takes 3,377 of the
    // '&'. The value stays under the 800-byte limit, which leaves the length of the whole text to
    // decide. `bytes` must be at least 719, or the unsigned subtraction wraps round and the string
    // constructor throws.
    std::string text = "/cloud/v2/search?q=" + std::string(700, 'a');
    return text + std::string(bytes - text.size(), '&');
}

TEST(CloudGate, AllowListTable) {
    const std::string chunks = "/cloud/v2/uploads/" + kId + "/chunks/";
    const std::string content = "/cloud/v2/items/" + kId + "/content";
    // Limits come in pairs: the last value let through and the first refused. Query values are
    // measured decoded: 799 x's and %41%41 are 805 bytes as written but 801 decoded, hence
    // refused. A range is start, length and total: 90 + 10 reaches 100 and passes, 91 + 10 is 101
    // and does not. The overflowing row starts at the highest 64-bit value, where adding 1 gives
    // 0, so a check by plain addition would let it through. Likewise 4294967296 cut to 32 bits
    // would pass for chunk 0.
    const Case cases[] = {
        {"list with folder", kGet, list_text("folder=" + kId), 0, {}, true},
        {"list with upper-case folder", kGet, list_text("folder=" + kUpperId), 0, {}, true},
        {"list by POST", kPost, list_text("folder=" + kId), 0, {}, false},
        {"list, no query", kGet, "/cloud/v2/list", 0, {}, true},
        {"list, bare ?", kGet, "/cloud/v2/list?", 0, {}, true},
        {"list, only &", kGet, "/cloud/v2/list?&&&", 0, {}, true},
        {"list, view mine", kGet, list_text("view=mine&folder=" + kId), 0, {}, true},
        {"trailing /", kGet, "/cloud/v2/list/", 0, {}, false},
        {"doubled /", kGet, "/cloud/v2//list", 0, {}, false},
        {"prefix alone", kGet, "/cloud/v2/", 0, {}, false},
        {"prefix without /", kGet, "/cloud/v2", 0, {}, false},
        {"other namespace", kGet, "/cloud/savoli/v1/list", 0, {}, false},
        {"folder twice", kGet, list_text("folder=" + kId + "&folder=" + kId), 0, {}, false},
        {"view Mine", kGet, list_text("view=Mine"), 0, {}, false},
        {"undeclared name", kGet, list_text("page=2"), 0, {}, false},
        {"folder not a uuid", kGet, list_text("folder=root"), 0, {}, false},
        {"folder percent-encoded", kGet, list_text("folder=%31%323e4567-e89b-12d3-a456-426614174000"), 0, {}, true},
        {"name percent-encoded", kGet, list_text("fold%65r=" + kId), 0, {}, true},
        {"% in the path", kGet, "/cloud/v2/%6Cist", 0, {}, false},
        {"# in the path", kGet, "/cloud/v2/list#", 0, {}, false},
        {"\\ in the path", kGet, "/cloud/v2/list\\", 0, {}, false},
        {"# in the search text", kGet, "/cloud/v2/search?q=a#b", 0, {}, true},
        {"tab in the query", kGet, "/cloud/v2/search?q=a\tb", 0, {}, false},
        {"DEL in the query", kGet, "/cloud/v2/search?q=a\x7F", 0, {}, false},
        {"U+0085 in the query", kGet, "/cloud/v2/search?q=a\xC2\x85", 0, {}, false},
        {"U+00A0 in the query", kGet, "/cloud/v2/search?q=a\xC2\xA0", 0, {}, true},
        {"value 800 bytes", kGet, "/cloud/v2/search?q=" + std::string(800, 'x'), 0, {}, true},
        {"value 801 bytes", kGet, "/cloud/v2/search?q=" + std::string(801, 'x'), 0, {}, false},
        {"value 801 bytes decoded from escapes", kGet, "/cloud/v2/search?q=" + std::string(799, 'x') + "%41%41", 0, {},
         false},
        {"chunk 0", kPut, chunks + "0", 0, {}, true},
        {"chunk 999999", kPut, chunks + "999999", 0, {}, true},
        {"chunk +7", kPut, chunks + "+7", 0, {}, true},
        {"chunk 1000000", kPut, chunks + "1000000", 0, {}, false},
        {"chunk -1", kPut, chunks + "-1", 0, {}, false},
        {"chunk empty", kPut, chunks, 0, {}, false},
        {"chunk +", kPut, chunks + "+", 0, {}, false},
        {"chunk over 32 bits", kPut, chunks + "4294967296", 0, {}, false},
        {"chunk body 16777216", kPut, chunks + "1", 16'777'216, {}, true},
        {"chunk body 16777217", kPut, chunks + "1", 16'777'217, {}, false},
        {"body 65536", kPost, "/cloud/v2/folders", 65'536, {}, true},
        {"body 65537", kPost, "/cloud/v2/folders", 65'537, {}, false},
        {"uploads uuid GET", kGet, "/cloud/v2/uploads/" + kId, 0, {}, true},
        {"uploads uuid DELETE", kDelete, "/cloud/v2/uploads/" + kId, 0, {}, true},
        {"uploads uuid POST", kPost, "/cloud/v2/uploads/" + kId, 0, {}, false},
        {"uploads uuid PUT", kPut, "/cloud/v2/uploads/" + kId, 0, {}, false},
        {"uploads complete", kPost, "/cloud/v2/uploads/" + kId + "/complete", 0, {}, true},
        {"app folder ravik", kPost, "/cloud/v2/app-folders/ravik", 0, {}, true},
        {"app folder desktop", kPost, "/cloud/v2/app-folders/desktop", 0, {}, false},
        {"app folder Ravik", kPost, "/cloud/v2/app-folders/Ravik", 0, {}, false},
        {"thumb w and v", kGet, "/cloud/v2/items/" + kId + "/thumb?w=64&v=3", 0, {}, true},
        {"content dl 1", kGet, content + "?dl=1", 0, {}, true},
        {"content dl 2", kGet, content + "?dl=2", 0, {}, false},
        {"versions with a query", kGet, "/cloud/v2/items/" + kId + "/versions?v=1", 0, {}, false},
        {"five segments", kPut, chunks + "1/x", 0, {}, false},
        {"range on list", kGet, "/cloud/v2/list", 0, ByteRange{0, 1, 10}, false},
        {"range length 4194304", kGet, content, 0, ByteRange{0, 4'194'304, 4'194'304}, true},
        {"range length 4194305", kGet, content, 0, ByteRange{0, 4'194'305, 4'194'305}, false},
        {"range to the end", kGet, content, 0, ByteRange{90, 10, 100}, true},
        {"range past the end", kGet, content, 0, ByteRange{91, 10, 100}, false},
        {"range overflowing", kGet, content, 0, ByteRange{~std::uint64_t{0}, 1, 536'870'912'000}, false},
        {"total 536870912000", kGet, content, 0, ByteRange{0, 1, 536'870'912'000}, true},
        {"total over 536870912000", kGet, content, 0, ByteRange{0, 1, 536'870'912'001}, false},
        {"text 4096 bytes", kGet, search_of_length(4'096), 0, {}, true},
        {"text 4097 bytes", kGet, search_of_length(4'097), 0, {}, false},
    };
    for (const Case& c : cases) {
        const auto plan = check_cloud_call(ScopedService::Cloud, c.method, c.text, c.body, c.range);
        EXPECT_EQ(plan.ok(), c.accepted) << c.label;
        // error() is read only from a refused plan. Whatever the reason, a refusal carries
        // InvalidRequest, so the table needs no column for it.
        if (!plan.ok()) {
            EXPECT_EQ(plan.error(), AuthError::InvalidRequest) << c.label;
        }
    }
}

TEST(CloudGate, SendsTheTextAsGivenWithTheServicePrefix) {
    const auto list = check_cloud_call(ScopedService::Cloud, kGet, list_text("folder=" + kId), 0, {});
    ASSERT_TRUE(succeeded(list));
    EXPECT_EQ(list->path, "/cloud/savoli/v1/list?folder=" + kId);
    EXPECT_FALSE(list->binary);

    // %65 is 'e', so the gate reads the name as folder, yet the plan must keep the escape: the
    // text is checked decoded but sent as written.
    const std::string encoded = list_text("fold%65r=" + kId);
    const auto raw = check_cloud_call(ScopedService::Cloud, kGet, encoded, 0, {});
    ASSERT_TRUE(succeeded(raw));
    EXPECT_EQ(raw->path, "/cloud/savoli/v1/list?fold%65r=" + kId);

    // The '+' survives too, although the gate reads +7 as a chunk number. The plan of a chunk
    // upload is binary, unlike that of the list above.
    const auto chunk = check_cloud_call(ScopedService::Cloud, kPut, "/cloud/v2/uploads/" + kId + "/chunks/+7", 5, {});
    ASSERT_TRUE(succeeded(chunk));
    EXPECT_EQ(chunk->path, "/cloud/savoli/v1/uploads/" + kId + "/chunks/+7");
    EXPECT_TRUE(chunk->binary);
}

TEST(CloudGate, AssistantClientIsRefusedWhateverThePath) {
    // The table shows the list text accepted for the Cloud service, and a POST to folders as well,
    // so the refusal here comes from the service alone.
    for (const std::string& text : {list_text("folder=" + kId), std::string("/cloud/v2/folders")}) {
        SCOPED_TRACE(text);
        // The method has to fit the text: a list by POST is refused for Cloud too and would prove
        // nothing about the service.
        const auto plan = check_cloud_call(ScopedService::Assistant, text.ends_with("folders") ? kPost : kGet, text, 0, {});
        EXPECT_FALSE(plan.ok());
        if (plan.ok()) continue;
        EXPECT_EQ(plan.error(), AuthError::InvalidRequest);
    }
}

TEST(CloudGate, ReplacesOnlyTheFirstPrefix) {
    // The second prefix belongs to the search value and must arrive unchanged; replacing every
    // occurrence would alter what is searched for. A text without the prefix comes back as it was.
    EXPECT_EQ(replace_cloud_prefix("/cloud/v2/search?q=/cloud/v2/"), "/cloud/savoli/v1/search?q=/cloud/v2/");
    EXPECT_EQ(replace_cloud_prefix("/other"), "/other");
}

}  // namespace
}  // namespace native_auth
