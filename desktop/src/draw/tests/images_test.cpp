/*
 * Follows the embedded images from fitting and averaging to batches that are prepared, split,
 * deferred and taken. The batch tests rely on the order of the hub's 18 sources: the app icons
 * come first, and entries 16 and 17 are the two larger images. Taking a batch is checked to work
 * once: a second take, or one from a moved-from preparation, gives an empty batch.
 */
#include "draw/images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string_view>
#include <thread>

#include "assets/embedded_assets.h"
#include "packages/app_table.h"
#include "result_checks.h"

namespace draw {
namespace {

// `pixel` is one whole pixel, so it must hold four bytes for the result to be a valid RGBA image.
RgbaImage filled(int width, int height, std::vector<std::uint8_t> pixel) {
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    return image;
}

TEST(Images, FitWithinKeepsTheAspectRatio) {
    struct Case {
        ImageSize image, box, expected;
    };
    // The expected sizes follow the smaller of the two side ratios: 1000 by 10 in 100 by 100 is
    // scaled by 0.1 to 100 by 1. The last case shows that a small image is also enlarged, here by
    // 3.
    const std::vector<Case> cases{
        {{384, 384}, {256, 256}, {256, 256}},
        {{512, 512}, {512, 512}, {512, 512}},
        {{1536, 1024}, {1536, 1536}, {1536, 1024}},
        {{1000, 10}, {100, 100}, {100, 1}},
        {{1000, 1}, {100, 100}, {100, 1}},  // never below one pixel
        {{3, 2}, {2, 2}, {2, 1}},           // 1.33 rounds to 1
        {{100, 50}, {300, 300}, {300, 150}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_within(c.image, c.box), c.expected) << c.image.width << "x" << c.image.height;
    }
}

TEST(Images, AreaAverageWeighsCoveredAreaAndAlpha) {
    // 3 -> 2 columns: the middle source pixel is shared half and half.
    RgbaImage row{3, 1, {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255}};
    // Each output pixel covers 1.5 source pixels. The left one takes all of the red and half of
    // the blue: 255 / 1.5 is 170 and 127.5 / 1.5 is 85. The right one takes the other half of the
    // blue and all of the green.
    RgbaImage out = area_average(row, {2, 1});
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{170, 0, 85, 255, 0, 170, 85, 255}));

    // A clear pixel lends no colour, only its missing coverage.
    RgbaImage half{2, 1, {10, 20, 30, 255, 200, 200, 200, 0}};
    // Colours are weighted by alpha, so the clear pixel's 200s count for nothing. Alpha itself
    // averages to 127.5 and rounds to 128.
    EXPECT_EQ(area_average(half, {1, 1}).pixels, (std::vector<std::uint8_t>{10, 20, 30, 128}));

    // Alpha 4 leaves little precision for colours multiplied by it, so an image kept at its own
    // size must still come back exactly.
    RgbaImage same = filled(4, 4, {1, 2, 3, 4});
    EXPECT_EQ(area_average(same, {4, 4}).pixels, same.pixels);
    // At 1.5 source pixels to each output pixel the weights are uneven, yet a uniform image must
    // stay uniform.
    EXPECT_EQ(area_average(filled(384, 384, {40, 80, 120, 200}), {256, 256}).pixels,
              filled(256, 256, {40, 80, 120, 200}).pixels);
}

TEST(Images, HubImagesAreFittedAndADamagedOneIsLeftOut) {
    auto sources = hub_image_sources();
    ASSERT_EQ(sources.size(), 18U);
    auto prepared = prepare_images(sources);
    // An assertion, not an expectation, because the lines below index up to 17.
    ASSERT_EQ(prepared.size(), 18U);
    std::size_t i = 0;
    for (const packages::AppDescriptor& app : packages::suite_apps()) {
        SCOPED_TRACE(app.id);
        EXPECT_EQ(prepared[i].first, app.id);
        EXPECT_EQ(prepared[i].second.size(), (ImageSize{256, 256}));
        ++i;
    }
    EXPECT_EQ(prepared[16].first, "savoli-hub");
    EXPECT_EQ(prepared[16].second.size(), (ImageSize{512, 512}));
    EXPECT_EQ(prepared[17].first, "savoli-galaxy");
    EXPECT_EQ(prepared[17].second.size(), (ImageSize{1536, 1024}));

    // A truncated icon: that app alone goes without.
    std::vector<unsigned char> broken(sources[3].png.begin(), sources[3].png.begin() + 200);
    // Only entry 3 is damaged, so the count drops from 18 to 17 and one name goes missing.
    sources[3].png = broken;
    auto without = prepare_images(sources);
    ASSERT_EQ(without.size(), 17U);
    std::set<std::string> names;
    for (const auto& [name, image] : without) names.insert(name);
    EXPECT_EQ(names.count("sorel"), 0U);
    EXPECT_EQ(names.count("savoli-hub"), 1U);
    EXPECT_EQ(names.count("savoli-galaxy"), 1U);
}

