// The hub's images: PNG bytes decoded to straight-alpha RGBA, fitted into a
// box with an area-averaging filter, and uploaded once as GPU textures.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace shell {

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

// Decoded and fitted, in the order of `sources`; an image that does not
// decode is left out.
std::vector<std::pair<std::string, RgbaImage>> prepare_images(const std::vector<ImageSource>& sources);

// Uploads prepared images; a later one replaces an earlier one of the same name.
std::map<std::string, GpuImage> upload_images(const std::vector<std::pair<std::string, RgbaImage>>& images);

}  // namespace shell
