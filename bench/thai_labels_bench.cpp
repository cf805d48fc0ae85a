// A page of 200 Thai labels, drawn by the toolkit's own unshaped label and by
// the shaped one, frame after frame in the same window and run: prints the
// frame times of alternating rounds (medians and their spread), their ratio
// (shaped at most 1.5 times unshaped), and the shaping calls idle frames
// made (none). Needs a display: xvfb-run -a <this>.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/text/shaped_widgets.h"
#include "draw/text/testing/gui_harness.h"
#include "round_stats.h"

namespace {

constexpr int label_count = 200;
constexpr int warm_frames = 20;
constexpr int rounds = 6;
constexpr int frames_per_round = 50;

std::vector<std::string> page_texts() {
    const std::vector<std::string> phrases{
        "ที่นี่มีน้ำ", "ผู้ใช้ที่ลงชื่อเข้าใช้", "ปั้น ฟ้า ป่า ฝั่ง ญาติ ฐาน",
        "ติดตั้งฟอนต์ไม่สำเร็จหรือยกเลิกแล้ว กรุณาลองใหม่", "ติดตั้ง Kelto 2.4 แล้ว",
    };
    std::vector<std::string> texts;
    for (int i = 0; i < label_count; ++i) {
        texts.push_back(phrases[static_cast<std::size_t>(i) % phrases.size()] + " " + std::to_string(i + 1));
    }
    return texts;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    auto opened = text_testing::GuiHarness::open(1200, 900);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 2;
    }
    text_testing::GuiHarness& harness = **opened;
    text::TextLayer& layer = harness.layer();
    const std::vector<std::string> texts = page_texts();

    // Four columns of 50, so that every label is on screen and drawn.
    const auto page = [&](bool shaped) {
        return [&, shaped] {
            for (int column = 0; column < 4; ++column) {
                ImGui::BeginGroup();
                for (int row = 0; row < label_count / 4; ++row) {
                    const std::string& s = texts[static_cast<std::size_t>(column * (label_count / 4) + row)];
                    if (shaped) {
                        text::label(layer, s);
                    } else {
                        ImGui::TextUnformatted(s.data(), s.data() + s.size());
                    }
                }
                ImGui::EndGroup();
                if (column < 3) ImGui::SameLine();
            }
        };
    };
    const auto unshaped_page = page(false);
    const auto shaped_page = page(true);
    for (int i = 0; i < warm_frames; ++i) {
        harness.frame(unshaped_page);
        harness.frame(shaped_page);
    }

    const text::LayerStats before = layer.stats();
    // Rounds alternate which page goes first, so that both meet the same machine state.
    const auto frame_ms = [&](const auto& body) {
        return [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < frames_per_round; ++i) harness.frame(body, true);
            return seconds_since(start) * 1000.0 / frames_per_round;
        };
    };
    const auto times = bench::alternate_rounds(rounds, {frame_ms(unshaped_page), frame_ms(shaped_page)});
    const text::LayerStats after = layer.stats();

    const auto ratio = bench::ratio_per_round(times[1], times[0]);
    const auto idle_shaping = after.shape_calls - before.shape_calls;
    std::printf("page of %d Thai labels, %d rounds of %d frames each; medians, spread in brackets\n", label_count,
                rounds, frames_per_round);
    std::printf("unshaped frame  %s ms (baseline)\n", bench::shown(bench::spread_of(times[0]), 3).c_str());
    std::printf("shaped frame    %s ms\n", bench::shown(bench::spread_of(times[1]), 3).c_str());
    std::printf("ratio           %s (limit 1.50)\n", bench::shown(ratio).c_str());
    std::printf("shaping calls in idle frames: %llu; layouts made: %llu, reused: %llu; atlas builds: %llu\n",
                static_cast<unsigned long long>(idle_shaping),
                static_cast<unsigned long long>(after.layouts_made - before.layouts_made),
                static_cast<unsigned long long>(after.layouts_reused - before.layouts_reused),
                static_cast<unsigned long long>(after.atlas_builds - before.atlas_builds));
    return ratio.median <= 1.5 && idle_shaping == 0 ? 0 : 1;
}