TEST(Images, APreparationIsTakenOnceMovedWholeAndDroppedWithoutWaitingForTheRest) {
    ImagePreparation started(hub_image_sources());
    ImagePreparation moved(std::move(started));
    // The moved-from object is read on purpose: it must give an empty batch and leave the images
    // to its successor.
    EXPECT_TRUE(started.take().empty());
    const PreparedImages taken = moved.take();
    ASSERT_EQ(taken.size(), 18U);
    EXPECT_EQ(taken[0].first, "kelto");
    EXPECT_EQ(taken[17].second.size(), (ImageSize{1536, 1024}));
    EXPECT_TRUE(moved.take().empty());

    // Dropped untaken, or replaced by another, while its helper still works.
    { ImagePreparation dropped(hub_image_sources()); }
    ImagePreparation replaced(hub_image_sources());
    // Assigning over a running preparation must drop the old batch and still deliver the new one
    // whole.
    replaced = ImagePreparation(hub_image_sources());
    EXPECT_EQ(replaced.take().size(), 18U);
}

TEST(Images, TheFirstPagesImagesAreSplitFromTheRestInTheirOrder) {
    // The names are out of source order and one matches nothing. The result keeps the sources'
    // order and ignores the stranger, which leaves 18 - 3 = 15 others.
    const std::vector<std::string_view> first{"savoli-hub", "linto", "kelto", "not-an-image"};
    auto [named, others] = split_images(hub_image_sources(), first);
    std::vector<std::string> named_names, other_names;
    for (const ImageSource& source : named) named_names.push_back(source.name);
    for (const ImageSource& source : others) other_names.push_back(source.name);
    EXPECT_EQ(named_names, (std::vector<std::string>{"kelto", "linto", "savoli-hub"}));
    ASSERT_EQ(other_names.size(), 15U);
    EXPECT_EQ(other_names.front(), "ravik");
    EXPECT_EQ(other_names.back(), "savoli-galaxy");
}

TEST(Images, DeferredImagesWaitToBeBegunAndAreTakenWholeOnce) {
    const std::vector<std::string_view> first{"savoli-hub"};
    // Builds a fresh list on each call, since each case below consumes its own.
    const auto later = [&] { return split_images(hub_image_sources(), first).second; };
    const auto expect_all = [](const PreparedImages& taken) {
        // One name is split off, so 17 remain. A failed assertion leaves only this lambda, not the
        // test that calls it.
        ASSERT_EQ(taken.size(), 17U);
        EXPECT_EQ(taken.front().first, "kelto");
        EXPECT_EQ(taken.front().second.size(), (ImageSize{256, 256}));
        EXPECT_EQ(taken.back().first, "savoli-galaxy");
        EXPECT_EQ(taken.back().second.size(), (ImageSize{1536, 1024}));
    };

    // Not begun: nothing is prepared unless a page needs them.
    DeferredImages waiting(later());
    EXPECT_TRUE(waiting.pending());
    // Asking without waiting neither starts the work nor uses up the batch, so the waiting take
    // after it still gets everything.
    EXPECT_TRUE(waiting.take(ImageWait::IfFinished).empty());
    EXPECT_TRUE(waiting.pending());
    expect_all(waiting.take(ImageWait::UntilDone));
    EXPECT_FALSE(waiting.pending());
    EXPECT_TRUE(waiting.take(ImageWait::UntilDone).empty());

    // Begun: taken once their helper has finished, without waiting for it.
    DeferredImages begun(later());
    begun.begin();
    // A second begin must change nothing: the batch still arrives once and whole.
    begun.begin();
    PreparedImages taken;
    // Polls for at least 30 seconds, 3000 looks 10 ms apart, so a helper that never finishes fails
    // the test instead of hanging it.
    for (int look = 0; look < 3000 && taken.empty(); ++look) {
        taken = begun.take(ImageWait::IfFinished);
        if (taken.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    expect_all(taken);
    EXPECT_FALSE(begun.pending());
    // With nothing to prepare, even the waiting take must return at once.
    EXPECT_TRUE(DeferredImages().take(ImageWait::UntilDone).empty());
}

}  // namespace
}  // namespace draw
