// The cloud page drawn in a toolkit context without a window: what the
// header offers while a listing runs, which message or table shows for each
// state, the shading of the shown rows, which rows are laid out for a scroll
// position, and a row's web-drive button handing its link to rundll32.
#include "pages/cloud/cloud_page.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_page_text.h"
#include "cloud/tests/test_lease.h"
#include "cloud/unicode_text.h"
#include "packages/app_table.h"
#include "platform/environment.h"
#include "pages/cloud/testing/headless_page.h"
#include "settings/settings.h"
#include "tool_log.h"

namespace cloud {
namespace {

using page_testing::Drawn;
using page_testing::HeadlessPage;

// The page's text styles, as the page draws them.
constexpr text::FontKey kBody = draw::fonts::body;
constexpr text::FontKey kButton = draw::fonts::button;
constexpr text::FontKey kStrong = draw::fonts::strong;
constexpr text::FontKey kTitleCell{text::Family::Display, 13};
constexpr text::FontKey kCell{text::Family::Proportional, 13};
// The shading tests pick out row fills by this exact colour, with alpha ignored, so it has to
// equal the colour the page fills its rows with.
constexpr draw::Color kRowFill{14, 20, 32};
constexpr draw::Color kBright{242, 247, 255};
constexpr draw::Color kMuted{164, 173, 202};

const native_auth::Account kAccount{"emp-0001", "Somying"};

// Makes a row whose size reads "1.0 KB" in the table. The id is built before the name is moved out
// of the parameter, and the item is copied into the entry, so its name can still be read for the
// last field. That field is the lower-cased location and name: "PLAN.png" gives "savoli / kelto /
// plan.png".
CloudEntry entry(std::string name, std::optional<std::string> link = std::nullopt) {
    Item item;
    item.id = "id-" + name;
    item.name = std::move(name);
    item.size = 1'000;
    item.updatedAt = "2024-05-01T10:00:00Z";
    item.link = std::move(link);
    const std::string location = "Savoli / Kelto";
    return CloudEntry{item, location, unicode_lower(location + " / " + item.name)};
}

std::uint8_t alpha(ImU32 colour) { return static_cast<std::uint8_t>(colour >> IM_COL32_A_SHIFT); }
// Alpha is masked off on both sides, so a text that is drawn faded still counts as having its
// style's colour.
bool same_rgb(ImU32 colour, draw::Color want) {
    return (colour & ~IM_COL32_A_MASK) == (draw::to_u32(want) & ~IM_COL32_A_MASK);
}

// The page for one signed-in account at a content scale, with a stand-in
// for the worker thread that keeps the start records, so the test reads
// requests and replies.
class CloudPageTest : public testing::TestWithParam<float> {
protected:
    // The launch reports success but starts no thread, so a request stays unanswered until the
    // test itself changes the panel. Each start record is held by pointer and keeps its address
    // when the vector grows.
    void SetUp() override {
        panel_.launch_worker = [this](CloudWorkerStart start) -> platform::Status<> {
            workers_.push_back(std::make_unique<CloudWorkerStart>(std::move(start)));
            return {};
        };
    }

    // The view is built anew for each frame from the fixture's members. The returned function
    // captures the fixture and must not outlive it.
    std::function<void()> page_body() {
        return [this] { draw_cloud_page(panel_, &kAccount, CloudPageView{page_.text(), icons_, [] {}}); };
    }
    void draw() { page_.frames(page_body()); }
    void click(ImVec2 at) { page_.click(at, page_body()); }

    // The page as after an accepted reply.
    void show(CloudContents contents, std::string search = {}) {
        // The panel is marked as belonging to the same account that page_body hands to the page; a
        // panel left without an account id sends a listing request on its first repaint.
        panel_.account_id = kAccount.id;
        // The contents arrive by value and get their own lease here, so a caller can show the same
        // listing again with another search.
        contents.lease = lease_.lease();
        panel_.state = page_state::Loaded{std::move(contents)};
        panel_.awaiting_reply = false;
        panel_.search_text = std::move(search);
    }

    // Empties the queue of the newest worker and returns what had gathered there since the last
    // call. A second call with no page activity in between therefore gives an empty list, and so
    // does a call before any worker was launched.
    std::vector<CloudRequest> requests() {
        std::vector<CloudRequest> out;
        if (workers_.empty()) return out;
        for (auto r = workers_.back()->requests.try_receive(); r; r = workers_.back()->requests.try_receive())
            out.push_back(std::move(*r));
        return out;
    }

