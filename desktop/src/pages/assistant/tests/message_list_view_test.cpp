// The transcript list of the chat column in a toolkit context without a
// window: it draws only the entries in view, yet every entry stands where a
// list that draws them all puts it, it follows new entries at its end, and
// Copy works on an entry of a long transcript.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/tests/toolkit.h"
#include "pages/assistant/chat_column.h"

namespace assistant {
namespace {

// Only one view at a time: each has a toolkit context of its own.
constexpr float kScreenWidth = 1000;
constexpr float kShortScreen = 900;
constexpr float kTallScreen = 60000;  // every entry of the transcripts below in view

// Entries of differing lengths, the assistant's with steps, an interrupted
// and a resolved one among them.
std::vector<ChatItem> transcript(std::size_t entries) {
    std::vector<ChatItem> items;
    for (std::size_t i = 0; i < entries; ++i) {
        ChatItem item;
        item.is_user = i % 2 == 0;
        std::string text = item.is_user ? "ช่วยสร้าง Bin ชื่อ งานใหม่ " : "สร้าง Bin แล้ว ขั้นตอนที่ทำสำเร็จคงอยู่ในแอป ";
        for (std::size_t k = 0; k < i % 7; ++k) text += "และย้ายคลิปที่เลือกเข้าไป ";
        item.text = text + std::to_string(i);
        if (!item.is_user && i % 4 == 1) item.steps = {{"อ่านบริบทของโปรเจกต์", true}, {"สร้าง Bin", i % 8 == 1}};
        item.is_error = i % 10 == 5;
        item.resolved = i % 20 == 5;
        items.push_back(std::move(item));
    }
    return items;
}

ImGuiWindow* message_list() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).find("/savoli-chat-messages_") != std::string_view::npos) return window;
    }
    return nullptr;
}

// The filled shapes of exactly `colour` in the list's last frame, in the
// order drawn. A filled shape's vertices come every other index (its
// fringe between); another shape starts after a longer gap.
std::vector<draw::DrawnExtent> filled_shapes(ImU32 colour) {
    const ImVector<ImDrawVert>& vertices = message_list()->DrawList->VtxBuffer;
    std::vector<draw::DrawnExtent> shapes;
    int last = -10;
    for (int i = 0; i < vertices.Size; ++i) {
        if (vertices[i].col != colour) continue;
        if (i - last > 2) shapes.emplace_back();
        draw::DrawnExtent& shape = shapes.back();
        shape.min = ImMin(shape.min, vertices[i].pos);
        shape.max = ImMax(shape.max, vertices[i].pos);
        ++shape.count;
        last = i;
    }
    return shapes;
}

// The tops of the user bubbles and of the step blocks' headers drawn in the
// last frame (both in one fill), in the list's content coordinates (its
// scroll added back).
std::vector<float> filled_tops() {
    const ImGuiWindow* list = message_list();
    std::vector<float> tops;
    for (const draw::DrawnExtent& shape : filled_shapes(draw::to_u32(draw::colors::raised_box)))
        tops.push_back(shape.min.y - list->Pos.y + list->Scroll.y);
    return tops;
}

class MessageListView {
public:
    explicit MessageListView(std::vector<ChatItem> items, ImVec2 screen = ImVec2(kScreenWidth, kShortScreen))
        : toolkit_(1.0f) {
        panel.transcript = std::move(items);
        ImGui::GetIO().DisplaySize = screen;
        frames(4);
    }

