// The rim of a rounded rectangle as the hub's meshes draw it: four quarter
// circles of nine points each, clockwise from the top of the right edge, y
// growing downwards. The directions are worked out once, not per shape.
#pragma once

#include <array>
#include <cstddef>

namespace draw {

inline constexpr std::size_t rim_points = 36;

// One rim point: its corner's centre (on the right or left, bottom or top
// side, one radius in) and its direction from that centre.
struct RimDirection {
    bool right = false;
    bool bottom = false;
    double cos = 0;
    double sin = 0;
};

// The quarters in order: top right from -90 degrees, bottom right from 0,
// bottom left from 90, top left from 180, each at start + k × 11.25 degrees
// for k = 0 to 8.
const std::array<RimDirection, rim_points>& rim_directions();

// The rim point of the rectangle from (left, top) to (right, bottom) with
// corners of `radius`.
struct RimPoint {
    double x = 0;
    double y = 0;
};
inline RimPoint rim_point(const RimDirection& d, double left, double top, double right, double bottom,
                          double radius) {
    const double cx = d.right ? right - radius : left + radius;
    const double cy = d.bottom ? bottom - radius : top + radius;
    return {cx + radius * d.cos, cy + radius * d.sin};
}

}  // namespace draw