    // The one placement of `text`; fails the test when there is not exactly one.
    Drawn only(std::string_view text, text::FontKey key) {
        // A value must be returned, so the count is checked with EXPECT, which lets the test go
        // on. A missing text gives a zero box with colour 0, and a repeated one gives its first
        // placement.
        const auto found = page_.find(text, key);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? Drawn{} : found[0];
    }

    // The toolkit names a child window after its parent, a slash, its own name, an underscore and
    // an id, so the search stops at the underscore. The window exists only once the page has drawn
    // a table; before that the result is null.
    static ImGuiWindow* rows_window() {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string_view(window->Name).find("/savoli-cloud-files_") != std::string_view::npos) return window;
        return nullptr;
    }
    // The distance between the tops of two neighbouring rows: the row's own height plus the gap
    // the toolkit leaves between items. The fill covers the height but not the gap.
    float pitch() const { return page_.text().pt(46) + ImGui::GetStyle().ItemSpacing.y; }

    // Declared first, so the toolkit context is made before the members below and goes away after
    // them. The test parameter is the content scale.
    HeadlessPage page_{GetParam(), ImVec2(1280, 850)};
    std::map<std::string, draw::GpuImage> icons_;
    CloudPanel panel_;
    std::vector<std::unique_ptr<CloudWorkerStart>> workers_;
    TestLease lease_;
};

TEST_P(CloudPageTest, WhileAListingRunsRefreshIsDisabledAndCancelShown) {
    // The text is registered with the number 7 in it, so it is found only once the page reads 7
    // from the request's progress.
    const std::string loading = cloud_loading_text(7);
    page_.look_for(kCloudRefresh, kButton);
    page_.look_for(kCloudCancel, kButton);
    page_.look_for(loading, kBody);

    draw();  // the first repaint sends the first request
    std::vector<CloudRequest> sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // The progress is shared with the page, which reads it while drawing. Storing 7 here stands
    // for a worker that has walked seven entries.
    sent[0].progress->store(7);
    draw();
    ASSERT_TRUE(panel_.awaiting_reply);
    const Drawn refresh = only(kCloudRefresh, kButton);
    const Drawn cancel = only(kCloudCancel, kButton);
    EXPECT_LT(alpha(refresh.colour), 255) << "Refresh is drawn disabled";
    EXPECT_EQ(alpha(cancel.colour), 255);
    EXPECT_LT(refresh.max.x, cancel.min.x) << "Cancel follows Refresh";
    EXPECT_EQ(only(loading, kBody).colour, draw::to_u32(kBright));

    click(refresh.centre());
    EXPECT_TRUE(requests().empty()) << "a disabled Refresh sends nothing";
    EXPECT_TRUE(panel_.awaiting_reply);

    click(cancel.centre());
    // The flag is read from the request taken earlier, which shows that Cancel reaches the listing
    // already handed to the worker and does not merely change the page.
    EXPECT_TRUE(sent[0].cancel.raised());
    EXPECT_FALSE(panel_.awaiting_reply);
    ASSERT_TRUE(std::holds_alternative<page_state::Failed>(panel_.state));
    EXPECT_EQ(std::get<page_state::Failed>(panel_.state).kind, CloudErrorKind::Cancelled);

    // Not loading any more: Refresh is enabled, Cancel gone, and a click sends a request.
    draw();
    const Drawn enabled = only(kCloudRefresh, kButton);
    EXPECT_EQ(alpha(enabled.colour), 255);
    EXPECT_TRUE(page_.find(kCloudCancel, kButton).empty());
    EXPECT_TRUE(page_.find(loading, kBody).empty());
    click(enabled.centre());
    sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sequence, 3u);  // 1, then 2 taken by Cancel
    EXPECT_TRUE(panel_.awaiting_reply);
}

