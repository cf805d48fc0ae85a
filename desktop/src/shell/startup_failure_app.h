// The window shown instead of the hub when start-up failed: what went wrong,
// and that the user's work is safe. Only the fonts are set up.
#pragma once

#include <string>
#include <string_view>

#include "draw/hub_text.h"
#include "hub/window_runner.h"

namespace shell {

inline constexpr std::string_view startup_failure_heading = "เปิด Savoli Desktop ไม่สำเร็จ";
inline constexpr std::string_view startup_failure_note =
    "ไฟล์งานของคุณยังอยู่ครบ กรุณาปิดหน้าต่างนี้แล้วลองเปิดอีกครั้ง";

class StartupFailureApp final : public app::WindowApp {
public:
    StartupFailureApp(std::string error, float content_scale);

    void logic(app::Frame&) override {}
    void ui(app::Frame&) override { draw_startup_failure(); }
    bool prepare_fonts() override { return text_.update_atlas(); }
    bool wants_follow_up() const override { return text_.has_pending_glyphs(); }
    void set_content_scale(float scale) override;

private:
    void draw_startup_failure() const;

    std::string error_;
    draw::HubText text_;
};

}  // namespace shell
