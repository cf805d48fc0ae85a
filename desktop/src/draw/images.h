// The hub's images: PNG bytes decoded to straight-alpha RGBA, fitted into a
// box with an area-averaging filter, and uploaded once as GPU textures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace draw {

struct ImageSize {
    int width = 0;
    int height = 0;

    bool operator==(const ImageSize&) const = default;
};

// 8-bit RGBA, straight alpha, rows top to bottom without padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    ImageSize size() const { return {width, height}; }
};

inline constexpr std::string_view image_undecodable_message = "Image could not be decoded";

// Any pixel format is converted; an image without alpha becomes opaque.
platform::Result<RgbaImage> decode_png(std::span<const unsigned char> bytes);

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

private:
    void abandon();
    void join_helpers();

    struct Work;
    std::unique_ptr<Work> work_;
    std::vector<std::thread> helpers_;
};

// The same, all on hand before it returns.
PreparedImages prepare_images(std::vector<ImageSource> sources);

// Uploads prepared images; a later one replaces an earlier one of the same name.
std::map<std::string, GpuImage> upload_images(const PreparedImages& images);

}  // namespace draw
