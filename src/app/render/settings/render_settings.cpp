/*
 * Works out sizes, the denoiser and output settings from the arguments alone; apart from one log
 * line nothing is read or changed outside. A viewport size is first filtered, then brought into
 * range, and may then be scaled down further. The resolved denoiser decides the upscale factor,
 * and both go into the output settings.
 */
#include "app/render/settings/render_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kldx/post/denoiser_choice.h"
#include "kldx/render_log.h"

namespace {

constexpr int minSide = 128;
constexpr int maxSide = 4096;
constexpr std::array<double, 3> filterScales{0.25, 0.5, 1.0};

}  // namespace

QSize fitInteractiveResolution(QSize request, bool offline, bool quiet, int filter, QSize viewport,
                               std::optional<QSize> streaming) {
  // Must come first: the streaming size is returned unfiltered and unclamped, for offline requests
  // too.
  if (streaming) return *streaming;
  if (offline) return request;
  // A request without a side has no aspect to keep: nothing to fit.
  if (request.isEmpty()) return request;
  // Taken from the request before any rounding, so the fits below keep the requested aspect.
  const double r = static_cast<double>(request.width()) / request.height();
  int width = request.width();
  int height = request.height();
  if (filter <= 2) {
    const double scale = filterScales[static_cast<size_t>(std::max(filter, 0))];
    width = static_cast<int>(width * scale + 0.5);
    height = static_cast<int>(height * scale + 0.5);
  } else {
    // Filters 3, 4 and 5 map to entries 0, 1 and 2, and higher ones to 2. Filter 4 with a 1600 x
    // 1000 viewport gives a box of 800 x 500; a 2000 x 1000 request has ratios 0.4 and 0.5, so
    // width decides and the result is 800 x 400.
    const double scale = filterScales[static_cast<size_t>(std::min(filter - 3, 2))];
    const int fitWidth = static_cast<int>(viewport.width() * scale);
    const int fitHeight = static_cast<int>(viewport.height() * scale);
    const double rx = static_cast<double>(fitWidth) / width;
    const double ry = static_cast<double>(fitHeight) / height;
    // Only shrinks: a request that already fits the box keeps its size.
    if (rx < 1.0 || ry < 1.0) {
      if (rx < ry) {
        width = fitWidth;
        height = static_cast<int>(fitWidth / r);
      } else {
        height = fitHeight;
        width = static_cast<int>(fitHeight * r);
      }
    }
  }

  const QSize filtered(width, height);
  // The longer side is cut to 4096 and the other follows the aspect, but not below 128: 8192 x 128
  // would become 4096 x 64 and ends as 4096 x 128, giving up the aspect.
  if (width > maxSide || height > maxSide) {
    if (width > height) {
      width = maxSide;
      height = std::max(minSide, static_cast<int>(maxSide / r));
    } else {
      height = maxSide;
      width = std::max(minSide, static_cast<int>(maxSide * r));
    }
  } else if (width < minSide || height < minSide) {
    // The shorter side is raised and the other follows: 100 x 50 becomes 256 x 128.
    if (width < height) {
      width = minSide;
      height = std::min(maxSide, static_cast<int>(minSide / r));
    } else {
      height = minSide;
      width = std::min(maxSide, static_cast<int>(minSide * r));
    }
  }
  // Compared with the filtered size, so shrinking by the filter alone is not logged.
  if (QSize(width, height) != filtered && !quiet)
    kldx::logInfo(
        "Resolution %d x %d is outside the interactive resolution range (128-4096). Viewport render resolution of %d x "
        "%d is used instead.",
        filtered.width(), filtered.height(), width, height);
  return {width, height};
}

QSize scaledInteractiveResolution(QSize fitted, double scale) {
  const int shorter = std::min(fitted.width(), fitted.height());
  if (!(scale < 1.0) || shorter <= minSide) return fitted;
  // Raises the scale so that the shorter side stops at 128: 1920 x 1080 at 0.1 uses 128/1080 and
  // gives 228 x 128.
  const double kept = std::max(scale, static_cast<double>(minSide) / shorter);
  return {static_cast<int>(std::lround(fitted.width() * kept)), static_cast<int>(std::lround(fitted.height() * kept))};
}

int resolveDenoiserType(int choice, const DenoiserAvailability& available) {
  // Runs before the OptiX step on purpose of order: with neither denoiser, 3 becomes 0 here and
  // then 1 below.
  if (!available.openImageDenoise) {
    if (choice == 3) choice = 0;
    if (choice == 4) choice = 2;
  }
  if (!available.dlss && (choice == 5 || choice == 6)) choice = available.optix ? 0 : 1;
  if (!available.optix) {
    if (choice == 0) choice = available.openImageDenoise ? 3 : 1;
    if (choice == 2) choice = available.openImageDenoise ? 4 : 1;
  }
  return choice;
}

float renderUpscaleFactor(bool offline, int denoiser, bool upscaleInteractive, int dlssPreset) {
  if (offline) return 1.0f;
  if (denoiser == 0) return upscaleInteractive ? 2.0f : 1.0f;
  if (denoiser == 5 || denoiser == 6) return kldx::getUpscaleFactor(dlssPreset);
  return 1.0f;
}

kldx::OutputSettings makeOutputSettings(QSize size, float factor, bool offline, int denoiser, int elementFlags,
                                        const SnapshotOutputChoices& snapshot) {
  kldx::OutputSettings settings;
  settings.width = size.width();
  settings.height = size.height();
  // Truncates: a width of 1921 with factor 2 gives 960. The factor must not be 0.
  settings.renderWidth = static_cast<int32_t>(static_cast<float>(size.width()) / factor);
  settings.renderHeight = static_cast<int32_t>(static_cast<float>(size.height()) / factor);
  settings.offline = offline;
  settings.denoiserMode = denoiser;
  settings.noDenoising = offline && !snapshot.denoise;
  settings.temporalDenoising = offline && snapshot.sequenceRunning && snapshot.temporal && snapshot.denoiserType == 0;
  settings.noLightCache = offline && !snapshot.lightCache;
  settings.elementBits = static_cast<uint32_t>(elementFlags);
  return settings;
}
