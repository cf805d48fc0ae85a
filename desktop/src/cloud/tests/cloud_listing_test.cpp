/*
 * Feeds hand-built JSON to accept_listing_body and checks which bodies pass, what items come out,
 * and how auth errors turn into cloud error kinds. Small builders produce a valid folder, child
 * and listing, so that a case can spoil one part and leave the rest right. Each body is judged
 * against the folder id that was asked for: the folder must carry that id and every child must
 * name it as parent. One flaw anywhere refuses the whole body as BadData; no partial list is
 * returned. Nothing here needs a service or a client.
 */
#include "cloud/cloud_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "result_checks.h"

namespace cloud {
namespace {

const std::string kFolder = "0b7e3a1c-5d2f-4e6a-9b8c-1d2e3f4a5b6c";
// The same id as kFolder in upper case, to show that ids are compared as text and not as UUID
// values.
const std::string kUpperFolder = "0B7E3A1C-5D2F-4E6A-9B8C-1D2E3F4A5B6C";
// Also serves as the wrong folder or wrong parent in cases that need a well-formed id other than
// kFolder.
const std::string kChild = "7c9d1e2f-3a4b-4c5d-8e6f-7a8b9c0d1e2f";

// Escapes nothing, so the text must hold no quote, backslash or control character; names that need
// escapes go to item_json as finished JSON.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The parentId is null, which is accepted for the folder itself but refused for a child.
std::string folder_json(const std::string& id = kFolder, bool is_dir = true) {
    return "{\"id\":" + quoted(id) + ",\"parentId\":null,\"name\":\"Savoli\",\"isDir\":" +
           (is_dir ? "true" : "false") + "}";
}

// A child of kFolder with `extra` members after the usual ones.
std::string item_json(const std::string& name_json = "\"a.txt\"", const std::string& extra = "") {
    return "{\"id\":" + quoted(kChild) + ",\"parentId\":" + quoted(kFolder) + ",\"name\":" + name_json +
           ",\"isDir\":false" + extra + "}";
}

// `items` is the inside of the array, already joined with commas, and `folder` may be any JSON
// value, such as "null".
std::string listing_json(const std::string& items, const std::string& folder = folder_json()) {
    return "{\"folder\":" + folder + ",\"items\":[" + items + "]}";
}

// The folder id asked for comes last and defaults to kFolder, so only the rows about letter case
// have to give it.
struct ListingCase {
    std::string label;
    std::string body;
    bool accepted;
    std::string folder_id = kFolder;
};

// Undeclared members are skipped, even when repeated, but must still be well-formed JSON. A
// declared member may appear only once, even if its first value was null. In array form the
// members go by position and the length must match exactly: 2 for a listing, 8 for an item, with
// null standing for an optional member that is absent.
TEST(AcceptListingBody, ShapeNamesAndParents) {
    // Inside the listing object, 127 arrays reach 128 levels.
    const std::string nested_128 = std::string(127, '[') + std::string(127, ']');
    // The listing object is level 1, so 128 arrays inside it reach level 129. That is refused
    // although the value belongs to an undeclared key and would be skipped.
    const std::string nested_129 = std::string(128, '[') + std::string(128, ']');
    // Name limits count bytes, with 1024 still allowed. Control characters are refused up to
    // U+009F, as the U+0085 row shows, while U+00A0 passes. A size is judged by its spelling: 1.0
    // and 1e3 are whole numbers but are refused, and 2^64 is refused because it no longer fits 64
    // bits. The upper-case rows show that the folder id must come back exactly as it was asked
    // for.
    const ListingCase cases[] = {
        {"empty folder", listing_json(""), true},
        {"one child", listing_json(item_json()), true},
        {"white space around", " \t\r\n" + listing_json(item_json()) + "\n ", true},
        {"only white space", "  \n", false},
        {"null", "null", false},
        {"a string", "\"x\"", false},
        {"a comma after", listing_json("") + ",", false},
        {"only items", "{\"items\":[]}", false},
        {"folder null", listing_json("", "null"), false},
        {"folder is a file", listing_json("", folder_json(kFolder, false)), false},
        {"another folder", listing_json("", folder_json(kChild)), false},
        {"items null", "{\"folder\":" + folder_json() + ",\"items\":null}", false},
        {"items missing", "{\"folder\":" + folder_json() + "}", false},
        {"items twice", "{\"folder\":" + folder_json() + ",\"items\":[],\"items\":[]}", false},
        {"folder twice, first null", "{\"folder\":null,\"folder\":" + folder_json() + ",\"items\":[]}", false},
        {"undeclared keys skipped", "{\"x\":{\"y\":[1,{\"z\":null}]},\"x\":2,\"folder\":" + folder_json() +
                                        ",\"items\":[" + item_json("\"a\"", ",\"extra\":[true],\"extra\":1") + "]}",
         true},
        {"undeclared value malformed", "{\"x\":[1,],\"folder\":" + folder_json() + ",\"items\":[]}", false},
        {"name twice", listing_json(item_json("\"a\"", ",\"name\":\"b\"")), false},
        {"listing as array", "[" + folder_json() + ",[" + item_json() + "]]", true},
        {"listing array of 3", "[" + folder_json() + ",[],null]", false},
        {"item as array of 8",
         listing_json("[" + quoted(kChild) + "," + quoted(kFolder) + ",\"a\",false,12,null,\"text/plain\",null]"),
         true},
        {"item as array of 7", listing_json("[" + quoted(kChild) + "," + quoted(kFolder) + ",\"a\",false,12,null,null]"),
         false},
        {"name 1024 bytes", listing_json(item_json(quoted(std::string(1024, 'n')))), true},
        {"name 1025 bytes", listing_json(item_json(quoted(std::string(1025, 'n')))), false},
        {"name empty", listing_json(item_json("\"\"")), false},
        {"name .", listing_json(item_json("\".\"")), false},
        {"name ..", listing_json(item_json("\"..\"")), false},
        {"name ...", listing_json(item_json("\"...\"")), true},
        {"name with /", listing_json(item_json("\"a/b\"")), false},
        {"name with \\", listing_json(item_json("\"a\\\\b\"")), false},
        {"name with a tab", listing_json(item_json("\"a\\tb\"")), false},
        {"name with U+0085", listing_json(item_json("\"a\\u0085b\"")), false},
        {"name with DEL", listing_json(item_json("\"a\\u007fb\"")), false},
        {"name with U+00A0", listing_json(item_json("\"a\\u00a0b\"")), true},
        {"name with a space", listing_json(item_json("\"a b\"")), true},
        {"name null", listing_json(item_json("null")), false},
        {"size 0", listing_json(item_json("\"a\"", ",\"size\":0")), true},
        {"size 2^64-1", listing_json(item_json("\"a\"", ",\"size\":18446744073709551615")), true},
        {"size 2^64", listing_json(item_json("\"a\"", ",\"size\":18446744073709551616")), false},
        {"size null", listing_json(item_json("\"a\"", ",\"size\":null")), true},
        {"size negative", listing_json(item_json("\"a\"", ",\"size\":-1")), false},
        {"size fractional", listing_json(item_json("\"a\"", ",\"size\":1.5")), false},
        {"size integral with fraction", listing_json(item_json("\"a\"", ",\"size\":1.0")), false},
        {"size with exponent", listing_json(item_json("\"a\"", ",\"size\":1e3")), false},
        {"size a string", listing_json(item_json("\"a\"", ",\"size\":\"12\"")), false},
        {"isDir a string", listing_json("{\"id\":" + quoted(kChild) + ",\"parentId\":" + quoted(kFolder) +
                                        ",\"name\":\"a\",\"isDir\":\"false\"}"),
         false},
        {"mime a number", listing_json(item_json("\"a\"", ",\"mime\":1")), false},
        {"id not a uuid", listing_json("{\"id\":\"x\",\"parentId\":" + quoted(kFolder) + ",\"name\":\"a\",\"isDir\":false}"),
         false},
        {"no parentId", listing_json("{\"id\":" + quoted(kChild) + ",\"name\":\"a\",\"isDir\":false}"), false},
        {"parentId null", listing_json("{\"id\":" + quoted(kChild) + ",\"parentId\":null,\"name\":\"a\",\"isDir\":false}"),
         false},
        {"parentId another folder",
         listing_json("{\"id\":" + quoted(kChild) + ",\"parentId\":" + quoted(kChild) + ",\"name\":\"a\",\"isDir\":false}"),
         false},
        {"upper-case id echoed", listing_json("", folder_json(kUpperFolder)), true, kUpperFolder},
        {"upper-case id not echoed", listing_json("", folder_json(kFolder)), false, kUpperFolder},
        {"depth 128 in a skipped value", "{\"x\":" + nested_128 + ",\"folder\":" + folder_json() + ",\"items\":[]}",
         true},
        {"depth 129 in a skipped value", "{\"x\":" + nested_129 + ",\"folder\":" + folder_json() + ",\"items\":[]}",
         false},
    };
    for (const ListingCase& c : cases) {
        // The id is passed beside the body because the same body can pass for one id and fail for
        // another that differs only in letter case.
        const auto items = accept_listing_body(c.body, c.folder_id);
        EXPECT_EQ(items.ok(), c.accepted) << c.label;
        // The error is read only after a refusal, since an accepted result holds items instead.
        if (!items.ok()) {
            EXPECT_EQ(items.error(), CloudErrorKind::BadData) << c.label;
        }
    }
}

// Items keep the order of the body, "b.png" before "a"; sorting is left to later code.
TEST(AcceptListingBody, GivesTheChildrenAsListed) {
    const std::string second = "8c9d1e2f-3a4b-4c5d-8e6f-7a8b9c0d1e2f";
    // The first child has all its optional members and the second has none, so both a filled and
    // an empty optional are checked.
    const std::string body = listing_json(
        item_json("\"b.png\"", ",\"size\":12,\"updatedAt\":\"2024-05-01T10:00:00Z\",\"mime\":\"image/png\","
                               "\"link\":\"https://drive.example/s/abcdef\"") +
        ",{\"id\":" + quoted(second) + ",\"parentId\":" + quoted(kFolder) + ",\"name\":\"a\",\"isDir\":true}");
    const auto items = accept_listing_body(body, kFolder);
    ASSERT_TRUE(succeeded(items));
    ASSERT_EQ(items->size(), 2u);
    const Item& file = (*items)[0];
    EXPECT_EQ(file.id, kChild);
    EXPECT_EQ(file.parentId, kFolder);
    EXPECT_EQ(file.name, "b.png");
    EXPECT_FALSE(file.isDir);
    EXPECT_EQ(file.size, 12u);
    EXPECT_EQ(file.updatedAt, "2024-05-01T10:00:00Z");
    EXPECT_EQ(file.mime, "image/png");
    EXPECT_EQ(file.link, "https://drive.example/s/abcdef");
    EXPECT_EQ((*items)[1].name, "a");
    EXPECT_TRUE((*items)[1].isDir);
    // A missing size stays empty and does not become 0, which is a valid size of its own.
    EXPECT_FALSE((*items)[1].size.has_value());
}

// Every declared member of the folder and of 20,000 children, half in array
// form, with undeclared members beside them: as many values as a listing
// that passes can hold.
TEST(AcceptListingBody, TheFullestListingPasses) {
    // Has all eight declared members plus a nested undeclared one, so the folder also adds as many
    // declared values as it can.
    const std::string folder = "{\"id\":" + quoted(kFolder) +
                               ",\"parentId\":null,\"name\":\"Savoli\",\"isDir\":true,\"size\":0,"
                               "\"updatedAt\":\"2024-05-01T10:00:00Z\",\"mime\":\"inode/directory\",\"link\":null,"
                               "\"owner\":{\"id\":[1,2]}}";
    // The date "t" and the link "l" pass, so neither is checked for its form at this stage; code
    // that uses them has to do that.
    const std::string object_item =
        item_json("\"a\"", ",\"size\":1,\"updatedAt\":\"t\",\"mime\":\"text/plain\",\"link\":\"l\",\"x\":[1]");
    // Positions are id, parentId, name, isDir, size, updatedAt, mime and link. Undeclared members
    // have no place in this form.
    const std::string array_item =
        "[" + quoted(kChild) + "," + quoted(kFolder) + ",\"a\",false,1,\"t\",\"text/plain\",\"l\"]";
    std::string items;
    // Even positions take the object form and odd ones the array form. All 20,000 share one id, so
    // the test also relies on repeated ids being accepted.
    for (std::size_t i = 0; i < kMaxListingItems; ++i)
        items += (i > 0 ? "," : "") + (i % 2 == 0 ? object_item : array_item);
    // Undeclared members stand before and after the declared ones. If a bound on parsed values
    // were set too low, this legitimate body would be the one to fail.
    const std::string body = "{\"x\":[[0]],\"folder\":" + folder + ",\"items\":[" + items + "],\"y\":{}}";
    const auto read = accept_listing_body(body, kFolder);
    ASSERT_TRUE(succeeded(read));
    EXPECT_EQ(read->size(), kMaxListingItems);
}

TEST(AuthErrorToCloudKind, FixedTable) {
    using native_auth::AuthError;
    // The index is the numeric value of AuthError, so inserting or reordering an enumerator there
    // shifts every later row here.
    const CloudErrorKind expected[] = {
        CloudErrorKind::BadData, CloudErrorKind::BadData,     CloudErrorKind::Unreachable, CloudErrorKind::Access,
        CloudErrorKind::Access,  CloudErrorKind::BadData,     CloudErrorKind::Unreachable, CloudErrorKind::Access,
        CloudErrorKind::Access,  CloudErrorKind::BadData,     CloudErrorKind::BadData,     CloudErrorKind::Cancelled,
    };
    // The bound must equal the number of rows above; a new error code needs both a row and a
    // higher bound.
    for (std::uint8_t code = 0; code < 12; ++code)
        EXPECT_EQ(auth_error_to_cloud_kind(static_cast<AuthError>(code)), expected[code]) << int{code};
    // A value one past the table falls back to BadData, so an unknown code still gives a defined
    // kind.
    EXPECT_EQ(auth_error_to_cloud_kind(static_cast<AuthError>(12)), CloudErrorKind::BadData);
}

}  // namespace
}  // namespace cloud
