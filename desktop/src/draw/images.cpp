#include "draw/images.h"

// Windows' own GL header stops at OpenGL 1.1; the texture settings below are 1.2.
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "assets/embedded_assets.h"
#include "packages/app_table.h"
#include "platform/memory.h"
#include "platform/thread.h"

namespace draw {
namespace {

constexpr int rgba_channels = 4;

// For each destination pixel of an axis, the source pixels it covers and
// how much: `count[d]` pixels from `first[d]`, their shares from `weights[at[d]]`.
struct AxisTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> at;
    std::vector<float> weights;
};

AxisTaps axis_taps(int source, int destination) {
    AxisTaps taps;
    const double scale = static_cast<double>(source) / destination;
    for (int d = 0; d < destination; ++d) {
        const double begin = d * scale;
        const double end = (d + 1) * scale;
        // The pixels from the one holding `begin` up to `end` each cover part of it.
        const int first = static_cast<int>(std::floor(begin));
        taps.first.push_back(first);
        taps.at.push_back(taps.weights.size());
        int s = first;
        for (; s < source && s < end; ++s) {
            const double overlap = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
            taps.weights.push_back(static_cast<float>(overlap / scale));
        }
        taps.count.push_back(s - first);
    }
    return taps;
}

// One source row narrowed to the destination's width: per destination pixel
// the covered pixels' colour weighted by alpha and share, then the share of alpha.
void narrow_row(const std::uint8_t* row, const AxisTaps& columns, float* out) {
    for (std::size_t x = 0; x < columns.first.size(); ++x, out += rgba_channels) {
        const std::uint8_t* p = row + static_cast<std::size_t>(columns.first[x]) * rgba_channels;
        const float* weight = &columns.weights[columns.at[x]];
        float red = 0, green = 0, blue = 0, alpha = 0;
        for (int k = 0; k < columns.count[x]; ++k, p += rgba_channels) {
            const float a = static_cast<float>(p[3]) * weight[k];
            red += static_cast<float>(p[0]) * a;
            green += static_cast<float>(p[1]) * a;
            blue += static_cast<float>(p[2]) * a;
            alpha += a;
        }
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = alpha;
    }
}

// Rounded to the nearest byte, halves up; values are never negative here.
std::uint8_t channel_byte(float value) { return static_cast<std::uint8_t>(std::min(value, 255.0f) + 0.5f); }

}  // namespace

ImageSize fit_within(ImageSize image, ImageSize box) {
    if (image.width <= 0 || image.height <= 0) return {1, 1};
    const double scale = std::min(static_cast<double>(box.width) / image.width,
                                  static_cast<double>(box.height) / image.height);
    auto side = [scale](int length) { return std::max(1, static_cast<int>(std::lround(length * scale))); };
    return {side(image.width), side(image.height)};
}

RgbaImage area_average(const RgbaImage& image, ImageSize size) {
    if (size == image.size()) return image;
    const AxisTaps columns = axis_taps(image.width, size.width);
    const AxisTaps rows = axis_taps(image.height, size.height);
    const auto line_length = static_cast<std::size_t>(size.width) * rgba_channels;
    const auto stride = static_cast<std::size_t>(image.width) * rgba_channels;

    // The filter is separable: each source row is narrowed to the new width
    // once, and the narrowed rows a destination row covers are added up with
    // their shares. A source row on the edge between two destination rows is
    // kept for the second. Two small lines, so it stays in cache.
    std::vector<float> narrowed(line_length);
    int narrowed_row = -1;
    std::vector<float> sums(line_length);
    RgbaImage out{size.width, size.height,
                  std::vector<std::uint8_t>(line_length * static_cast<std::size_t>(size.height))};
    std::uint8_t* o = out.pixels.data();
    for (std::size_t y = 0; y < rows.first.size(); ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int k = 0; k < rows.count[y]; ++k) {
            const int row = rows.first[y] + k;
            if (row != narrowed_row) {
                narrow_row(&image.pixels[static_cast<std::size_t>(row) * stride], columns, narrowed.data());
                narrowed_row = row;
            }
            const float weight = rows.weights[rows.at[y] + static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < line_length; ++i) sums[i] += narrowed[i] * weight;
        }
        for (std::size_t x = 0; x < line_length; x += rgba_channels) {
            const float alpha = sums[x + 3];
            if (alpha > 0) {
                const float per_alpha = 1.0f / alpha;
                o[0] = channel_byte(sums[x] * per_alpha);
                o[1] = channel_byte(sums[x + 1] * per_alpha);
                o[2] = channel_byte(sums[x + 2] * per_alpha);
            }
            o[3] = channel_byte(alpha);
            o += rgba_channels;
        }
    }
    return out;
}

GpuImage::GpuImage(const RgbaImage& image) : size_(image.size()) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    texture_ = texture;
}

GpuImage::GpuImage(GpuImage&& other) noexcept
    : texture_(std::exchange(other.texture_, 0U)), size_(other.size_) {}

GpuImage& GpuImage::operator=(GpuImage&& other) noexcept {
    if (this != &other) {
        release();
        texture_ = std::exchange(other.texture_, 0U);
        size_ = other.size_;
    }
    return *this;
}

GpuImage::~GpuImage() { release(); }

void GpuImage::release() {
    if (texture_ == 0) return;
    GLuint texture = texture_;
    glDeleteTextures(1, &texture);
    texture_ = 0;
}

void* GpuImage::texture_id() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture_)); }