TEST_P(CloudPageTest, TheAppChoiceListsTheAppsFromItsFirstRowInTableOrder) {
    const auto& apps = packages::suite_apps();
    for (const auto& app : apps) page_.look_for(app.display_name, kButton);
    page_.look_for(kCloudRefresh, kButton);
    // Drawn as in the hub's page area, whose panel keeps its wide margin pushed while the page draws.
    const auto in_page_area = [this] {
        // A popup takes its padding from the style in force when it is drawn, so this wide margin
        // could reach the app list as a gap above its first row. The last check of this test looks
        // for that gap.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, page_.text().pt(24, 24));
        page_body()();
        ImGui::PopStyleVar();
    };
    show(CloudContents{});
    page_.frames(in_page_area);
    const Drawn refresh = only(kCloudRefresh, kButton);
    // The closed choice, in the toolkit's own font, sits left of Refresh.
    page_.click(ImVec2(refresh.min.x - page_.text().pt(110), refresh.centre().y), in_page_area);
    // The click's own frames open the list; these further frames lay it out and draw its glyphs
    // before they are looked up.
    page_.frames(in_page_area);
    const ImGuiWindow* list = nullptr;
    // The toolkit keeps closed windows in its list, so a popup counts only when it is also active
    // in the current frame.
    for (const ImGuiWindow* window : GImGui->Windows)
        if ((window->Flags & ImGuiWindowFlags_Popup) != 0 && window->Active) list = window;
    ASSERT_NE(list, nullptr) << "the list did not open";

    // The rows in view, one line each in table order, an even pitch apart.
    std::vector<Drawn> rows;
    for (const auto& app : apps) {
        const auto found = page_.find(app.display_name, kButton);
        // Apps below the visible part of the list have no glyphs to find, so the first missing
        // name ends the run. What is gathered is the unbroken start of the table.
        if (found.empty()) break;
        EXPECT_EQ(found.size(), 1u) << app.display_name;
        if (found.size() != 1u) continue;
        rows.push_back(found[0]);
    }
    // Stops the test here when too few rows were found, which also makes the reads of the first
    // two rows below valid.
    ASSERT_GE(rows.size(), 8u) << "the first rows of the table are in view";
    const float pitch = rows[1].min.y - rows[0].min.y;
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NEAR(rows[i].min.y - rows[i - 1].min.y, pitch, 1.0f) << i;
    EXPECT_EQ(panel_.app_index, 0u) << "opening the list chooses nothing";
    // The first name must start less than one row below the list's top. With a pitch of 30 and a
    // top at 100, a name at 108 passes, while one pushed down by an empty row to 138 fails.
    EXPECT_LT(rows[0].min.y - list->Pos.y, pitch) << "an empty row above " << apps[0].display_name;
}

