// UsdLux tokens and the colour of a blackbody.
#include "pxr/usd/usdLux/schemas.h"

#include <algorithm>
#include <cmath>

PXR_NAMESPACE_OPEN_SCOPE

const UsdLuxTokensType* UsdLuxTokensAccess::operator->() const {
    static const UsdLuxTokensType tokens{
        TfToken("inputs:intensity"), TfToken("inputs:exposure"), TfToken("inputs:diffuse"),
        TfToken("inputs:specular"), TfToken("inputs:normalize"), TfToken("inputs:color"),
        TfToken("inputs:enableColorTemperature"), TfToken("inputs:colorTemperature"),
        TfToken("inputs:radius"), TfToken("inputs:width"), TfToken("inputs:height"), TfToken("inputs:length"),
        TfToken("inputs:angle"), TfToken("inputs:texture:file"), TfToken("inputs:texture:format"),
        TfToken("treatAsPoint"), TfToken("treatAsLine"), TfToken("guideRadius"), TfToken("light:filters"),
        TfToken("light:shaderId"), TfToken("portals"), TfToken("geometry"),
        TfToken("automatic"), TfToken("latlong"), TfToken("mirroredBall"), TfToken("angular"),
        TfToken("cubeMapVerticalCross")};
    return &tokens;
}

namespace {

// A piecewise Gaussian lobe of the multi-lobe fit to the CIE 1931 2-degree
// colour matching functions (Wyman, Sloan and Shirley, 2013).
double Lobe(double lambda, double mean, double sigmaBelow, double sigmaAbove) {
    const double t = (lambda - mean) / (lambda < mean ? sigmaBelow : sigmaAbove);
    return std::exp(-0.5 * t * t);
}

// Planck's law up to a constant factor, at `lambdaNm` nanometres.
double Planck(double lambdaNm, double kelvin) {
    constexpr double c2 = 1.4387769e-2;  // second radiation constant, m K
    const double lambda = lambdaNm * 1e-9;
    return 1.0 / (std::pow(lambda, 5) * std::expm1(c2 / (lambda * kelvin)));
}

}  // namespace

GfVec3f UsdLuxBlackbodyTemperatureAsRgb(float colorTemperature) {
    const double kelvin = std::clamp(static_cast<double>(colorTemperature), 1000.0, 10000.0);
    double X = 0, Y = 0, Z = 0;
    for (double lambda = 380; lambda <= 780; lambda += 1) {
        const double power = Planck(lambda, kelvin);
        X += power * (1.056 * Lobe(lambda, 599.8, 37.9, 31.0) + 0.362 * Lobe(lambda, 442.0, 16.0, 26.7) -
                      0.065 * Lobe(lambda, 501.1, 20.4, 26.2));
        Y += power * (0.821 * Lobe(lambda, 568.8, 46.9, 40.5) + 0.286 * Lobe(lambda, 530.9, 16.3, 31.1));
        Z += power * (1.217 * Lobe(lambda, 437.0, 11.8, 36.0) + 0.681 * Lobe(lambda, 459.0, 26.0, 13.8));
    }
    X /= Y;
    Z /= Y;
    // XYZ to linear Rec.709; Y (the luminance) is 1. Colours outside the
    // gamut (the reddest temperatures) lose their negative part.
    const auto channel = [](double v) { return static_cast<float>(std::max(v, 0.0)); };
    return GfVec3f(channel(3.2404542 * X - 1.5371385 - 0.4985314 * Z),
                   channel(-0.9692660 * X + 1.8760108 + 0.0415560 * Z),
                   channel(0.0556434 * X - 0.2040259 + 1.0572252 * Z));
}

PXR_NAMESPACE_CLOSE_SCOPE