std::vector<ImageSource> hub_image_sources() {
    constexpr ImageSize icon_box{256, 256};
    std::vector<ImageSource> sources;
    for (const packages::AppDescriptor& app : packages::suite_apps()) {
        sources.push_back({std::string(app.id), assets::app_icon_png(app.id), icon_box});
    }
    sources.push_back({"savoli-hub", assets::logo_png(), {512, 512}});
    sources.push_back({"savoli-galaxy", assets::banner_png(), {1536, 1536}});
    return sources;
}

std::pair<std::vector<ImageSource>, std::vector<ImageSource>> split_images(std::vector<ImageSource> sources,
                                                                          std::span<const std::string_view> first) {
    std::pair<std::vector<ImageSource>, std::vector<ImageSource>> split;
    for (ImageSource& source : sources) {
        const bool named = std::find(first.begin(), first.end(), source.name) != first.end();
        (named ? split.first : split.second).push_back(std::move(source));
    }
    return split;
}

namespace {

// Decoded and fitted; none when it does not decode. An image that is fitted
// leaves its decoded pixels' storage in `spare` for the next one.
std::optional<RgbaImage> prepare_image(const ImageSource& source, std::vector<std::uint8_t>& spare) {
    auto decoded = decode_png(source.png, std::move(spare));
    spare = {};
    // Each image is decoded once: its embedded bytes need not stay resident.
    platform::release_pages_read_once(source.png);
    if (!decoded) return std::nullopt;
    const ImageSize fitted = fit_within(decoded->size(), source.box);
    if (fitted == decoded->size()) return std::move(*decoded);
    RgbaImage image = area_average(*decoded, fitted);
    spare = std::move(decoded->pixels);
    return image;
}

// Decoding is most of the hub's start-up. One helper finishes it while the
// window opens; more would slow the opening itself on a two-core machine.
// The calling thread joins in when it takes the images.
constexpr std::size_t max_image_helpers = 1;

}  // namespace

// The largest go first (the banner alone takes as long as the rest), so that
// no thread starts a long one when the others are nearly done. Each thread
// takes the next image until none is left.
struct ImagePreparation::Work {
    std::vector<ImageSource> sources;
    std::vector<std::size_t> order;
    std::vector<std::optional<RgbaImage>> slots;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};  // images prepared (or found undecodable)

    explicit Work(std::vector<ImageSource> given)
        : sources(std::move(given)), order(sources.size()), slots(sources.size()) {
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return sources[a].png.size() > sources[b].png.size();
        });
    }

    void run() {
        std::vector<std::uint8_t> spare;
        for (std::size_t n = next.fetch_add(1); n < order.size(); n = next.fetch_add(1)) {
            slots[order[n]] = prepare_image(sources[order[n]], spare);
            done.fetch_add(1, std::memory_order_release);
        }
    }
};

ImagePreparation::ImagePreparation(std::vector<ImageSource> sources)
    : work_(std::make_unique<Work>(std::move(sources))) {
    const std::size_t count = work_->sources.size();
    // A single image gets its helper too: deferred images are never helped by their taker until needed.
    const std::size_t wanted = std::min(max_image_helpers, count);
    for (std::size_t h = 0; h < wanted; ++h) {
        auto helper = platform::start_named_thread("savoli-images", [work = work_.get()] { work->run(); });
        if (helper) helpers_.push_back(std::move(*helper));
    }
}

ImagePreparation::ImagePreparation(ImagePreparation&&) noexcept = default;

ImagePreparation& ImagePreparation::operator=(ImagePreparation&& other) noexcept {
    if (this != &other) {
        abandon();
        work_ = std::move(other.work_);
        helpers_ = std::move(other.helpers_);
    }
    return *this;
}

ImagePreparation::~ImagePreparation() { abandon(); }

void ImagePreparation::abandon() {
    if (!work_) return;
    work_->next.store(work_->order.size());  // the helpers stop after the image in hand
    join_helpers();
    work_.reset();
}

void ImagePreparation::join_helpers() {
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
}

PreparedImages ImagePreparation::take() {
    if (!work_) return {};
    work_->run();
    join_helpers();
    PreparedImages prepared;
    for (std::size_t i = 0; i < work_->sources.size(); ++i) {
        auto& slot = work_->slots[i];
        if (slot) prepared.emplace_back(work_->sources[i].name, std::move(*slot));  // else drawn without it
    }
    work_.reset();
    return prepared;
}

bool ImagePreparation::finished() const {
    return !work_ || work_->done.load(std::memory_order_acquire) == work_->order.size();
}

PreparedImages prepare_images(std::vector<ImageSource> sources) {
    return ImagePreparation(std::move(sources)).take();
}

void DeferredImages::begin() {
    if (sources_.empty()) return;
    preparation_.emplace(std::move(sources_));
    sources_.clear();
}

PreparedImages DeferredImages::take(ImageWait wait) {
    if (wait == ImageWait::UntilDone) begin();
    if (!preparation_ || (wait == ImageWait::IfFinished && !preparation_->finished())) return {};
    PreparedImages prepared = preparation_->take();
    preparation_.reset();
    return prepared;
}

HubImages stage_hub_images(std::span<const std::string_view> first_page) {
    auto [first, later] = split_images(hub_image_sources(), first_page);
    return HubImages{ImagePreparation(std::move(first)), DeferredImages(std::move(later))};
}

std::map<std::string, GpuImage> upload_images(const PreparedImages& images) {
    std::map<std::string, GpuImage> uploaded;
    for (const auto& [name, image] : images) uploaded.insert_or_assign(name, GpuImage(image));
    return uploaded;
}

}  // namespace draw
