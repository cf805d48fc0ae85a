/*
 * Checks the rules of the cloud listing that need neither a service nor a thread: matching app
 * folder names, lowercasing, ordering entries and walking folders. The walk gets its listings from
 * an in-memory folder with a chosen number of empty sub-folders. That tree counts the listings
 * asked of it, so a test can tell from the count how far a walk went, and from the result whether
 * it was complete, partial or failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/cloud_worker.h"
#include "cloud/unicode_text.h"
#include "packages/app_table.h"
#include "result_checks.h"

namespace cloud {
namespace {

// The id must be in the suite table, since the lookup is dereferenced unchecked.
const packages::AppDescriptor& app(std::string_view id) { return *packages::find_suite_app(id); }

// The whole name has to match: a trailing space is enough to fail, and another app's name never
// counts.
TEST(IsAppFolderName, DisplayNameOrAnOlderNameInAsciiCase) {
    struct Case { std::string_view app; std::string name; bool expected; };
    const Case cases[] = {
        {"kelto", "Savoli Kelto", true},
        {"kelto", "SAVOLI KELTO", true},
        {"kelto", "savoli kelto", true},
        {"kelto", "Savoli Kelto ", false},
        {"kelto", "Savoli Ravik", false},
        {"tembi", std::string(app("tembi").display_name), true},
        {"tembi", "SAVOLI TEMBI", true},
        {"sorel", "Savoli Sorel", true},
        {"kelto", "savoli tembi", false},
        {"tembi", "savoli sorel", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_app_folder_name(app(c.app), c.name), c.expected) << c.app << " " << c.name;
}

TEST(IsAppFolderName, NonAsciiCaseDoesNotMatch) {
    packages::AppDescriptor accented = app("kelto");
    // Only ASCII letters are folded, so "savoli É" matches through its S while é and É stay
    // different.
    accented.display_name = "Savoli É";
    EXPECT_TRUE(is_app_folder_name(accented, "savoli É"));
    EXPECT_FALSE(is_app_folder_name(accented, "savoli é"));
}

// A sigma before " / " ends its word too, so each part of a path gets its own final form.
// Lowercasing may also lengthen the text: İ goes from two bytes to three.
TEST(UnicodeLower, FullMappingAndFinalSigma) {
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"Savoli / Kelto / PHOTO.PNG", "savoli / kelto / photo.png"},
        {"ÀÉÎ", "àéî"},
        {"İ", "i\xCC\x87"},            // one character becomes two
        {"ΟΔΟΣ", "οδος"},              // final sigma at the end of a word
        {"ΟΔΟΣ / Α", "οδος / α"},
        {"ΣΑ", "σα"},                  // not final
        {"ภาพถ่าย", "ภาพถ่าย"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.text), c.expected) << c.text;
}

CloudEntry entry(std::string key, std::string id) {
    CloudEntry e;
    e.key = std::move(key);
    e.item.id = std::move(id);
    return e;
}

// The two equal keys fall back to the ids, 3 before 9. A key comes before longer ones that it
// begins, and é sorts after z because its first byte, C3, is above 7A.
TEST(SortCloudEntries, BytesOfTheKeyThenTheId) {
    std::vector<CloudEntry> entries = {entry("savoli / b", "1"), entry("savoli / a / x", "2"), entry("savoli / a", "9"),
                                       entry("savoli / a", "3"), entry("savoli / \xC3\xA9", "4"), entry("savoli / z", "5")};
    sort_cloud_entries(entries);
    std::vector<std::string> order;
    for (const auto& e : entries) order.push_back(e.item.id);
    EXPECT_EQ(order, (std::vector<std::string>{"3", "9", "2", "1", "5", "4"}));
}

Item folder_item(unsigned n, const std::string& parent) {
    Item item;
    // Pads the decimal number to twelve digits, so 7 ends in 000000000007.
    item.id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n);
    item.parentId = parent;
    item.name = "f" + std::to_string(n);
    item.isDir = true;
    return item;
}

// An app folder holding `count` empty sub-folders, listed from memory.
struct WideTree {
    // The app folder's number lies far above the children's, which count up from 0, so no id
    // repeats by accident.
    explicit WideTree(unsigned count) : app(folder_item(1'000'000, "root")) {
        for (unsigned i = 0; i < count; ++i) children.push_back(folder_item(i, app.id));
    }
    // The lister points back at this tree, so the tree must outlive it.
    FolderLister lister() {
        return [this](std::string_view id) -> platform::Result<std::vector<Item>, CloudErrorKind> {
            ++listings;
            if (id == app.id) return children;
            return std::vector<Item>{};
        };
    }
    Item app;
    std::vector<Item> children;
    unsigned listings = 0;
};

TEST(WalkAppFolders, TwoThousandListingsAtMost) {
    const CloudRequest request;
    // The app folder takes one listing, so 1,999 sub-folders come to exactly 2,000. With 2,000 the
    // last one stays unlisted and the result is partial, yet all 2,000 still appear as entries.
    for (const auto& [subfolders, partial] : {std::pair{1'999u, false}, std::pair{2'000u, true}}) {
        SCOPED_TRACE(subfolders);
        WideTree tree(subfolders);
        auto walked = walk_app_folders(tree.lister(), request, "root", {&tree.app});
        EXPECT_TRUE(succeeded(walked));
        if (!walked) continue;
        EXPECT_EQ(walked->partial, partial) << subfolders;
        EXPECT_EQ(walked->entries.size(), subfolders);
        EXPECT_EQ(tree.listings, 2'000u) << subfolders;
    }
}

TEST(WalkAppFolders, CancelStopsBeforeTheNextListing) {
    WideTree tree(3);
    CloudRequest request;
    FolderLister list = [&](std::string_view id) {
        // Raised during the first listing, which still completes; the walk sees the flag before it
        // asks for the second.
        request.cancel.raise();
        return tree.lister()(id);
    };
    auto walked = walk_app_folders(list, request, "root", {&tree.app});
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), CloudErrorKind::Cancelled);
    EXPECT_EQ(tree.listings, 1u);
}

TEST(WalkAppFolders, TheRootsIdInAListingIsBadData) {
    WideTree tree(1);
    // The root is never listed here, so its id must count as seen from the start.
    tree.children[0].id = "root";
    auto walked = walk_app_folders(tree.lister(), CloudRequest{}, "root", {&tree.app});
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), CloudErrorKind::BadData);
}

}  // namespace
}  // namespace cloud
