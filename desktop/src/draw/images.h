// The hub's images: PNG bytes decoded to straight-alpha RGBA, fitted into a
// box with an area-averaging filter, and uploaded once as GPU textures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "draw/png_decode.h"
#include "platform/result.h"

namespace draw {

// The size that keeps the aspect ratio within `box`: each side scaled by
// min(box / side), rounded to the nearest pixel, at least 1.
ImageSize fit_within(ImageSize image, ImageSize box);

// Box-filter resampling: each new pixel is the average over the source area
// it covers, weighted by alpha so that clear pixels lend no colour.
RgbaImage area_average(const RgbaImage& image, ImageSize size);

// A texture with linear filtering, clamped edges and no mipmaps. Needs the
// window's GL context when made and when dropped.
class GpuImage {
public:
    explicit GpuImage(const RgbaImage& image);
    GpuImage(GpuImage&& other) noexcept;
    GpuImage& operator=(GpuImage&& other) noexcept;
    GpuImage(const GpuImage&) = delete;
    GpuImage& operator=(const GpuImage&) = delete;
    ~GpuImage();

    void* texture_id() const;  // as the toolkit's image calls take it
    ImageSize size() const { return size_; }

private:
    void release();

    unsigned int texture_ = 0;
    ImageSize size_;
};

// One embedded image to load: its name, its bytes and the box it fits into.
struct ImageSource {
    std::string name;
    std::span<const unsigned char> png;
    ImageSize box;
};

// The 16 app icons in table order under their ids, "savoli-hub" and "savoli-galaxy".
std::vector<ImageSource> hub_image_sources();

// `sources` in two lists, each in its given order: those named in `first`,
// then the others.
std::pair<std::vector<ImageSource>, std::vector<ImageSource>> split_images(std::vector<ImageSource> sources,
                                                                          std::span<const std::string_view> first);

using PreparedImages = std::vector<std::pair<std::string, RgbaImage>>;

// Decoding and fitting started on a helper thread, so that it runs while the
// window opens. `take` waits for it, doing what is left on the calling thread;
// a helper that cannot start costs time only.
class ImagePreparation {
public:
    explicit ImagePreparation(std::vector<ImageSource> sources);
    ImagePreparation(ImagePreparation&&) noexcept;
    ImagePreparation& operator=(ImagePreparation&&) noexcept;
    ~ImagePreparation();  // images not yet begun are not decoded; waits for the helpers

    // Decoded and fitted, in the order of the sources; an image that does not
    // decode is left out. Empty after the first call.
    PreparedImages take();
    // Every image is prepared, so `take` returns at once (also once taken).
    bool finished() const;

private:
    void abandon();
    void join_helpers();

    struct Work;
    std::unique_ptr<Work> work_;
    std::vector<std::thread> helpers_;
};

// The same, all on hand before it returns.
PreparedImages prepare_images(std::vector<ImageSource> sources);

enum class ImageWait : bool {
    IfFinished,  // only when already prepared
    UntilDone,   // preparing what is left on the calling thread
};

// Images no page has shown yet: prepared on a helper once begun, and taken
// once prepared or, waiting for them, when a page is about to show them.
class DeferredImages {
public:
    DeferredImages() = default;
    explicit DeferredImages(std::vector<ImageSource> sources) : sources_(std::move(sources)) {}

    // Starts their preparation; nothing once begun.
    void begin();
    // All of them, decoded and fitted as `ImagePreparation::take` gives them,
    // or none while they are still being prepared and `wait` is IfFinished.
    // Waiting begins them first. Empty once taken.
    PreparedImages take(ImageWait wait);
    // Some are still to be taken.
    bool pending() const { return !sources_.empty() || preparation_.has_value(); }

private:
    std::vector<ImageSource> sources_;  // until begun
    std::optional<ImagePreparation> preparation_;
};

// The hub's images in two stages: those the first page shows, begun at once,
// and the rest, deferred.
struct HubImages {
    ImagePreparation first_page;
    DeferredImages later;
};

HubImages stage_hub_images(std::span<const std::string_view> first_page);

// Uploads prepared images; a later one replaces an earlier one of the same name.
std::map<std::string, GpuImage> upload_images(const PreparedImages& images);

}  // namespace draw