    void resize(ImVec2 screen) {
        ImGui::GetIO().DisplaySize = screen;
        frames(4);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void frame() {
        toolkit_.frame([&] { draw(); });
    }
    void click(ImVec2 at) {
        toolkit_.click(at, [&] { draw(); });
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frames(2);
    }
    // Scrolled there from the next frame on.
    void scroll_to(float y) {
        ImGuiWindow* list = message_list();
        list->ScrollTarget.y = y;
        list->ScrollTargetCenterRatio.y = 0.0f;
        frames(3);
    }
    float scroll() const { return message_list()->Scroll.y; }
    float scroll_max() const { return message_list()->ScrollMax.y; }
    float content_height() const { return message_list()->ContentSize.y; }
    // Text layouts looked up in one frame: what the frame laid out.
    std::uint64_t layouts_in_one_frame() {
        const auto count = [&] {
            const text::LayerStats stats = toolkit_.text().layer()->stats();
            return stats.layouts_made + stats.layouts_reused;
        };
        const std::uint64_t before = count();
        frame();
        return count() - before;
    }

    AssistantPanel panel;

private:
    void draw() {
        draw_chat_panel(toolkit_.text(), panel,
                        [](AssistantPanel&, RequestKind) { return platform::Status<std::string>{}; });
    }
    draw::Toolkit toolkit_;
};

// Each top of `part` is one of `whole`.
void expect_among(const std::vector<float>& part, const std::vector<float>& whole, const char* where) {
    ASSERT_FALSE(part.empty()) << where;
    for (const float top : part) {
        const bool found = std::any_of(whole.begin(), whole.end(), [&](float t) { return std::abs(t - top) < 0.01f; });
        EXPECT_TRUE(found) << where << ": a bubble at " << top << " that the whole list does not have";
    }
}

TEST(MessageList, ALongTranscriptLaysOutNoMoreThanAShortOne) {
    // Both end with the same entries, which are the ones in view at the end.
    std::vector<ChatItem> long_items = transcript(2000);
    std::uint64_t short_layouts = 0;
    {
        MessageListView view(std::vector<ChatItem>(long_items.end() - 40, long_items.end()));
        short_layouts = view.layouts_in_one_frame();
    }
    MessageListView view(std::move(long_items));
    EXPECT_EQ(view.layouts_in_one_frame(), short_layouts);
    EXPECT_LT(short_layouts, 100u);
    EXPECT_EQ(view.scroll(), view.scroll_max()) << "a long list opens at its end";
}

TEST(MessageList, EveryEntryStandsWhereTheWholeListPutsIt) {
    std::vector<float> all;
    float whole_height = 0;
    {
        // As wide as the scrolling list's content beside its scroll bar.
        MessageListView whole(transcript(60), ImVec2(kScreenWidth, kTallScreen));
        whole.resize(ImVec2(kScreenWidth - ImGui::GetStyle().ScrollbarSize, kTallScreen));
        all = filled_tops();
        ASSERT_EQ(all.size(), 30u + 15u) << "every user entry and every step block drawn";
        ASSERT_EQ(whole.scroll_max(), 0.0f);
        whole_height = whole.content_height();
    }
    MessageListView view(transcript(60));
    EXPECT_EQ(view.content_height(), whole_height);
    const std::vector<float> at_end = filled_tops();
    expect_among(at_end, all, "at the end");
    EXPECT_LT(at_end.size(), all.size() / 2) << "the entries out of view are not drawn";
    EXPECT_NEAR(at_end.back(), all.back(), 0.01f);
    for (const float y : {std::floor(view.scroll_max() / 3), std::floor(view.scroll_max() * 2 / 3), 0.0f}) {
        view.scroll_to(y);
        ASSERT_NEAR(view.scroll(), y, 0.5f);
        const std::string where = "scrolled to " + std::to_string(y);
        expect_among(filled_tops(), all, where.c_str());
    }
    EXPECT_NEAR(filled_tops().front(), all.front(), 0.01f);
}

TEST(MessageList, AChangedEntryOrColumnOutOfViewGetsItsNewHeight) {
    struct Case {
        const char* name;
        std::function<void(AssistantPanel&)> change;
        float screen_width = kScreenWidth;
    };
    const Case cases[] = {
        {"a longer text",
         [](AssistantPanel& p) {
             for (int i = 0; i < 100; ++i) p.transcript.edit(1).text += " more words";
         }},
        {"steps", [](AssistantPanel& p) { p.transcript.edit(3).steps.push_back({"ย้ายคลิป", true}); }},
        {"a narrower column", [](AssistantPanel&) {}, 700},
    };
    for (const Case& c : cases) {
        std::vector<ChatItem> changed;
        float before = 0, after = 0;
        {
            MessageListView view(transcript(60));
            before = view.content_height();
            c.change(view.panel);
            view.resize(ImVec2(c.screen_width, kShortScreen));
            after = view.content_height();
            changed = view.panel.transcript.items();
        }
        // The same transcript drawn afresh, which measures every entry.
        const MessageListView fresh(std::move(changed), ImVec2(c.screen_width, kShortScreen));
        EXPECT_NE(fresh.content_height(), before) << c.name << ": the change does not change the list";
        EXPECT_EQ(after, fresh.content_height()) << c.name;
    }
}

TEST(MessageList, FollowsNewEntriesOnlyWhileAtItsEnd) {
    MessageListView view(transcript(200));
    ASSERT_GT(view.scroll_max(), 0.0f);
    view.panel.transcript.push_back(ChatItem{"คำถามใหม่", {}, true, false, false});
    view.frames(3);
    EXPECT_EQ(view.scroll(), view.scroll_max()) << "at the end, the list follows the new entry";

    view.scroll_to(500);
    view.panel.transcript.push_back(ChatItem{"คำตอบใหม่", {}, false, false, false});
    view.frames(3);
    EXPECT_EQ(view.scroll(), 500.0f) << "scrolled up, the list stays where the user put it";
}

TEST(MessageList, CopyOnALongTranscriptTakesItsEntrysText) {
    std::vector<ChatItem> items = transcript(2000);
    items.push_back(ChatItem{"คำตอบสุดท้ายที่จะคัดลอก", {}, false, false, false});
    MessageListView view(std::move(items));
    // The last entry's Copy: of the shapes in the buttons' fill, the one
    // that starts lowest (its bubble starts above it).
    const std::vector<draw::DrawnExtent> shapes = filled_shapes(ImGui::GetColorU32(ImGuiCol_Button));
    ASSERT_FALSE(shapes.empty());
    const auto copy = std::max_element(shapes.begin(), shapes.end(),
                                       [](const auto& a, const auto& b) { return a.min.y < b.min.y; });
    view.click(copy->centre());
    EXPECT_EQ(view.panel.copied_item, std::optional<std::size_t>(2000));
    EXPECT_STREQ(ImGui::GetClipboardText(), "คำตอบสุดท้ายที่จะคัดลอก");
}

}  // namespace
}  // namespace assistant
