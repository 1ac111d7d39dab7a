#pragma once
// The render settings in force, and the render elements of a snapshot, as
// the telemetry reports of scene saves and renders carry them. Only reads
// settings.

#include <QString>

#include <cstdint>

#include "telemetry/tirsel.pb.h"

class AppProps;
class SceneProps;

namespace kldx {
class PropertyList;
}

namespace telemetry = morvogroup::telemetrics::tirsel;

// Reads renderer or post-processing options by key; a missing option reads
// as off, 0 or empty, whatever its kind.
class ReportedOptions {
 public:
  explicit ReportedOptions(const kldx::PropertyList* options) : options(options) {}
  bool on(const char* key) const;
  int32_t count(const char* key) const;
  float number(const char* key) const;
  QString text(const char* key) const;

 private:
  const kldx::PropertyList* options;
};

// What the report takes besides the options.
struct ReportedRenderState {
  const SceneProps* scene = nullptr;
  const AppProps* app = nullptr;
  int32_t denoiserMode = 0;  // the denoiser in use, 0 to 6
  bool cameraClipping = false;
};

// The environment kind: the texture's file kind, the sky, or a colour.
telemetry::RenderSettings::EnvType environmentKindOf(int32_t useTexture, const QString& imagePath);

void fillRenderSettingsReport(telemetry::RenderSettings& settings, const ReportedOptions& renderer,
                              const ReportedOptions& post, const ReportedRenderState& state);
// Bits 0 to 13 and 15 of `elementFlags` are the elements' switches; with
// bit 14, `multiMattes` is the multimatte count.
void fillRenderElementsReport(telemetry::Snapshot::RenderElements& elements, uint32_t elementFlags,
                              uint32_t multiMattes);