TEST_P(CloudPageTest, EachStateShowsItsOneMessageOrTheTable) {
    // These strings are named because the tables below hold views into them; they must live as
    // long as both tables.
    const std::string count0 = cloud_count_text(0);
    const std::string count3 = cloud_count_text(3);
    const std::string count1 = cloud_count_text(1);
    struct Text {
        std::string_view text;
        text::FontKey key;
        draw::Color colour;
    };
    // The texts checked in each case, with their style and colour. A text listed here but not
    // expected by a case must be absent from it, so a new entry tightens the whole table of cases.
    const std::vector<Text> texts{
        {cloud_error_message(CloudErrorKind::Access), kBody, kBright},
        {cloud_error_message(CloudErrorKind::Unreachable), kBody, kBright},
        {cloud_error_message(CloudErrorKind::BadData), kBody, kBright},
        {cloud_error_message(CloudErrorKind::Cancelled), kBody, kBright},
        {count0, kStrong, kBright},
        {count1, kStrong, kBright},
        {count3, kStrong, kBright},
        {kCloudFolderButton, kButton, kBright},
        {kCloudPartialNote, kBody, kMuted},
        {kCloudNoAppFolder, kBody, kBright},
        {kCloudEmptyFolder, kBody, kBright},
        {kCloudNoMatch, kBody, kBright},
        {kCloudColumnTitles[0], kTitleCell, kBright},
    };
    for (const Text& t : texts) page_.look_for(t.text, t.key);

    const std::string link = "https://" + settings::webdrive_host() + "/s/folder1";
    const auto listing = [&](bool found, bool partial, bool web_link, std::size_t entries) {
        CloudContents c;
        c.app_folder_found = found;
        c.partial = partial;
        if (web_link) c.web_link = link;
        for (std::size_t i = 0; i < entries; ++i) c.entries.push_back(entry("plan-" + std::to_string(i) + ".png"));
        return c;
    };
    struct Case {
        const char* name;
        std::optional<CloudErrorKind> failed;  // else the listing below
        CloudContents contents;
        std::string search;
        std::vector<std::string_view> shown;  // top to bottom; every other text is absent
        // Kept apart from the list above because the button stands on the same line as the count
        // and would break the top-to-bottom check.
        bool folder_button = false;
    };
    // The search is trimmed and ignores case: "  PLAN-1 " leaves plan-1.png of three files, so the
    // count is 1. A search of blanks counts as none, which gives the empty-folder text, not the
    // no-match one. A missing app folder is reported even when a search is set.
    const std::vector<Case> cases{
        {"access", CloudErrorKind::Access, {}, "", {cloud_error_message(CloudErrorKind::Access)}},
        {"unreachable", CloudErrorKind::Unreachable, {}, "", {cloud_error_message(CloudErrorKind::Unreachable)}},
        {"bad data", CloudErrorKind::BadData, {}, "", {cloud_error_message(CloudErrorKind::BadData)}},
        {"cancelled", CloudErrorKind::Cancelled, {}, "", {cloud_error_message(CloudErrorKind::Cancelled)}},
        {"table", std::nullopt, listing(true, false, true, 3), "", {count3, kCloudColumnTitles[0]}, true},
        {"partial table with the folder link", std::nullopt, listing(true, true, true, 3), "",
         {count3, kCloudPartialNote, kCloudColumnTitles[0]}, true},
        {"partial without a folder link", std::nullopt, listing(true, true, false, 3), "",
         {count3, kCloudPartialNote, kCloudColumnTitles[0]}},
        {"search narrows the count", std::nullopt, listing(true, false, true, 3), "  PLAN-1 ",
         {count1, kCloudColumnTitles[0]}, true},
        {"no app folder, whatever the search", std::nullopt, listing(false, false, true, 0), "plan",
         {count0, kCloudNoAppFolder}, true},
        {"empty folder", std::nullopt, listing(true, false, false, 0), " \t", {count0, kCloudEmptyFolder}},
        {"no match", std::nullopt, listing(true, false, false, 3), "zzz", {count0, kCloudNoMatch}},
        {"partial and no match: the note above the message", std::nullopt, listing(true, true, true, 3), "zzz",
         {count0, kCloudPartialNote, kCloudNoMatch}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failed) {
            panel_.account_id = kAccount.id;
            panel_.state = page_state::Failed{*c.failed};
            panel_.search_text = c.search;
        } else {
            show(c.contents, c.search);
        }
        draw();
        // Starts below zero, so that the first text passes wherever it stands on the page.
        float above = -1;
        for (const std::string_view want : c.shown) {
            // The cases name texts without a style, so the style is looked up in the table above;
            // placements are found by text and style together.
            const Drawn drawn = only(want, [&] {
                for (const Text& t : texts)
                    if (t.text == want) return t.key;
                return kBody;
            }());
            EXPECT_GT(drawn.min.y, above) << want << " is below the text before it";
            above = drawn.max.y;
        }
        for (const Text& t : texts) {
            const auto found = page_.find(t.text, t.key);
            // Views compare by their characters, so a text matches even where the two tables hold
            // different pointers.
            const bool listed = std::find(c.shown.begin(), c.shown.end(), t.text) != c.shown.end();
            const bool expected = listed || (t.text == kCloudFolderButton && c.folder_button);
            EXPECT_EQ(found.size(), expected ? 1u : 0u) << t.text;
            for (const Drawn& d : found) EXPECT_TRUE(same_rgb(d.colour, t.colour)) << t.text;
        }
    }
}

