#pragma once
// The rules by which the viewport's render resolution, the denoiser in
// effect and the render core's output settings are chosen.

#include <QSize>

#include <optional>

#include "kldx/hub/core_settings.h"

// The resolution to render for a request: offline requests as asked; the
// viewport's scaled by the resolution filter (0, 1, 2: the request times
// 0.25, 0.5, 1; 3, 4, above: fitted into the viewport times 0.25, 0.5, 1),
// then kept within 128 to 4096 on both sides. A streaming server's size
// overrides everything. Logs when the range changed the size, unless quiet.
QSize fitInteractiveResolution(QSize request, bool offline, bool quiet, int filter, QSize viewport,
                               std::optional<QSize> streaming);
// A fitted interactive size with both sides times `scale` (at most 1),
// the shorter side no less than the range's least of 128 unless it was.
QSize scaledInteractiveResolution(QSize fitted, double scale);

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

// By how much the internal resolution is smaller than the output: never
// offline; OptiX (0) by 2 with interactive upscaling on; DLSS (5, 6) by its
// preset's divisor; no other denoiser upscales.
float renderUpscaleFactor(bool offline, int denoiser, bool upscaleInteractive, int dlssPreset);

// The snapshot settings that decide an output's denoising and light cache.
struct SnapshotOutputChoices {
  bool denoise = true;         // AppProps snapshotDenoise
  bool temporal = true;        // AppProps snapshotTemporal
  int denoiserType = 0;        // AppProps snapshotDenoiserType
  bool lightCache = true;      // AppProps snapshotLightCache
  bool sequenceRunning = false;
};

// The render core's output settings for `size` rendered `factor` times
// smaller inside: offline outputs skip denoising when the snapshot asks for
// none and go without the light cache when it is off; only an offline
// sequence on the OptiX denoiser is denoised over time.
kldx::OutputSettings makeOutputSettings(QSize size, float factor, bool offline, int denoiser, int elementFlags,
                                        const SnapshotOutputChoices& snapshot);

// The viewport's settings kept while offline rendering's are applied; an
// option the renderer does not have stays unset and is not put back. The
// viewport's requested size is kept rather than the applied one: applying
// the filtered size as a request would filter it a second time.
struct SavedViewportSettings {
  QSize requested;
  int elementFlags = 0;
  int cameraType = 0;
  float orthoWidth = 0.0f;
  std::optional<double> autoExposure;
  std::optional<double> denoiserAmount;
  std::optional<double> motionBlur;
  std::optional<double> lightCache;
  std::optional<double> lightCacheSampleLimit;
  std::optional<double> hdr;
};
