/*
 * Forwards calls with their arguments unchanged to the AppRenderSettings object held by the
 * owner's unique_ptr. The pointer is read again on each call, so the settings can be created after
 * this base is constructed. No method tests it for null, so the owner must create the settings
 * before the first call.
 */
#pragma once
// The application's render-setting members: TirselApp takes them from here, and each hands the call to
// the render settings (AppRenderSettings): resolutions, render elements, denoising, snapshot settings, HDR.

#include <QSize>

#include <memory>

#include "app/render/settings/app_render_settings.h"

class RenderSettingCalls {
 public:
  // The three overloads are told apart by their argument count alone; a default argument on this
  // one or on the two-sided one could make calls ambiguous.
  bool onResolutionChange(int width, int height, bool offline, int elementFlags, const int* denoiserMode,
                          bool disableFilterResolution) {
    return area->onResolutionChange(width, height, offline, elementFlags, denoiserMode, disableFilterResolution);
  }
  void onResolutionChange() { area->onResolutionChange(); }
  void onResolutionChange(int width, int height) { area->onResolutionChange(width, height); }
  void onPreviewRenderElementChange(int elementFlags) { area->onPreviewRenderElementChange(elementFlags); }
  void onTimelineResolutionChange(int width, int height, bool fromConfig) {
    area->onTimelineResolutionChange(width, height, fromConfig);
  }
  void onResolutionFilterChanged(int filter) { area->onResolutionFilterChanged(filter); }
  QSize fitInteractiveResolution(QSize request, bool offline, bool quiet) const {
    return area->fitInteractiveResolution(request, offline, quiet);
  }
  QSize interactiveResolution() const { return area->interactiveResolution(); }
  QSize requestedResolution() const { return area->requestedResolution(); }
  QSize viewportInnerSize() const { return area->viewportInnerSize(); }
  void setResolutionControls(const ResolutionControls& controls) { area->setResolutionControls(controls); }
  int resolveDenoiserType(bool forSnapshot) const { return area->resolveDenoiserType(forSnapshot); }
  bool applySnapshotSettings() { return area->applySnapshotSettings(); }
  QString outputsFailureText() const { return area->outputsFailureText(); }
  void restoreViewportSettings() { area->restoreViewportSettings(); }
  bool snapshotSettingsActive() const { return area->snapshotSettingsActive(); }
  void onHdrOutputChanged(bool on) { area->onHdrOutputChanged(on); }
  bool hdrOutputOn() const { return area->hdrOutputOn(); }

 protected:
  // The owner's render settings, bound before they are made; called only once they are.
  explicit RenderSettingCalls(const std::unique_ptr<AppRenderSettings>& settings) : area(settings) {}
  // Protected and not virtual: the object cannot be deleted through a pointer to this base from
  // outside.
  ~RenderSettingCalls() = default;

 private:
  // A reference to the unique_ptr, not a copy of its raw pointer, which would stay null after the
  // settings are made. The unique_ptr must stay in place as long as calls are made.
  const std::unique_ptr<AppRenderSettings>& area;
};