TEST_P(CloudPageTest, EvenShownRowsAreFilledWhateverTheSearch) {
    CloudContents contents;
    contents.app_folder_found = true;
    // Even numbers get "a-" and odd ones "b-", so each search keeps files of one parity. Shading
    // by place in the full listing would then fill no row for "b-" and each row for "a-"; shading
    // by place among the shown rows fills every other one in both.
    for (int i = 0; i < 10; ++i) contents.entries.push_back(entry((i % 2 ? "b-" : "a-") + std::to_string(i) + ".txt"));
    for (const CloudEntry& e : contents.entries) page_.look_for(e.item.name, kStrong);
    page_.look_for("1.0 KB", kCell);
    struct Case {
        const char* search;
        std::vector<std::string> shown;  // names, in order
    };
    const std::vector<Case> cases{
        {"", {"a-0.txt", "b-1.txt", "a-2.txt", "b-3.txt", "a-4.txt", "b-5.txt", "a-6.txt", "b-7.txt", "a-8.txt",
              "b-9.txt"}},
        {"b-", {"b-1.txt", "b-3.txt", "b-5.txt", "b-7.txt", "b-9.txt"}},
        {"a-", {"a-0.txt", "a-2.txt", "a-4.txt", "a-6.txt", "a-8.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        show(contents, c.search);
        draw();
        const ImGuiWindow* rows = rows_window();
        EXPECT_NE(rows, nullptr);
        if (rows == nullptr) continue;
        std::vector<Drawn> fills;
        // Shapes of the same colour in other windows are left out, so the count covers the rows
        // alone.
        for (const Drawn& fill : page_.fills(kRowFill))
            if (fill.window == rows->Name) fills.push_back(fill);
        // Half the shown rows, rounded up, as the first is filled: ten rows give 5 fills, and the
        // five "b-" rows give 3, under b-1, b-5 and b-9.
        EXPECT_EQ(fills.size(), (c.shown.size() + 1) / 2);
        if (fills.size() != (c.shown.size() + 1) / 2) continue;
        const auto sizes = page_.find("1.0 KB", kCell);
        EXPECT_EQ(sizes.size(), c.shown.size()) << "one size cell per shown row";
        for (const Drawn& size : sizes) EXPECT_TRUE(same_rgb(size.colour, kMuted));
        for (std::size_t row = 0; row < c.shown.size(); ++row) {
            SCOPED_TRACE(c.shown[row]);
            const Drawn name = only(c.shown[row], kStrong);
            // The cursor's start position already includes the scroll offset, so adding whole
            // pitches gives the row's top on the screen.
            const float top = rows->DC.CursorStartPos.y + static_cast<float>(row) * pitch();
            EXPECT_GE(name.min.y, top);
            EXPECT_LT(name.max.y, top + page_.text().pt(46));
            const bool filled = std::any_of(fills.begin(), fills.end(), [&](const Drawn& f) {
                return f.min.y <= name.min.y && f.max.y >= name.max.y;
            });
            EXPECT_EQ(filled, row % 2 == 0);
        }
        for (const Drawn& fill : fills) {
            // Turns the fill's top back into a row number, which must be whole to within a
            // hundredth: half a pixel for a pitch of 50.
            const float row = (fill.min.y - rows->DC.CursorStartPos.y) / pitch();
            EXPECT_NEAR(row, std::round(row), 0.01f);
            EXPECT_EQ(static_cast<int>(std::round(row)) % 2, 0);
            EXPECT_NEAR(fill.max.y - fill.min.y, page_.text().pt(46), 0.5f);
        }
    }
}

// A row's fill is drawn whole even where the view cuts it, so the fills of
// the even rows show which rows were laid out.
TEST_P(CloudPageTest, OnlyTheRowsInViewAreLaidOut) {
    constexpr int count = 20'000;
    CloudContents contents;
    contents.app_folder_found = true;
    for (int i = 0; i < count; ++i) contents.entries.push_back(entry("n-" + std::to_string(i) + ".txt"));
    show(std::move(contents));
    draw();
    ImGuiWindow* rows = rows_window();
    ASSERT_NE(rows, nullptr);
    const float view = rows->InnerClipRect.GetHeight();
    ASSERT_GT(view, pitch() * 3) << "room for a few rows";
    const float end = static_cast<float>(count) * pitch();
    // The positions cover the top, a cut odd row (3), a cut even row (10,000), another cut odd one
    // (10,001) and a place far past the end, which the toolkit pulls back to the last full view.
    for (const float wanted : {0.0f, 3.5f * pitch(), 10'000.25f * pitch(), 10'001.6f * pitch(), end * 2}) {
        SCOPED_TRACE(wanted);
        // This only stores a target; the toolkit applies and limits it when the window next
        // begins. The page must be drawn before the scroll is read back.
        ImGui::SetScrollY(rows, wanted);
        draw();
        const float scroll = rows->Scroll.y;
        if (wanted < end) {
            EXPECT_NEAR(scroll, wanted, 1.0f);
        }
        // Rows partly in view count at both ends. With a pitch of 50, a view of 600 and a scroll
        // of 175, the first is 3 and the last is 15, so the fills expected are those of rows 4 to
        // 14 with even numbers.
        const int first = static_cast<int>(std::floor(scroll / pitch()));
        const int last = std::min(count - 1, static_cast<int>(std::floor((scroll + view) / pitch())));
        if (wanted >= end) {
            EXPECT_EQ(last, count - 1) << "scrolled to the end";
        }
        std::vector<int> want_filled;
        for (int i = first; i <= last; ++i)
            if (i % 2 == 0) want_filled.push_back(i);
        std::vector<int> filled;
        for (const Drawn& fill : page_.fills(kRowFill))
            if (fill.window == rows->Name)
                filled.push_back(static_cast<int>(std::lround((fill.min.y - rows->DC.CursorStartPos.y) / pitch())));
        // Comparing the full lists in drawing order catches a missing row, a row laid out outside
        // the view and a wrong order alike.
        EXPECT_EQ(filled, want_filled);
    }
}

// rundll32 from SystemRoot, the recording stand-in.
class CloudRowLinkTest : public CloudPageTest {
protected:
    dev::ToolLog log_{WINDOWS_TOOLS, "cloud-row-link"};
};

TEST_P(CloudRowLinkTest, ARowButtonOpensTheAcceptedLinkAndOnlyForALinkWithinTheRules) {
    // A web-drive host on https's default port, whose 443 may be written out.
    platform::set_env("SAVOLI_WEBDRIVE_HOST", "drive.savol");
    page_.look_for(kCloudRowButton, kButton);
    // Read after the variable is set above, so that the links below are built for the host the
    // page will accept.
    const std::string host = settings::webdrive_host();
    std::string upper = host;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string id32(32, 'q');
    struct Case {
        const char* name;
        std::optional<std::string> link;
        std::optional<std::string> opened;  // none: no button in the row
    };
    // An accepted id has 6 to 32 characters, with dash and underscore allowed; 5, 33 and a dot are
    // refused. What is opened is the link in its plain form: capitals in the host and ":443" are
    // dropped, while the id keeps its case, as in Share7.
    const std::vector<Case> cases{
        {"id of 6", "https://" + host + "/s/abc-_6", "https://" + host + "/s/abc-_6"},
        {"port 443 and a host in capitals", "https://" + upper + ":443/s/Share7", "https://" + host + "/s/Share7"},
        {"id of 32", "https://" + host + "/s/" + id32, "https://" + host + "/s/" + id32},
        {"id of 5", "https://" + host + "/s/abcde", std::nullopt},
        {"id of 33", "https://" + host + "/s/" + id32 + "q", std::nullopt},
        {"a dot in the id", "https://" + host + "/s/abc.def", std::nullopt},
        {"another port", "https://" + host + ":8443/s/abcdef", std::nullopt},
        {"no link", std::nullopt, std::nullopt},
        {"id of 6 again, after the refused ones", "https://" + host + "/s/zz9_-Z", "https://" + host + "/s/zz9_-Z"},
    };
    // Taken from the first case, so that a row without a button can still be clicked where its
    // button would be.
    std::optional<ImVec2> button_place;  // where the button of a one-row table sits
    std::string expected_log;
    std::size_t lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudContents contents;
        contents.app_folder_found = true;
        contents.entries.push_back(entry("report.pdf", c.link));
        show(std::move(contents));
        draw();
        const auto buttons = page_.find(kCloudRowButton, kButton);
        EXPECT_EQ(buttons.size(), c.opened ? 1u : 0u);
        if (buttons.size() != (c.opened ? 1u : 0u)) continue;
        if (c.opened) {
            if (!button_place) button_place = buttons[0].centre();
            // The button must not move between cases; otherwise the clicks on rows without one
            // would miss the place and prove nothing.
            EXPECT_NEAR(buttons[0].centre().x, button_place->x, 1.0f);
            EXPECT_NEAR(buttons[0].centre().y, button_place->y, 1.0f);
            // The log is never cleared, so the expected text grows with each accepted link: three
            // lines after the first three cases, still three through the refused ones, and four at
            // the end.
            expected_log += *c.opened + "\n";
            ++lines;
        }
        EXPECT_TRUE(button_place) << "the first case has a button";
        if (!button_place) continue;
        click(*button_place);
        // The text is compared from the start of the log, so a refused link that was opened anyway
        // would also upset the last case, which follows the refused ones.
        EXPECT_EQ(log_.with_lines(lines), expected_log);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, CloudPageTest, ::testing::Values(1.0f, 1.5f));
// The derived fixture is a suite of its own and needs its own scales; it does not run the tests of
// its base again.
INSTANTIATE_TEST_SUITE_P(Scales, CloudRowLinkTest, ::testing::Values(1.0f, 1.5f));

}  // namespace
}  // namespace cloud
