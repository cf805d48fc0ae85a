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

constexpr const char* kNotRecord = "JSON record is not an object or an array";
constexpr const char* kRepeated = "Repeated key in JSON record";
constexpr const char* kMissing = "Missing key in JSON record";
constexpr const char* kFieldCount = "Wrong number of JSON record fields";
constexpr const char* kWrongType = "Wrong type for JSON member";

constexpr std::array<std::string_view, 8> kItemFields = {"id",   "parentId", "name", "isDir",
                                                          "size", "updatedAt", "mime", "link"};
constexpr std::array<std::string_view, 2> kListingFields = {"folder", "items"};

// What the parser builds: the Listing's keys at the top, the Item keys in
// the folder (inside one container) and in each child (inside two). Every
// other member is checked and skipped unbuilt.
constexpr std::array<std::span<const std::string_view>, 3> kKeptKeys = {kListingFields, kItemFields, kItemFields};
// The most values a listing that can pass holds: itself, the folder with its
// fields, the items array and every child with its fields. A body of more is
// refused while it is parsed, so its shape cannot cost more memory than that.
constexpr std::size_t kMaxListingValues =
    1 + (1 + kItemFields.size()) + 1 + kMaxListingItems * (1 + kItemFields.size());

// The value of each declared field, in declared order; null where an object
// lacks the key. Undeclared keys of an object are skipped.
template <std::size_t N>
platform::Result<std::array<const json::Value*, N>> record_values(const json::Value& value,
                                                                  const std::array<std::string_view, N>& fields) {
    std::array<const json::Value*, N> found{};
    if (value.is_array()) {
        if (value.elements().size() != N) return fail(kFieldCount);
        for (std::size_t i = 0; i < N; ++i) found[i] = &value.elements()[i];
        return found;
    }
    if (!value.is_object()) return fail(kNotRecord);
    for (const json::Member& member : value.members()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (member.key.view() != fields[i]) continue;
            if (found[i] != nullptr) return fail(kRepeated);
            found[i] = &member.value;
        }
    }
    return found;
}

bool is_absent(const json::Value* v) { return v == nullptr || v->is_null(); }

platform::Result<std::string> required_text(const json::Value* v) {
    if (v == nullptr) return fail(kMissing);
    const auto text = v->as_string();
    if (!text) return fail(kWrongType);
    return std::string(*text);
}

platform::Result<std::optional<std::string>> optional_text(const json::Value* v) {
    if (is_absent(v)) return std::optional<std::string>{};
    const auto text = v->as_string();
    if (!text) return fail(kWrongType);
    return std::optional<std::string>(std::string(*text));
}

// A plain integer literal from 0 to 2^64 - 1: no sign, fraction or exponent.
platform::Result<std::optional<std::uint64_t>> optional_size(const json::Value* v) {
    if (is_absent(v)) return std::optional<std::uint64_t>{};
    const auto n = v->as_u64();
    if (!n) return fail(kWrongType);
    return std::optional<std::uint64_t>(*n);
}

bool is_invalid_item(const Item& item, std::string_view folder_id) {
    if (!native_auth::is_uuid_text(item.id)) return true;
    if (item.name.empty() || item.name.size() > kMaxItemNameBytes) return true;
    if (item.name == "." || item.name == "..") return true;
    if (native_auth::has_control_character(item.name)) return true;
    if (item.name.find_first_of("/\\") != std::string::npos) return true;
    return !item.parentId || *item.parentId != folder_id;
}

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
        default: return CloudErrorKind::BadData;
    }
}

platform::Result<Item> read_item(const json::Value& value) {
    auto fields = record_values(value, kItemFields);
    if (!fields) return fields.failure();
    const auto& f = *fields;
    Item item;
    auto id = required_text(f[0]);
    if (!id) return id.failure();
    item.id = std::move(*id);
    auto parent = optional_text(f[1]);
    if (!parent) return parent.failure();
    item.parentId = std::move(*parent);
    auto name = required_text(f[2]);
    if (!name) return name.failure();
    item.name = std::move(*name);
    if (f[3] == nullptr) return fail(kMissing);
    const auto is_dir = f[3]->as_bool();
    if (!is_dir) return fail(kWrongType);
    item.isDir = *is_dir;
    auto size = optional_size(f[4]);
    if (!size) return size.failure();
    item.size = *size;
    for (auto [slot, field] : {std::pair{&item.updatedAt, f[5]}, std::pair{&item.mime, f[6]}, std::pair{&item.link, f[7]}}) {
        auto text = optional_text(field);
        if (!text) return text.failure();
        *slot = std::move(*text);
    }
    return item;
}

platform::Result<std::optional<Item>> read_optional_item(const json::Value& value) {
    if (value.is_null()) return std::optional<Item>{};
    auto item = read_item(value);
    if (!item) return item.failure();
    return std::optional<Item>(std::move(*item));
}

platform::Result<std::vector<Item>> read_item_list(const json::Value& value) {
    if (!value.is_array()) return fail(kWrongType);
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
    auto fields = record_values(value, kListingFields);
    if (!fields) return fields.failure();
    Listing listing;
    if ((*fields)[0] != nullptr) {
        auto folder = read_optional_item(*(*fields)[0]);
        if (!folder) return folder.failure();
        listing.folder = std::move(*folder);
    }
    if ((*fields)[1] == nullptr) return fail(kMissing);
    auto items = read_item_list(*(*fields)[1]);
    if (!items) return items.failure();
    listing.items = std::move(*items);
    return listing;
}

platform::Result<Listing> read_listing_body(std::string_view body) {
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

platform::Result<std::vector<Item>, CloudErrorKind> accept_listing_body(std::string_view body,
                                                                         std::string_view folder_id) {
    auto listing = read_listing_body(body);
    if (!listing) return fail(CloudErrorKind::BadData);
    if (!listing->folder || !listing_folder_matches(folder_id, *listing->folder)) return fail(CloudErrorKind::BadData);
    if (listing->items.size() > kMaxListingItems) return fail(CloudErrorKind::BadData);
    if (find_invalid_cloud_item(listing->items, folder_id)) return fail(CloudErrorKind::BadData);
    return std::move(listing->items);
}

platform::Result<std::vector<Item>, CloudErrorKind> fetch_cloud_listing(native_auth::ScopedClient& client,
                                                                         std::string_view folder_id) {
    if (!native_auth::is_uuid_text(folder_id)) return fail(CloudErrorKind::BadData);
    const std::string text = "/cloud/v2/list?folder=" + std::string(folder_id);
    auto response = native_auth::cloud_api_call(client, native_auth::ScopedMethod::Get, text, {}, std::nullopt);
    if (!response) return fail(auth_error_to_cloud_kind(response.error()));
    if (const auto failed = status_failure(response->status)) return fail(*failed);
    return accept_listing_body(response->body.view(), folder_id);
}

}  // namespace cloud
