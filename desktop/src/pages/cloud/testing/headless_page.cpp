/*
 * Runs page code in a toolkit context without a window and keeps a copy of the vertices of the
 * last frame for tests to search. Text is recognised by its glyphs: each text registered with
 * look_for is drawn on a scratch list every frame, and find looks for the same run of glyph
 * rectangles elsewhere on the page. fills finds plain shapes by colour instead. Register texts
 * first, then run frames, then search.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "pages/cloud/testing/headless_page.h"

#include <imgui_internal.h>

#include <cmath>
#include <optional>

#include "draw/style.h"

namespace page_testing {

namespace {

// An upper limit, so that frames() ends even if glyphs stay pending.
constexpr int kMostFrames = 6;

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Drops the alpha, so the transparent rim of a smoothed shape compares equal to its solid inside.
std::uint32_t rgb_of(ImU32 colour) { return colour & ~IM_COL32_A_MASK; }

}  // namespace

HeadlessPage::HeadlessPage(float scale, ImVec2 display) : scale_(scale), context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    // Without a settings file no window state passes from one test to another.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(display.x * scale, display.y * scale);
    text_ = std::make_unique<draw::HubText>(*io.Fonts, scale);
    ImGuiStyle& style = ImGui::GetStyle();
    draw::apply_scaled_style(style, scale);
    // Lines from the atlas would carry texture coordinates like glyphs do.
    style.AntiAliasedLinesUseTex = false;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Fetching the pixels makes the toolkit build the atlas, which has to exist before the first
    // frame; the pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

HeadlessPage::~HeadlessPage() {
    // The text helper was built on the context's font atlas, so it goes before the context does.
    text_.reset();
    ImGui::DestroyContext(context_);
}

void HeadlessPage::run_frame(const std::function<void()>& page) {
    ImGui::SetCurrentContext(context_);
    text_->update_atlas();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse_;
    io.MouseDown[0] = down_;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    page();
    // Each text looked for, on a list of its own at a fixed place.
    ImDrawList scratch(ImGui::GetDrawListSharedData());
    white_uv_ = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    // References are drawn again every frame because their texture coordinates are compared
    // exactly, and they must come from the same atlas state as the page's own glyphs.
    for (Reference& reference : references_) {
        scratch._ResetForNewFrame();
        scratch.PushClipRectFullScreen();
        scratch.PushTextureID(io.Fonts->TexID);
        text_->draw(scratch, ImVec2(100, 100), reference.text, reference.key, draw::Color{255, 255, 255});
        reference.glyphs = glyph_quads(std::vector<ImDrawVert>(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end()),
                                       white_uv_);
    }
    scratch._ClearFreeMemory();
    ImGui::End();
    ImGui::Render();
    // The toolkit reuses its draw lists, so the vertices are copied and only the latest frame can
    // be searched.
    lists_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList& list = *data->CmdLists[i];
        lists_.push_back({list._OwnerName ? list._OwnerName : "", {list.VtxBuffer.begin(), list.VtxBuffer.end()}});
    }
}

void HeadlessPage::frames(const std::function<void()>& page) {
    for (int i = 0; i < kMostFrames; ++i) {
        run_frame(page);
        // At least two frames run, then it stops as soon as no glyph is pending.
        if (i > 0 && !text_->has_pending_glyphs()) return;
    }
}

void HeadlessPage::one_frame(const std::function<void()>& page) { run_frame(page); }

void HeadlessPage::click(ImVec2 at, const std::function<void()>& page) {
    mouse_at(at);
    one_frame(page);  // hover first, as a real pointer arrives before it presses
    mouse_down(true);
    one_frame(page);
    // Toolkit buttons report a click by default on release over the item, so the page has to be
    // drawn once more after this.
    mouse_down(false);
    one_frame(page);
}

void HeadlessPage::look_for(std::string_view text, text::FontKey key) {
    references_.push_back({std::string(text), key, {}});
}

std::vector<HeadlessPage::Quad> HeadlessPage::glyph_quads(const std::vector<ImDrawVert>& vertices, ImVec2 white) {
    std::vector<Quad> quads;
    for (std::size_t i = 0; i < vertices.size();) {
        // Plain shapes all use the white pixel's coordinate and are skipped one vertex at a time,
        // which brings the scan to the first corner of the next glyph.
        if (same(vertices[i].uv, white) || i + 4 > vertices.size()) {
            ++i;
            continue;
        }
        // A textured rectangle: top left, top right, bottom right, bottom left.
        const ImDrawVert& a = vertices[i];
        const ImDrawVert& c = vertices[i + 2];
        quads.push_back({a.pos, c.pos, a.uv, c.uv, a.col});
        i += 4;
    }
    return quads;
}

std::vector<Drawn> HeadlessPage::find(std::string_view text, text::FontKey key) const {
    const Reference* reference = nullptr;
    for (const Reference& r : references_)
        if (r.text == text && r.key.family == key.family && r.key.size == key.size) reference = &r;
    std::vector<Drawn> found;
    if (reference == nullptr || reference->glyphs.empty()) return found;
    const std::vector<Quad>& want = reference->glyphs;
    for (const ListCopy& list : lists_) {
        const std::vector<Quad> quads = glyph_quads(list.vertices, white_uv_);
        // Slides over the page's glyphs, taking the first one as the offset for the rest.
        // Reference glyphs at x 100 and 108 match glyphs at 300 and 308, both 200 away, but not
        // 300 and 309. Colour must be uniform, though any colour will do. A text is also found
        // inside a longer one if its glyphs are spaced alike.
        for (std::size_t start = 0; start + want.size() <= quads.size(); ++start) {
            const ImVec2 offset(quads[start].min.x - want[0].min.x, quads[start].min.y - want[0].min.y);
            bool match = true;
            Drawn drawn{quads[start].min, quads[start].max, quads[start].colour, list.window};
            for (std::size_t g = 0; g < want.size() && match; ++g) {
                const Quad& q = quads[start + g];
                match = same(q.uv0, want[g].uv0) && same(q.uv1, want[g].uv1) && q.colour == quads[start].colour &&
                        std::fabs(q.min.x - want[g].min.x - offset.x) < 0.5f &&
                        std::fabs(q.min.y - want[g].min.y - offset.y) < 0.5f;
                drawn.min = ImMin(drawn.min, q.min);
                drawn.max = ImMax(drawn.max, q.max);
            }
            if (match) found.push_back(drawn);
        }
    }
    return found;
}

std::vector<Drawn> HeadlessPage::fills(draw::Color colour) const {
    const std::uint32_t want = rgb_of(draw::to_u32(colour));
    std::vector<Drawn> found;
    for (const ListCopy& list : lists_) {
        // An anti-aliased fill has its opaque vertices half a pixel inside the
        // shape's edge and transparent ones half a pixel outside.
        std::optional<ImRect> inner, outer;
        // Ends a run of matching vertices. With a rim, the edge lies midway between the boxes: an
        // inner left side at 10.5 and an outer one at 9.5 give 10. Without a rim the inner box is
        // the edge, and a run of transparent vertices alone is dropped.
        const auto close = [&] {
            if (inner) {
                const ImRect edge = outer ? ImRect((inner->Min + outer->Min) * 0.5f, (inner->Max + outer->Max) * 0.5f)
                                          : *inner;
                found.push_back({edge.Min, edge.Max, draw::to_u32(colour), list.window});
            }
            inner.reset();
            outer.reset();
        };
        for (const ImDrawVert& v : list.vertices) {
            // Shapes are told apart only by other vertices between them, so two of one colour
            // drawn in direct succession come back as a single box.
            if (!same(v.uv, white_uv_) || rgb_of(v.col) != want) {
                close();
                continue;
            }
            std::optional<ImRect>& box = (v.col & IM_COL32_A_MASK) == 0 ? outer : inner;
            if (box) box->Add(v.pos);
            else box = ImRect(v.pos, v.pos);
        }
        // A run that reaches the end of the list has no later vertex to close it.
        close();
    }
    return found;
}

}  // namespace page_testing
