#pragma once
// The application's telemetry: the sender of the reports, made on first use
// with the sink of the preferences; the session start and the last scene's
// reports as they were sent; the usage record of the run; the loaded
// scene's id. Callers fill the reports; this object numbers nothing and
// decides nothing about consent (the sender does).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/telemetry/usage_telemetry.h"
#include "kldx/device/app_renderer.h"
#include "telemetry/tirsel.pb.h"

class AppProps;
class QElapsedTimer;
class SceneProps;
class SceneFrameStatistics;
class TirselApp;
class TirselTelemetry;
class ViewportRendering;

class AppTelemetry {
 public:
  explicit AppTelemetry(AppProps& props);
  ~AppTelemetry();
  AppTelemetry(const AppTelemetry&) = delete;
  AppTelemetry& operator=(const AppTelemetry&) = delete;

  // The sender, made on first use with the sink the preferences name (none:
  // the reports are kept in the local message log only).
  TirselTelemetry& sender();
  // The sender when it was made, else null.
  const TirselTelemetry* existingSender() const { return telemetrySender.get(); }

  UsageTelemetry& usage() { return usageRecord; }
  telemetry::EventSessionStart& sessionStart() { return sessionStartEvent; }
  const telemetry::EventSessionStart& sessionStart() const { return sessionStartEvent; }
  const telemetry::EventSceneEnd& lastSceneEnd() const { return lastSceneEndEvent; }
  const telemetry::EventSceneSave& lastSceneSave() const { return lastSceneSaveEvent; }
  const telemetry::EventSceneStart& lastSceneStart() const { return lastSceneStartEvent; }

  // A scene loaded: it gets a new id, which its reports carry.
  void beginScene();
  const QString& sceneId() const { return currentSceneId; }

  // At the start, once the renderer exists: the user's environment follows
  // the personalised-feedback switch, and the sender the consent, from now
  // on. With consent the session start goes out and the usage hooks follow
  // the application, `scene` and the window; a live link's connection
  // counts from the load `sceneClock` times.
  void start(TirselApp& app, SceneProps& scene, const QElapsedTimer& sceneClock, float initSeconds);
  // Fills the session start with the start's outcome and its time in
  // seconds, on `devices`, with the versions the renderer and the
  // presentation renderer tell (either may be null), and sends it.
  void sendSessionStart(const AppRenderer::DeviceInfoTable& devices, bool success, float seconds,
                        const ViewportRendering* renderer, const AppRenderer* presenter);
  // A scene loaded: it gets a new id; with consent its start goes out with
  // the load's figures `renderer` tells, the asset packages its
  // configuration restored (`packageDownloads`: some had to be downloaded)
  // and the sample scene `takeSampleScene` names (asked only then).
  void reportSceneStart(const QString& path, bool withConfig, bool fromLiveLink, const ViewportRendering& renderer,
                        uint32_t restoredPackages, bool packageDownloads,
                        const std::function<QString()>& takeSampleScene);
  // The scene's end, with the figures of its frames over `sceneMs`.
  void reportSceneEnd(const SceneFrameStatistics& statistics, int64_t sceneMs);
  // With consent, at shutdown after the last scene's end: the run's length
  // (`lifeMs` since the application's construction), its scenes and the
  // features used.
  void reportSessionEnd(int64_t lifeMs);
  // Send `start` and keep it as the last; it counts as a loaded scene.
  void sendSceneStart(telemetry::EventSceneStart start);
  // Send `save` and keep it as the last.
  void sendSceneSave(telemetry::EventSceneSave save);
  // Send the usage record's scene end, keep it as the last, and start the
  // record over for the next scene.
  void sendSceneEnd();
  // Send the session's end after `durationSec`: its scenes and the
  // features used.
  void sendSessionEnd(uint32_t durationSec);

 private:
  AppProps& props;
  telemetry::EventSessionStart sessionStartEvent;
  telemetry::EventSceneEnd lastSceneEndEvent;
  telemetry::EventSceneSave lastSceneSaveEvent;
  telemetry::EventSceneStart lastSceneStartEvent;
  UsageTelemetry usageRecord;
  std::unique_ptr<TirselTelemetry> telemetrySender;
  QString currentSceneId;            // the loaded scene's id in the reports
  uint32_t reportedSceneStarts = 0;  // scene starts reported in this run
};
