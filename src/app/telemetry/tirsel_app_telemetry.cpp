// The application's scene-start and session-end reports.

#include <algorithm>
#include <array>
#include <utility>

#include <QFileInfo>

#include "app/startup/app_home_screen.h"
#include "app/tirsel_app.h"
#include "props/app_props.h"

void TirselApp::reportSceneStart(const QString& path, bool withConfig, bool fromLiveLink) {
  // The new id and the taking of the restored packages come before the consent check, so they
  // happen at each call, whether or not a report goes out.
  appTelemetry->beginScene();
  const AppConfig::RestoredPackages packages = appConfig->takeRestoredPackages();
  if (!props->telemetryEnabled()) return;
  const ViewportRendering::SceneFigures figures = renderer->sceneFigures();
  telemetry::EventSceneStart start;
  start.set_session_id(appTelemetry->sessionStart().session_id());
  start.set_scene_id(appTelemetry->sceneId().toStdString());
  start.set_with_config(withConfig);
  // Bytes to GiB: 1,610,612,736 bytes give 1.5.
  start.set_vram_gb_used(static_cast<float>(static_cast<double>(figures.memoryBytes) / (1u << 30)));
  start.set_load_time_sec(figures.loadSeconds);
  start.set_safe_allocations(props->safeAllocations());
  // Only ASCII letters are lowered, whatever the locale.
  QByteArray format = QFileInfo(path).suffix().toUtf8();
  // The suffix is what follows the last dot: "room.v2.OBJ" gives "obj".
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A scene from a live link without a path has no suffix to report, so it gets this fixed format
  // name.
  if (path.isEmpty() && fromLiveLink) format = "klscene";
  start.set_scene_format(format.toStdString());
  // The home screen may be absent. The name is taken only past the consent check, and an empty one
  // leaves the field unset.
  if (const QString sample = homeScreen ? homeScreen->takeSampleSceneName() : QString(); !sample.isEmpty())
    start.set_sample_scene_name(sample.toLatin1().toStdString());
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
  // Without a path there is no file to measure, and the size stays unset.
  if (!path.isEmpty())
    stats.set_file_size_mb(static_cast<float>(static_cast<double>(QFileInfo(path).size()) / (1u << 20)));
  stats.set_animated(figures.animated);
  // A negative count becomes 0; converted directly, -1 would turn into 4,294,967,295.
  stats.set_num_lights(static_cast<uint32_t>(std::max(figures.lights, 0)));
  const SceneGeometryStats geometry = renderer->geometryStats();
  stats.set_num_unique_triangles(geometry.uniqueTriangles);
  stats.set_num_instanced_triangles(geometry.instancedTriangles);
  stats.set_with_pivots(figures.withPivots);
  start.set_num_ambrel_unique_restored(packages.checked);
  start.set_any_ambrel_downloads(packages.downloads);
  // The event is moved away here, so fields must be set before this line.
  appTelemetry->sendSceneStart(std::move(start));
}

void TirselApp::reportSessionEnd() {
  if (!props->telemetryEnabled()) return;
  // Whole seconds plus one: 0 ms counts as 1, 59,999 ms as 60 and 60,000 ms as 61, so even the
  // shortest run has a length.
  appTelemetry->sendSessionEnd(static_cast<uint32_t>(lifeClock.elapsed() / 1000 + 1));
}
