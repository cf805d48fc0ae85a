// One folder of the user's cloud space: the listing call through the cloud
// gate, the strict reading of its answer and the rules every child must
// pass before the hub uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_auth/auth_error.h"
#include "native_auth/scoped_client.h"
#include "platform/json.h"
#include "platform/result.h"

namespace cloud {

// A file or folder as the service lists it; the JSON keys are the field names.
struct Item {
    std::string id;
    std::optional<std::string> parentId;
    std::string name;
    bool isDir = false;
    std::optional<std::uint64_t> size;
    std::optional<std::string> updatedAt;
    std::optional<std::string> mime;
    std::optional<std::string> link;
};

struct Listing {
    std::optional<Item> folder;  // the listed folder itself
    std::vector<Item> items;     // its children, in the service's order
};

enum class CloudErrorKind : std::uint8_t { Access = 0, Unreachable = 1, BadData = 2, Cancelled = 3 };

inline constexpr std::size_t kMaxListingItems = 20'000;
inline constexpr std::size_t kMaxItemNameBytes = 1'024;
inline constexpr std::size_t kMaxListingDepth = 128;

CloudErrorKind auth_error_to_cloud_kind(native_auth::AuthError error);

// The readers take a parsed value; undeclared keys are skipped, a declared
// key twice is refused, and the array form holds the members in order.
platform::Result<Listing> read_listing(const platform::json::Value& value);
platform::Result<Item> read_item(const platform::json::Value& value);
platform::Result<std::optional<Item>> read_optional_item(const platform::json::Value& value);
platform::Result<std::vector<Item>> read_item_list(const platform::json::Value& value);

// The whole body as one Listing: white space around it only, nesting within
// 128 levels, also inside skipped values. Skipped values are checked but
// never built, and a body of more values than a listing of 20,000 children
// can hold is refused, so the memory it takes follows its size, not its shape.
platform::Result<Listing> read_listing_body(std::string_view body);

bool listing_folder_matches(std::string_view folder_id, const Item& folder);

// True at the first child that breaks a rule of names, ids or parents.
bool find_invalid_cloud_item(const std::vector<Item>& items, std::string_view folder_id);

// The children in a 200 body answering the listing of `folder_id`, once the
// body has passed every rule; BadData otherwise.
platform::Result<std::vector<Item>, CloudErrorKind> accept_listing_body(std::string_view body,
                                                                         std::string_view folder_id);

// The children of one folder, or why they cannot be had.
platform::Result<std::vector<Item>, CloudErrorKind> fetch_cloud_listing(native_auth::ScopedClient& client,
                                                                         std::string_view folder_id);

}  // namespace cloud
