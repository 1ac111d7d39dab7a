// The surface a UsdLux light emits from. A light whose "normalize" is on
// emits its intensity divided by that surface's area, so that its power
// stays the same whatever its size; both translation paths divide by it.
#pragma once

#include <cmath>
#include <numbers>
#include <string_view>

namespace HdKelo {

enum class LightSurface { none, sphere, rectangle, disc, cylinder };

// The surface of a light type as USD names it ("SphereLight") or Hydra
// ("sphereLight"); a distant, dome or other light has none.
inline LightSurface lightSurfaceOf(std::string_view type) {
    // Hydra's name is USD's with its first letter in lower case.
    const auto is = [type](std::string_view usd) {
        return type == usd || (!type.empty() && type.front() == usd.front() - 'A' + 'a' && type.substr(1) == usd.substr(1));
    };
    if (is("SphereLight")) return LightSurface::sphere;
    if (is("RectLight")) return LightSurface::rectangle;
    if (is("DiskLight")) return LightSurface::disc;
    if (is("CylinderLight")) return LightSurface::cylinder;
    return LightSurface::none;
}

// The area of `surface` in the light's own units: a sphere's or disc's
// radius `a`; a rectangle's width `a` and height `b`; a cylinder's radius
// `a` and length `b` (it emits from its side, not its caps). 0 for none.
inline double lightSurfaceArea(LightSurface surface, double a, double b) {
    constexpr double pi = std::numbers::pi;
    a = std::abs(a);
    b = std::abs(b);
    switch (surface) {
        case LightSurface::sphere: return 4.0 * pi * a * a;
        case LightSurface::rectangle: return a * b;
        case LightSurface::disc: return pi * a * a;
        case LightSurface::cylinder: return 2.0 * pi * a * b;
        case LightSurface::none: break;
    }
    return 0.0;
}

// The intensity of a normalized light of that area: unchanged where the
// area is 0 (a point, or a light with no surface), which has no size to
// normalize by.
inline float normalizedIntensity(float intensity, double area) {
    return area > 0.0 ? static_cast<float>(static_cast<double>(intensity) / area) : intensity;
}

}  // namespace HdKelo
