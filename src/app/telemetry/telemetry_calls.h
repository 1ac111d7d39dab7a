#pragma once
// The application's telemetry reports members: TirselApp takes them from here, and each
// hands the call to AppTelemetry.

#include <memory>

#include "app/telemetry/app_telemetry.h"

class TelemetryCalls {
 public:
  // Telemetry: see AppTelemetry (telemetry/app_telemetry.h).
  const telemetry::EventSessionStart& sessionStartReport() const { return area->sessionStart(); }
  const telemetry::EventSceneEnd& lastSceneEndReport() const { return area->lastSceneEnd(); }
  const telemetry::EventSceneSave& lastSceneSaveReport() const { return area->lastSceneSave(); }
  const telemetry::EventSceneStart& lastSceneStartReport() const { return area->lastSceneStart(); }
  UsageTelemetry& usageTelemetry() { return area->usage(); }
  const TirselTelemetry* telemetryReports() const { return area->existingSender(); }

 protected:
  // The owner's AppTelemetry, bound before it is made; called only once it is.
  explicit TelemetryCalls(const std::unique_ptr<AppTelemetry>& owned) : area(owned) {}
  ~TelemetryCalls() = default;

 private:
  const std::unique_ptr<AppTelemetry>& area;
};
