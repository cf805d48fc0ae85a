/*
 * Turns the answer to a folder listing request into a list of items, or into one CloudErrorKind
 * that says why there is none. fetch_cloud_listing checks the folder id, makes the call, sorts the
 * status and hands the body to accept_listing_body. That parses it within fixed limits and then
 * checks that the folder and its children are the ones asked for. The read functions judge only
 * the JSON's shape and types; the rules on ids, names and parents come after them. One bad item
 * refuses the whole listing.
 */
#include "cloud/cloud_listing.h"

#include <array>
#include <span>

#include "native_auth/cloud_gate.h"
#include "native_auth/text_checks.h"

namespace cloud {

using native_auth::AuthError;
using platform::fail;
namespace json = platform::json;

namespace {

// A field that read_item reads has to be named here, as this list also decides what the parser
// keeps. Its length enters kMaxListingValues, so a new field raises that limit by one for the
// folder and one for each possible child.
constexpr std::array<std::string_view, 8> kItemFields = {"id",   "parentId", "name", "isDir",
                                                          "size", "updatedAt", "mime", "link"};
// What is missing from this list is required: id, name and isDir.
constexpr std::array<std::string_view, 5> kItemOptional = {"parentId", "size", "updatedAt", "mime", "link"};
constexpr std::array<std::string_view, 2> kListingFields = {"folder", "items"};
// The folder is optional only to the reader; accept_listing_body refuses a listing without one.
constexpr std::array<std::string_view, 1> kListingOptional = {"folder"};
// Both records skip keys they do not declare.
constexpr json::RecordRules kItemRules{.optional = kItemOptional, .unknown = json::UnknownKeys::Ignore};
constexpr json::RecordRules kListingRules{.optional = kListingOptional, .unknown = json::UnknownKeys::Ignore};

// What the parser builds: the Listing's keys at the top, the Item keys in
// the folder (inside one container) and in each child (inside two). Every
// other member is checked and skipped unbuilt.
constexpr std::array<std::span<const std::string_view>, 3> kKeptKeys = {kListingFields, kItemFields, kItemFields};
// The most values a listing that can pass holds: itself, the folder with its
// fields, the items array and every child with its fields. A body of more is
// refused while it is parsed, so its shape cannot cost more memory than that.
constexpr std::size_t kMaxListingValues =
    1 + (1 + kItemFields.size()) + 1 + kMaxListingItems * (1 + kItemFields.size());

// Absent where the record has no value: the member is missing or null.
platform::Result<std::optional<std::string>> optional_text(const json::Value* v) {
    if (v == nullptr) return std::optional<std::string>{};
    const auto text = v->as_string();
    if (!text) return fail(json::wrong_type_message);
    return std::optional<std::string>(std::string(*text));
}

// A plain integer literal from 0 to 2^64 - 1: no sign, fraction or exponent.
platform::Result<std::optional<std::uint64_t>> optional_size(const json::Value* v) {
    if (v == nullptr) return std::optional<std::uint64_t>{};
    const auto n = v->as_u64();
    if (!n) return fail(json::wrong_type_message);
    return std::optional<std::uint64_t>(*n);
}

// True at the first rule the item breaks. These rules apply to the children only; the folder
// itself goes through listing_folder_matches.
bool is_invalid_item(const Item& item, std::string_view folder_id) {
    if (!native_auth::is_uuid_text(item.id)) return true;
    // The limit counts bytes, not characters: a Thai letter takes three in UTF-8, so a Thai name
    // reaches it with a third as many letters as an ASCII one.
    if (item.name.empty() || item.name.size() > kMaxItemNameBytes) return true;
    // Only these two exact names, which file systems read as the folder itself and its parent; a
    // name such as "..a" passes.
    if (item.name == "." || item.name == "..") return true;
    if (native_auth::has_control_character(item.name)) return true;
    // Both separators are refused on every platform, so a name is always a single path component.
    if (item.name.find_first_of("/\\") != std::string::npos) return true;
    // A child without a parent is as invalid as one of another folder, although the reader lets
    // parentId be absent.
    return !item.parentId || *item.parentId != folder_id;
}

// No value means go on and read the body, which happens for 200 alone: 403 gives Access, 429 and
// 503 give Unreachable, and 404 or even 204 gives BadData.
std::optional<CloudErrorKind> status_failure(std::uint16_t status) {
    if (status == 200) return std::nullopt;
    if (status == 401 || status == 403) return CloudErrorKind::Access;
    if (status == 429 || (status >= 500 && status <= 599)) return CloudErrorKind::Unreachable;
    return CloudErrorKind::BadData;
}

}  // namespace

CloudErrorKind auth_error_to_cloud_kind(AuthError error) {
    switch (error) {
        case AuthError::ServiceUnavailable:
        case AuthError::SlowDown: return CloudErrorKind::Unreachable;
        case AuthError::AccessDenied:
        case AuthError::Expired:
        case AuthError::CredentialStoreUnavailable:
        case AuthError::CredentialAccessLocked: return CloudErrorKind::Access;
        case AuthError::Cancelled: return CloudErrorKind::Cancelled;
        // Takes in each error not named above, so a new AuthError counts as BadData without a word
        // from the compiler.
        default: return CloudErrorKind::BadData;
    }
}

// Stops at the first field that fails, so no half-filled item gets out. Required fields are read
// by their typed getters, optional ones through present, whose null pointer leaves the member
// empty.
platform::Result<Item> read_item(const json::Value& value) {
    auto record = json::Record::open(value, kItemFields, kItemRules);
    if (!record) return record.failure();
    Item item;
    auto id = record->string("id");
    if (!id) return id.failure();
    item.id = std::string(*id);
    auto parent = optional_text(record->present("parentId"));
    if (!parent) return parent.failure();
    item.parentId = std::move(*parent);
    auto name = record->string("name");
    if (!name) return name.failure();
    item.name = std::string(*name);
    auto is_dir = record->boolean("isDir");
    if (!is_dir) return is_dir.failure();
    item.isDir = *is_dir;
    auto size = optional_size(record->present("size"));
    if (!size) return size.failure();
    item.size = *size;
    // These three have the same optional text type, so one loop can fill them through pointers
    // into `item`.
    for (auto [slot, field] : {std::pair{&item.updatedAt, "updatedAt"}, std::pair{&item.mime, "mime"},
                               std::pair{&item.link, "link"}}) {
        auto text = optional_text(record->present(field));
        if (!text) return text.failure();
        *slot = std::move(*text);
    }
    return item;
}

// A JSON null is a success without an item; a failure means a value that is there but malformed.
platform::Result<std::optional<Item>> read_optional_item(const json::Value& value) {
    if (value.is_null()) return std::optional<Item>{};
    auto item = read_item(value);
    if (!item) return item.failure();
    return std::optional<Item>(std::move(*item));
}

platform::Result<std::vector<Item>> read_item_list(const json::Value& value) {
    // A null fails here too: an empty folder has to send an empty array.
    if (!value.is_array()) return fail(json::wrong_type_message);
    std::vector<Item> items;
    items.reserve(value.elements().size());
    for (const json::Value& element : value.elements()) {
        auto item = read_item(element);
        if (!item) return item.failure();
        items.push_back(std::move(*item));
    }
    return items;
}

platform::Result<Listing> read_listing(const json::Value& value) {
    auto record = json::Record::open(value, kListingFields, kListingRules);
    if (!record) return record.failure();
    Listing listing;
    // A missing folder and a null one both leave listing.folder empty.
    if (const json::Value* folder_value = record->find("folder")) {
        auto folder = read_optional_item(*folder_value);
        if (!folder) return folder.failure();
        listing.folder = std::move(*folder);
    }
    // Used without a test for null because items is not among the optional keys, so a record
    // without it is refused when it is opened. Making it optional would need a check here.
    auto items = read_item_list(*record->find("items"));
    if (!items) return items.failure();
    listing.items = std::move(*items);
    return listing;
}

platform::Result<Listing> read_listing_body(std::string_view body) {
    // The byte limit is the body's own length and so never takes effect; the depth and the number
    // of values are what bound the parse.
    auto value = json::parse(body, {.max_bytes = body.size(),
                                    .max_depth = kMaxListingDepth,
                                    .repeated_keys = platform::json::RepeatedKeys::Keep,
                                    .kept_keys = kKeptKeys,
                                    .max_values = kMaxListingValues});
    if (!value) return value.failure();
    return read_listing(*value);
}

bool listing_folder_matches(std::string_view folder_id, const Item& folder) {
    return folder.id == folder_id && folder.isDir;
}

bool find_invalid_cloud_item(const std::vector<Item>& items, std::string_view folder_id) {
    for (const Item& item : items)
        if (is_invalid_item(item, folder_id)) return true;
    return false;
}

// Each failure in here becomes BadData, whether the JSON is broken or the content does not fit the
// request. An empty items array is accepted and gives an empty list.
platform::Result<std::vector<Item>, CloudErrorKind> accept_listing_body(std::string_view body,
                                                                         std::string_view folder_id) {
    auto listing = read_listing_body(body);
    if (!listing) return fail(CloudErrorKind::BadData);
    if (!listing->folder || !listing_folder_matches(folder_id, *listing->folder)) return fail(CloudErrorKind::BadData);
    // Still needed after the parser's limit, which allows nine values a child: a child with only
    // the three required fields uses four, so more children than allowed could fit.
    if (listing->items.size() > kMaxListingItems) return fail(CloudErrorKind::BadData);
    if (find_invalid_cloud_item(listing->items, folder_id)) return fail(CloudErrorKind::BadData);
    // The items are a member of a local and not a local themselves, so without the move they would
    // be copied.
    return std::move(listing->items);
}

platform::Result<std::vector<Item>, CloudErrorKind> fetch_cloud_listing(native_auth::ScopedClient& client,
                                                                         std::string_view folder_id) {
    // Checked before any request is made. Text that passes as a UUID also needs no escaping in the
    // query below.
    if (!native_auth::is_uuid_text(folder_id)) return fail(CloudErrorKind::BadData);
    const std::string text = "/cloud/v2/list?folder=" + std::string(folder_id);
    auto response = native_auth::cloud_api_call(client, native_auth::ScopedMethod::Get, text, {}, std::nullopt);
    // No response at all is judged by the client's error; only a response that came is judged by
    // its status.
    if (!response) return fail(auth_error_to_cloud_kind(response.error()));
    if (const auto failed = status_failure(response->status)) return fail(*failed);
    // The items own their strings, so the result stays valid after the response and its body are
    // gone.
    return accept_listing_body(response->body.view(), folder_id);
}

}  // namespace cloud
