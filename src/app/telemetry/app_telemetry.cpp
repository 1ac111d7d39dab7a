// The application's telemetry: the sender, the reports as sent and their
// filling from the application's state.

#include "app/telemetry/app_telemetry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <variant>

#include "app/render/scene_frame_statistics.h"
#include "app/render/viewport/viewport_rendering.h"
#include "app/shell_text.h"
#include "app/telemetry/telemetry_session.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"
#include "kldx/render_log.h"
#include "props/app_props.h"
#include "props/pellorn_ini.h"
#include "props/scene_props.h"
#include "services/tirsel_telemetry.h"
#include "win32/registry.h"

AppTelemetry::AppTelemetry(AppProps& props_) : props(props_) {}

AppTelemetry::~AppTelemetry() = default;

// Makes the sender on the first call and returns the same one afterwards, so a sink setting
// changed later does not reach it.
TirselTelemetry& AppTelemetry::sender() {
  if (telemetrySender) return *telemetrySender;
  // The preferences are read with the window's settings, later: the sink's
  // three settings are read here, as the first report needs them.
  QSettings ini(pellornIniPath(), QSettings::IniFormat);
  // These must be loaded into `props` before telemetrySinkFromSettings reads them from there.
  for (const char* key : {"telemetrySinkHost", "telemetryHashSeed", "telemetryCaFile"})
    loadPreference(props, ini, key);
  std::optional<TelemetrySink> sink;
  // Holds either a usable sink or the text saying why there is none. Without a sink the sender is
  // still made, and the reason is logged only when telemetry is on.
  std::variant<TelemetrySink, QString> configured =
      telemetrySinkFromSettings(props.telemetrySinkHost(), props.telemetryHashSeed(), props.telemetryCaFile());
  if (TelemetrySink* named = std::get_if<TelemetrySink>(&configured))
    sink = std::move(*named);
  else if (props.telemetryEnabled())
    kldx::logInfo("Telemetry: %s; reports are kept in the local message log only.",
                  std::get<QString>(configured).toUtf8().constData());
  // Consent is passed as it stands now; later changes arrive through the setConsent connection
  // made in `start`.
  telemetrySender = std::make_unique<TirselTelemetry>(sink, machineIdentityFolder(), props.telemetryEnabled());
  return *telemetrySender;
}

// Scene reports carry this id until the next call replaces it, which ties a scene's end to its
// start.
void AppTelemetry::beginScene() { currentSceneId = QUuid::createUuid().toString(QUuid::WithoutBraces); }

void AppTelemetry::start(TirselApp& app, SceneProps& scene, const QElapsedTimer& sceneClock, float initSeconds) {
  // The user's environment follows the setting, from the start on.
  const auto syncFeedbackVariable = [](bool on) {
    Win32::Registry registry(Win32::Registry::defaultStorePath());
    syncPersonalizedFeedbackVariable(registry, on);
  };
  // The signal reports changes only, so the direct call after it applies the value the setting
  // already has.
  QObject::connect(&props, &AppProps::personalizedTelemetryEnabledChanged, &app, syncFeedbackVariable);
  syncFeedbackVariable(props.personalizedTelemetryEnabled());
  // The sender exists from the start, so that consent given later sends
  // the events from then on.
  TirselTelemetry& consent = sender();
  QObject::connect(&props, &AppProps::telemetryEnabledChanged, &consent, &TirselTelemetry::setConsent);
  // The consent connection is made above this return, so it exists even when telemetry is off; the
  // session report and the usage hooks below are passed over in that case.
  if (!props.telemetryEnabled()) return;
  ViewportRendering* renderer = app.viewportRenderer();
  sendSessionStart(renderer->deviceList(), true, initSeconds, renderer, app.presentationRenderer());
  usageRecord.connectHooks(app, props, scene);
  if (TirselMainWindow* window = app.window()) usageRecord.connectWindowHooks(app, *window);
  // The clock is captured by reference and the connection lasts as long as `app`, so the caller's
  // clock must live that long too. It is tested for validity because the elapsed time of a timer
  // never started is undefined.
  QObject::connect(&app, &TirselApp::liveLinkToggled, &app, [this, &sceneClock](const kldx::LiveLinkInfo& info) {
    if (info.hostConnected && sceneClock.isValid()) usageRecord.onLiveLinkConnected(sceneClock.elapsed());
  });
  QObject::connect(&app, &TirselApp::viewportCopied, &app,
                   [this] { usageRecord.features().set_viewport_copied(true); });
}

// Both pointers may be null, as after a failed start: the versions they would give are then left
// empty and the report still goes out.
void AppTelemetry::sendSessionStart(const AppRenderer::DeviceInfoTable& devices, bool success, float seconds,
                                    const ViewportRendering* renderer, const AppRenderer* presenter) {
  // The release as the presentation renderer's start-up check read it from
  // the registry; the drivers from the renderer, which a failed start has
  // not made yet.
  const ViewportRendering::DriverVersions drivers =
      renderer ? renderer->driverVersions() : ViewportRendering::DriverVersions{};
  const SoftwareVersions software{presenter ? qStringOf(presenter->windowsVersion) : QString(),
                                  drivers.nvidia, drivers.amd};
  // Filled into a member, not a local, because the later scene and session reports copy their
  // session id from it.
  fillSessionStart(sessionStartEvent, devices, readCpuFacts(), success, seconds, software,
                   computeMachineId(readSystemUuid(), machineIdentityFolder()));
  sender().sendEvent(sessionStartEvent);
}

