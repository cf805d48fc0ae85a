/*
 * Runs the HarfBuzz tools as child processes on font files written from the embedded faces, and
 * turns their output into values the tests can compare. FaceFiles supplies the file for a face,
 * and both tools share the options that fix direction and language.
 */
#include "hb_tools.h"

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/files.h"
#include "platform/json.h"
#include "result_checks.h"

namespace text_test {

namespace {

// The font file comes last because the tools take it as their first positional argument; callers
// append the text right after it.
std::vector<std::string> common_options(FaceFiles& faces, text::Face face, const std::string& font_size) {
    return {"--font-size=" + font_size, "--direction=ltr",
            std::string("--language=") + (is_thai_face(face) ? "th" : "en"), faces.path(face).string()};
}

}  // namespace

bool is_thai_face(text::Face face) { return face == text::Face::Thai || face == text::Face::ThaiDisplay; }

FaceFiles::FaceFiles() {
    // On failure `dir_` stays null and ready() is false; path() and folder() may be called only
    // when it is true.
    auto dir = platform::TempDir::create_in(std::filesystem::temp_directory_path(), {"text-faces-", ""});
    if (dir) dir_ = std::make_unique<platform::TempDir>(std::move(*dir));
}

std::filesystem::path FaceFiles::path(text::Face face) {
    const std::filesystem::path file = dir_->path() / (std::to_string(static_cast<int>(face)) + ".ttf");
    // Each face is written on its first request and reused afterwards, under its enum value as the
    // file name.
    if (!std::filesystem::exists(file)) {
        const auto data = text::face_data(face);
        EXPECT_TRUE(succeeded(platform::write_file_replacing(
            file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))));
    }
    return file;
}

std::vector<ReferenceGlyph> hb_shape(FaceFiles& faces, text::Face face, int scale, const std::string& run, int& pen,
                                     RunEdges edges) {
    std::vector<std::string> arguments{"hb-shape", "--no-glyph-names", "--output-format=json"};
    if (edges.begins_text) arguments.emplace_back("--bot");
    if (edges.ends_text) arguments.emplace_back("--eot");
    // The scale is passed whole as the font size, so the positions come back in 26.6 units.
    for (std::string& option : common_options(faces, face, std::to_string(scale))) arguments.push_back(option);
    arguments.push_back(run);
    const ChildOutput child = run_child(arguments);
    EXPECT_EQ(child.status, 0) << run;
    std::vector<ReferenceGlyph> glyphs;
    auto parsed = platform::json::parse(child.output);
    if (!parsed) {
        ADD_FAILURE() << "hb-shape printed no JSON for " << run << ": " << child.output;
        return glyphs;
    }
    for (const platform::json::Value& glyph : parsed->elements()) {
        const auto g = glyph.find("g")->as_u64();
        const auto ax = glyph.find("ax")->as_i64();
        const auto dx = glyph.find("dx")->as_i64();
        const auto dy = glyph.find("dy")->as_i64();
        // HarfBuzz counts y upwards and the reference downwards: a `dy` of 64 becomes -64, one
        // pixel above the baseline. Offsets shift only this glyph, while the advance moves the pen
        // for the next.
        glyphs.push_back({face, static_cast<std::uint32_t>(*g), pen + static_cast<int>(*dx), -static_cast<int>(*dy)});
        pen += static_cast<int>(*ax);
    }
    return glyphs;
}

bool hb_view(FaceFiles& faces, text::Face face, int scale, const std::string& run, int margin,
             const std::filesystem::path& png) {
    std::vector<std::string> arguments{"hb-view", "--margin=" + std::to_string(margin), "--foreground=FFFFFF",
                                       "--background=000000", "--output-file=" + png.string()};
    // Here the size is in pixels: a scale of 1024 becomes 16.
    for (std::string& option : common_options(faces, face, std::to_string(scale / 64.0))) arguments.push_back(option);
    arguments.push_back(run);
    return run_child(arguments).status == 0;
}

}  // namespace text_test
