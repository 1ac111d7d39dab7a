#pragma once
// The rules by which the viewport's render resolution and the denoiser in
// effect are chosen.

#include <QSize>

#include <optional>

// The resolution to render for a request: offline requests as asked; the
// viewport's scaled by the resolution filter (0, 1, 2: the request times
// 0.25, 0.5, 1; 3, 4, above: fitted into the viewport times 0.25, 0.5, 1),
// then kept within 128 to 4096 on both sides. A streaming server's size
// overrides everything. Logs when the range changed the size, unless quiet.
QSize fitInteractiveResolution(QSize request, bool offline, bool quiet, int filter, QSize viewport,
                               std::optional<QSize> streaming);

// Which denoisers the devices can run.
struct DenoiserAvailability {
  bool openImageDenoise = false;
  bool optix = false;
  bool dlss = false;
  // Open Image Denoise runs on the CPU only: too slow for the viewport.
  bool openImageDenoiseCpuOnly = false;
};

// The denoiser choice (0 OptiX, 1 interactive, 2 interactive then OptiX,
// 3 Open Image Denoise, 4 interactive then Open Image Denoise, 5 and 6
// DLSS) the devices can run in place of `choice`.
int resolveDenoiserType(int choice, const DenoiserAvailability& available);
