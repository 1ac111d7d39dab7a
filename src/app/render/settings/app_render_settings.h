#pragma once
// The application's render settings: the resolution requested for the
// viewport and the one in effect, the viewport widget's inner size, the
// timeline's size, what the last change asked for (offline, the previewed
// render elements, the denoiser), and the viewport's settings kept while
// offline rendering's are applied. The main window's resolution controls
// show the requested and the timeline sizes.

#include <QSize>

#include <functional>
#include <optional>

#include "app/render/settings/render_settings.h"
#include "app/render/settings/resolution_controls.h"

class TirselApp;

class AppRenderSettings {
 public:
  // `outputsResized` runs with the size in effect after every change that
  // made the outputs again.
  AppRenderSettings(TirselApp& app, std::function<void(QSize)> outputsResized);
  AppRenderSettings(const AppRenderSettings&) = delete;
  AppRenderSettings& operator=(const AppRenderSettings&) = delete;

  // Applies a render resolution: the request is stored and shown in the
  // resolution controls; the viewport's goes through the resolution filter
  // and the interactive range (unless `disableFilterResolution`), an
  // upscaling denoiser renders it smaller inside. `denoiserMode` null takes
  // the choice the devices run. Nothing happens when the same viewport
  // size is in effect already with the same upscaling and elements. False
  // when the outputs of that size could not be made; an offline size then
  // leaves the message to its caller, a viewport size shows it.
  bool onResolutionChange(int width, int height, bool offline, int elementFlags, const int* denoiserMode,
                          bool disableFilterResolution);
  // The requested size again, or a new one, with the remembered offline
  // flag, element flags and denoiser.
  void onResolutionChange();
  void onResolutionChange(int width, int height);
  // The viewport shows another render element (0 the beauty).
  void onPreviewRenderElementChange(int elementFlags);
  // The timeline's size (0 by 0: none): from a configuration only shown in
  // the timeline box, otherwise applied unless snapshot settings are.
  void onTimelineResolutionChange(int width, int height, bool fromConfig);
  void onResolutionFilterChanged(int filter);
  // The size to render for a request, for the viewport's inner size.
  QSize fitInteractiveResolution(QSize request, bool offline, bool quiet) const;
  // The share of each side of the fitted viewport size that renders (1:
  // all), which playback lowers while its frames take longer than its
  // steps; applied by the next resolution change.
  void setPlaybackScale(double scale) { playbackScale = scale; }
  double playbackScaleSet() const { return playbackScale; }
  // The denoiser choice of the viewport or of snapshots that the devices
  // run; Open Image Denoise on the CPU only serves snapshots.
  int resolveDenoiserType(bool forSnapshot) const;
  // Offline rendering's settings in place of the viewport's, which are
  // saved, and the saved ones put back. False when the snapshot's outputs
  // could not be made.
  bool applySnapshotSettings();
  // What the last failed change of the outputs says: that memory ran out,
  // its own reason, or nothing (empty) when the scene's load said why.
  QString outputsFailureText() const;
  void restoreViewportSettings();
  bool snapshotSettingsActive() const { return savedViewportSettings.has_value(); }

  // The resolution in effect: the last one applied, or before any the one
  // the request would give.
  QSize interactiveResolution() const;
  QSize requestedResolution() const { return renderResolution; }
  // The size last applied; invalid before the first.
  QSize appliedResolution() const { return applied; }
  // The viewport widget's size less its 4-pixel frame.
  QSize viewportInnerSize() const { return viewportInner; }
  void setViewportInnerSize(QSize size) { viewportInner = size; }
  // The timeline's size; 0 by 0 for none.
  QSize timelineResolution() const { return timelineSize; }
  void setTimelineResolution(QSize size) { timelineSize = size; }
  // What the last change asked for: offline, the previewed elements and the
  // denoiser (null for none).
  bool offlineRequested() const { return renderOffline; }
  int previewElementFlags() const { return elementFlags; }
  const int* rememberedDenoiser() const { return denoiserOverride >= 0 ? &denoiserOverride : nullptr; }
  // The main window's resolution controls, handed over by the window once
  // its resolution widget exists; none before.
  void setResolutionControls(const ResolutionControls& controls) { resolutionControls = controls; }

  // Switches the output between high and standard dynamic range; nothing
  // unless the display takes HDR or the command line forced it.
  void onHdrOutputChanged(bool on);
  bool hdrOutputOn() const { return hdrOutput; }

  // What the window reads and sets of the render core's options:
  // "apply_exposure" and "enable_dynamic_textures" are on; the option
  // "denoiser_duration" (0 when the renderer has none); the devices the
  // core renders on (at least one).
  bool exposureApplied() const;
  bool dynamicTexturesEnabled() const;
  double denoiserAmount() const;
  void setDenoiserAmount(double amount);
  int renderDeviceCount() const;

 private:
  TirselApp& app;
  std::function<void(QSize)> outputsResized;
  QSize renderResolution{1280, 720};  // requested for the viewport
  QSize applied;
  bool resolutionErrorPending = false;  // a failed size's box is queued
  QSize viewportInner{1280, 720};
  QSize timelineSize{0, 0};
  bool renderOffline = false;
  int elementFlags = 0;
  int denoiserOverride = -1;
  std::optional<SavedViewportSettings> savedViewportSettings;
  ResolutionControls resolutionControls;
  bool hdrOutput = false;
  double playbackScale = 1.0;
};
