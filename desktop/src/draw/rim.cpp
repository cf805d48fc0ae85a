/*
 * Works out the 36 directions on the first call and returns the same table afterwards; the
 * function-local static makes that happen once even when threads race.
 */
#include "draw/rim.h"

#include <cmath>
#include <numbers>

namespace draw {

const std::array<RimDirection, rim_points>& rim_directions() {
    static const std::array<RimDirection, rim_points> directions = [] {
        struct Quarter {
            bool right, bottom;
            double start;
        };
        constexpr Quarter quarters[] = {{true, false, -90}, {true, true, 0}, {false, true, 90}, {false, false, 180}};
        std::array<RimDirection, rim_points> all{};
        std::size_t i = 0;
        for (const Quarter& q : quarters) {
            // Both ends are included: k = 8 reaches start + 90, so neighbouring quarters share an
            // angle but not a corner.
            for (int k = 0; k <= 8; ++k) {
                const double angle = (q.start + k * 11.25) * std::numbers::pi / 180.0;
                all[i++] = {q.right, q.bottom, std::cos(angle), std::sin(angle)};
            }
        }
        return all;
    }();
    return directions;
}

}  // namespace draw
