// The application's telemetry: the sender and the reports as sent.

#include "app/telemetry/app_telemetry.h"

#include <QSettings>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

#include "app/telemetry/telemetry_session.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "services/tirsel_telemetry.h"

AppTelemetry::AppTelemetry(AppProps& props_) : props(props_) {}

AppTelemetry::~AppTelemetry() = default;

TirselTelemetry& AppTelemetry::sender() {
  if (telemetrySender) return *telemetrySender;
  // The preferences are read with the window's settings, later: the sink's
  // three settings are read here, as the first report needs them.
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  for (const char* key : {"telemetrySinkHost", "telemetryHashSeed", "telemetryCaFile"})
    loadPreference(props, ini, key);
  std::optional<TelemetrySink> sink;
  std::variant<TelemetrySink, QString> configured =
      telemetrySinkFromSettings(props.telemetrySinkHost(), props.telemetryHashSeed(), props.telemetryCaFile());
  if (TelemetrySink* named = std::get_if<TelemetrySink>(&configured))
    sink = std::move(*named);
  else if (props.telemetryEnabled())
    kldx::logInfo("Telemetry: %s; reports are kept in the local message log only.",
                  std::get<QString>(configured).toUtf8().constData());
  telemetrySender = std::make_unique<TirselTelemetry>(sink, machineIdentityFolder(), props.telemetryEnabled());
  return *telemetrySender;
}

void AppTelemetry::beginScene() { currentSceneId = QUuid::createUuid().toString(QUuid::WithoutBraces); }

void AppTelemetry::sendSessionStart() { sender().sendEvent(sessionStartEvent); }

void AppTelemetry::sendSceneStart(telemetry::EventSceneStart start) {
  sender().sendEvent(start);
  lastSceneStartEvent = std::move(start);
  ++reportedSceneStarts;
}

void AppTelemetry::sendSceneSave(telemetry::EventSceneSave save) {
  sender().sendEvent(save);
  lastSceneSaveEvent = std::move(save);
}

void AppTelemetry::sendSceneEnd() {
  telemetry::EventSceneEnd& end = usageRecord.sceneEnd();
  sender().sendEvent(end);
  lastSceneEndEvent = end;
  end.Clear();
}

void AppTelemetry::sendSessionEnd(uint32_t durationSec) {
  telemetry::EventSessionEnd end;
  end.set_session_id(sessionStartEvent.session_id());
  end.set_duration_sec(durationSec);
  end.set_loaded_scenes(reportedSceneStarts);
  if (const telemetry::FeaturesUsed* used = usageRecord.recorded()) *end.mutable_features() = *used;
  sender().sendEvent(end);
}
