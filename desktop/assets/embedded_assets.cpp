/*
 * Serves the embedded fonts and images as read-only spans over byte arrays defined in generated
 * sources. The fonts and the single images each have a function that pairs an array with its size,
 * while app icons go through one table searched by app id. Nothing is copied or allocated, and no
 * state is kept between calls.
 */
#include "assets/embedded_assets.h"

#include <array>

#include "asset_bytes.h"

namespace assets {
namespace {

using Bytes = std::span<const unsigned char>;

struct AppIcon {
  std::string_view app_id;
  const unsigned char* data;
  const std::size_t* size;
};

// The size is read through a pointer: it is defined in another generated
// source, so it is not a constant here.
constexpr std::array<AppIcon, 16> app_icons{{
    {"kelto", asset_bytes::kelto_png, &asset_bytes::kelto_png_size},
    {"ravik", asset_bytes::ravik_png, &asset_bytes::ravik_png_size},
    {"linto", asset_bytes::linto_png, &asset_bytes::linto_png_size},
    {"sorel", asset_bytes::sorel_png, &asset_bytes::sorel_png_size},
    {"duvan", asset_bytes::duvan_png, &asset_bytes::duvan_png_size},
    {"tembi", asset_bytes::tembi_png, &asset_bytes::tembi_png_size},
    {"maveo", asset_bytes::maveo_png, &asset_bytes::maveo_png_size},
    {"qesk", asset_bytes::qesk_png, &asset_bytes::qesk_png_size},
    {"wopu", asset_bytes::wopu_png, &asset_bytes::wopu_png_size},
    {"gardo", asset_bytes::gardo_png, &asset_bytes::gardo_png_size},
    {"hulem", asset_bytes::hulem_png, &asset_bytes::hulem_png_size},
    {"nisto", asset_bytes::nisto_png, &asset_bytes::nisto_png_size},
    {"brema", asset_bytes::brema_png, &asset_bytes::brema_png_size},
    {"folin", asset_bytes::folin_png, &asset_bytes::folin_png_size},
    {"yatro", asset_bytes::yatro_png, &asset_bytes::yatro_png_size},
    {"ezumi", asset_bytes::ezumi_png, &asset_bytes::ezumi_png_size},
}};

}  // namespace

Bytes manrope_450() { return {asset_bytes::manrope_450_ttf, asset_bytes::manrope_450_ttf_size}; }
Bytes manrope_650() { return {asset_bytes::manrope_650_ttf, asset_bytes::manrope_650_ttf_size}; }

Bytes noto_sans_thai_450() {
  return {asset_bytes::noto_sans_thai_450_ttf, asset_bytes::noto_sans_thai_450_ttf_size};
}
Bytes noto_sans_thai_650() {
  return {asset_bytes::noto_sans_thai_650_ttf, asset_bytes::noto_sans_thai_650_ttf_size};
}

Bytes app_icon_png(std::string_view app_id) {
  // A linear scan over the sixteen rows; the id must match in full and in case, so "kelto" finds
  // its icon while "Kelto" and "kelto.png" do not.
  for (const AppIcon& icon : app_icons) {
    // The size pointer is followed here, at the call, and only for the matching row.
    if (icon.app_id == app_id) return {icon.data, *icon.size};
  }
  // An empty span is the whole signal for an unknown id, so callers test empty() before decoding.
  return {};
}

Bytes logo_png() { return {asset_bytes::savoli_hub_png, asset_bytes::savoli_hub_png_size}; }
Bytes banner_png() { return {asset_bytes::savoli_galaxy_png, asset_bytes::savoli_galaxy_png_size}; }
Bytes window_icon_png() { return {asset_bytes::window_icon_png, asset_bytes::window_icon_png_size}; }

}  // namespace assets