void AppTelemetry::reportSceneStart(const QString& path, bool withConfig, bool fromLiveLink,
                                    const ViewportRendering& renderer, uint32_t restoredPackages,
                                    bool packageDownloads, const std::function<QString()>& takeSampleScene) {
  // Comes before the consent test, so the scene gets a fresh id even when nothing is reported.
  beginScene();
  if (!props.telemetryEnabled()) return;
  const ViewportRendering::SceneFigures figures = renderer.sceneFigures();
  telemetry::EventSceneStart start;
  start.set_session_id(sessionStartEvent.session_id());
  start.set_scene_id(currentSceneId.toStdString());
  start.set_with_config(withConfig);
  // Divided as a double to keep the fraction: 3221225472 bytes give 3.0.
  start.set_vram_gb_used(static_cast<float>(static_cast<double>(figures.memoryBytes) / (1u << 30)));
  start.set_load_time_sec(figures.loadSeconds);
  start.set_safe_allocations(props.safeAllocations());
  // Only ASCII letters are lowered, whatever the locale.
  QByteArray format = QFileInfo(path).suffix().toUtf8();
  // The suffix is what follows the last dot, so "Office.v2.KLSCENE" gives "klscene".
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A live-link scene has no file and so no suffix to read; an empty path from elsewhere leaves
  // the format empty.
  if (path.isEmpty() && fromLiveLink) format = "klscene";
  start.set_scene_format(format.toStdString());
  // The callback runs only past the consent test, so with telemetry off it is not called at all.
  if (const QString sample = takeSampleScene(); !sample.isEmpty())
    start.set_sample_scene_name(sample.toLatin1().toStdString());
  // The numbers 1, 2 and 3 give "1.2.3".
  const auto version = [](const std::array<int32_t, 3>& v) {
    return QStringLiteral("%1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]).toStdString();
  };
  telemetry::EventSceneStart::Exporter& exporter = *start.mutable_exporter();
  exporter.set_hostapp(figures.hostName.toStdString());
  exporter.set_hostver(figures.hostVersion.toStdString());
  exporter.set_kelover(version(figures.rendererVersion));
  exporter.set_exporterver(version(figures.exporterVersion));
  exporter.set_engine(figures.gpuEngine ? telemetry::EventSceneStart::Exporter::GPU
                                        : telemetry::EventSceneStart::Exporter::CPU);
  telemetry::EventSceneStart::SceneStats& stats = *start.mutable_scene_stats();
  // Without a file the size stays unset; 5242880 bytes give 5.0.
  if (!path.isEmpty())
    stats.set_file_size_mb(static_cast<float>(static_cast<double>(QFileInfo(path).size()) / (1u << 20)));
  stats.set_animated(figures.animated);
  // A negative count becomes 0, as the cast would turn -1 into 4294967295.
  stats.set_num_lights(static_cast<uint32_t>(std::max(figures.lights, 0)));
  const SceneGeometryStats geometry = renderer.geometryStats();
  stats.set_num_unique_triangles(geometry.uniqueTriangles);
  stats.set_num_instanced_triangles(geometry.instancedTriangles);
  stats.set_with_pivots(figures.withPivots);
  start.set_num_ambrel_unique_restored(restoredPackages);
  start.set_any_ambrel_downloads(packageDownloads);
  sendSceneStart(std::move(start));
}

// Adds the closing figures to the usage record's own scene-end event, next to what that event
// already holds. It must run before the next reportSceneStart, which replaces the scene id used
// here.
void AppTelemetry::reportSceneEnd(const SceneFrameStatistics& statistics, int64_t sceneMs) {
  const SceneEndFigures figures = statistics.figures(sceneMs);
  telemetry::EventSceneEnd& end = usageRecord.sceneEnd();
  end.set_session_id(sessionStartEvent.session_id());
  end.set_scene_id(currentSceneId.toStdString());
  end.set_duration_sec(figures.durationSec);
  end.set_fps_min(figures.fpsMin);
  end.set_fps_max(figures.fpsMax);
  end.set_fps_avg(figures.fpsAvg);
  end.set_fps_median(figures.fpsMedian);
  end.set_vram_gb_max(static_cast<float>(static_cast<double>(figures.maxGpuMemoryBytes) / (1u << 30)));
  telemetry::EventSceneEnd::DominantResolution& dominant = *end.mutable_dominant_res();
  dominant.set_width(figures.dominantWidth);
  dominant.set_height(figures.dominantHeight);
  dominant.set_relative_time(figures.dominantRelativeTime);
  // The record starts over with the next scene.
  sendSceneEnd();
}

// Whole seconds are rounded down and one is added, so a run of 999 ms counts as 1, one of 1000 ms
// as 2, and 0 is not reported for a run of any length from zero up.
void AppTelemetry::reportSessionEnd(int64_t lifeMs) {
  if (!props.telemetryEnabled()) return;
  sendSessionEnd(static_cast<uint32_t>(lifeMs / 1000 + 1));
}

// The event is sent before it is moved into the kept copy, since a moved-from event has no
// dependable content. The count becomes the session end's number of loaded scenes, so a scene
// started with telemetry off is not in it.
void AppTelemetry::sendSceneStart(telemetry::EventSceneStart start) {
  sender().sendEvent(start);
  lastSceneStartEvent = std::move(start);
  ++reportedSceneStarts;
}

void AppTelemetry::sendSceneSave(telemetry::EventSceneSave save) {
  sender().sendEvent(save);
  lastSceneSaveEvent = std::move(save);
}

// `end` refers to the usage record itself, so the copy must be taken before Clear empties it.
// Clearing keeps one scene's figures out of the next scene's report.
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
  // A null pointer means there is no feature record to send, and the features field then stays
  // unset.
  if (const telemetry::FeaturesUsed* used = usageRecord.recorded()) *end.mutable_features() = *used;
  sender().sendEvent(end);
}
