/*
 * Stands in for the real renderer by overriding ViewportRendering's virtual calls: many setters
 * append their arguments to a Calls record, others keep just the last value, and the queries
 * mostly answer from public fields a test fills in. Frames have some behaviour of their own:
 * renderFrame advances a frame count in the record and a sample count in the object, and the
 * sample count feeds samplesRendered and the blue channel of finalImage until resetAccumulation
 * clears it. The record is shared, so a test can read it through its own pointer even after the
 * renderer is gone.
 */
#pragma once
// The viewport renderer's double the application tests run on.

#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/render/viewport/core_viewport_rendering.h"

// Renders a gradient at the asked resolution and records what it was asked.
struct FakeRenderer : ViewportRendering {
  // Nothing in the double clears this record, so a test that wants to count from zero has to
  // supply a new one.
  struct Calls {
    // Counts only calls that returned Rendered. Failed and Complete leave it alone, so before a
    // call it is also the zero-based index of the next frame.
    int frames = 0;
    std::vector<QString> loads;  // the scene files asked for, in order
    // The scene frames the scene's animation was played at.
    std::vector<int> animationFrames;
    std::vector<float> sequenceFrameRates;
    // Gains an entry on every renderFrame call, failed and complete ones included, so it can be
    // longer than `frames`.
    std::vector<int> sampleThresholds;
    std::vector<QSize> resolutions;
    std::vector<kldx::OutputSettings> outputSettings;
    // The panoramic and stereo settings of each snapshot: fov x, fov y,
    // eye distance.
    std::vector<std::array<float, 3>> snapshotCameras;
    // Repeated names are kept, in the order they were set; rendererNumber relies on that order.
    std::vector<std::pair<QByteArray, QVariant>> options;
    std::vector<std::pair<int, float>> denoiserTypes;
    std::vector<bool> hdrOutputs;
    std::vector<kldx::GridOverlayBlock> gridOverlays;
    std::vector<QImage> fontAtlases;
    std::vector<std::pair<QString, int32_t>> appends;
    std::vector<QString> assetAppends;  // the assets' keys
    std::vector<std::vector<int32_t>> materialDeletions;
    std::vector<QPoint> selectionPoints;  // the manipulator's mouse events
    std::vector<int32_t> activeSceneCameras;
    std::vector<std::pair<bool, int>> dispatchSplits;
    std::vector<std::pair<int32_t, SceneCameraValues>> sceneCameraWrites;
    std::vector<QString> createdSceneCameras;  // the names asked for
    // Per call, each resource's size (0 where its data is null).
    std::vector<std::array<size_t, 7>> cloudResourceSizes;
    // The review session's points of interest: id, type, position.
    std::vector<std::tuple<uint32_t, uint32_t, KUtils::Vector>> pointsOfInterest;
  };
  explicit FakeRenderer(std::shared_ptr<Calls> calls_) : calls(std::move(calls_)) {}

  void setProgressHandler(ProgressHandler handler) override { progress = std::move(handler); }
  bool loadScene(const QString& path) override {
    calls->loads.push_back(path);
    // The handler runs inside this call, before the result is returned, and gets the report even
    // when loadSucceeds is false.
    if (progress) progress(QStringLiteral("Loading scene"), 1, 2);
    return loadSucceeds;
  }
  void deleteMaterials(const std::vector<int32_t>& ids) override { calls->materialDeletions.push_back(ids); }
  void setResolution(QSize value) override {
    size = value;
    calls->resolutions.push_back(value);
  }
  bool applyOutputSettings(const kldx::OutputSettings& settings) override {
    calls->outputSettings.push_back(settings);
    // The base class still receives the settings, but its result is dropped: outputsFail alone
    // decides the answer.
    ViewportRendering::applyOutputSettings(settings);
    return !outputsFail;
  }
  std::optional<QString> outputsFailure() const override { return outputsFailureReason; }
  // The last value an option was set to, as a number.
  std::optional<double> rendererNumber(const QByteArray& name) const override {
    // Walks back from the newest entry so that a later set wins: after 1 and then 3 under one
    // name, the answer is 3. A value that is no number reads as 0, while a name never set gives
    // nullopt.
    for (auto option = calls->options.rbegin(); option != calls->options.rend(); ++option)
      if (option->first == name) return option->second.toDouble();
    return std::nullopt;
  }
  // Asking clears the flag, so a second call answers false until a test raises it again. The list
  // of changed cameras below is emptied by its own call, independently of this one.
  bool takeSceneCamerasChanged() override { return std::exchange(camerasChanged, false); }
  ChangedCameras takeChangedCameras() override { return std::exchange(changedCameras, {}); }
  SceneGeometryStats geometryStats() const override { return geometry; }
  void addPointOfInterest(uint32_t id, uint32_t type, const KUtils::Vector& position) override {
    calls->pointsOfInterest.emplace_back(id, type, position);
  }
  std::vector<std::pair<int32_t, QString>> sceneCameras() const override { return cameras; }
  void setSnapshotCamera(float fovX, float fovY, float eyeDistanceMm, bool, bool) override {
    calls->snapshotCameras.push_back({fovX, fovY, eyeDistanceMm});
  }
  // The order of the checks matters: a planned failure wins over completeness, and both return
  // before the counters move.
  int renderFrame(int sampleThreshold) override {
    calls->sampleThresholds.push_back(sampleThreshold);
    // With failAtFrame 3 the first three calls render and the fourth fails. As a failure does not
    // advance the count, every later call fails too, until the test changes failAtFrame.
    if (failAtFrame >= 0 && calls->frames == failAtFrame) return Failed;
    // Complete repeats likewise: from this count on no call adds a frame or a sample. A value of 0
    // makes the very first call complete.
    if (completeFrom >= 0 && calls->frames >= completeFrom) return Complete;
    ++calls->frames;
    ++samples;
    // Compared after the increment, so this number counts from one, unlike failAtFrame. With
    // lagAtFrame 3 and lag 2 the samples run 1, 2, 1, 2.
    if (calls->frames == lagAtFrame) samples -= lag;  // samples lost for good
    return Rendered;
  }
  bool failedForMemory() const override { return failsForMemory; }
  int samplesRendered() const override { return samples; }
  kldx::RenderStats renderStats() const override {
    // Only the memory figure is replaced; the rest of the statistics come from the base class.
    kldx::RenderStats stats = ViewportRendering::renderStats();
    stats.gpuMemoryUsed = gpuMemory;
    return stats;
  }
  // The frame count in the record stays, so the frame numbers set for failures and completeness
  // keep their meaning across a reset.
  void resetAccumulation() override { samples = 0; }
  QImage finalImage(bool) override {
    QImage image(size, QImage::Format_RGB32);
    // Each pixel tells its place and the sample count: pixel (70, 10) after 13 samples has red 280
    // % 256 = 24, green 40 and blue 260 % 256 = 4. The pattern repeats every 64 pixels. The loops
    // must cover the whole image, since a new QImage is not initialised.
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x * 4 % 256, y * 4 % 256, samples * 20 % 256));
    return image;
  }
  bool setRendererOption(const QByteArray& name, const QVariant& value) override {
    calls->options.emplace_back(name, value);
    return true;
  }
  // The scene animation's frames, at 24 a second.
  static constexpr double kAnimationFps = 24.0;
  std::optional<std::pair<int, int>> animationFrameRange() const override { return animation; }
  std::optional<std::pair<double, double>> animationTimeRange() const override {
    if (!animation) return std::nullopt;
    // Frames 24 to 48 become 1.0 to 2.0 seconds.
    return std::pair{animation->first / kAnimationFps, animation->second / kAnimationFps};
  }
  double animationFrameRate() const override { return animation ? kAnimationFps : 0.0; }
  void setAnimationTime(double seconds, uint32_t) override {
    // Rounding undoes the division by the frame rate: a time that comes back as frame 6.9999999 is
    // recorded as 7, where a plain cast would give 6.
    calls->animationFrames.push_back(static_cast<int>(std::lround(seconds * kAnimationFps)));
  }
  void setSequenceFrameRate(float fps) override { calls->sequenceFrameRates.push_back(fps); }
  DenoiserAvailability denoiserAvailability() const override { return denoisers; }
  bool setDenoiserType(int choice, float scale) override {
    calls->denoiserTypes.emplace_back(choice, scale);
    return true;
  }
  const kldx::CameraSettingsCache& view() const { return viewSettings; }
  // Changes made through this reference show at once in view() and leave no entry in the record.
  kldx::CameraSettingsCache& editView() { return viewSettings; }
  void setCameraPose(const CameraPose& pose) { cameraPose = pose; }
  bool hdrDisplayAvailable() const override { return hdrDisplay; }
  void setHdrOutput(bool on) override { calls->hdrOutputs.push_back(on); }
  void setGridOverlay(const kldx::GridOverlayBlock& block) override { calls->gridOverlays.push_back(block); }
  void setCameraType(int type) override { cameraType = type; }
  void setActiveSceneCamera(int32_t objectId) override {
    calls->activeSceneCameras.push_back(objectId);
    ViewportRendering::setActiveSceneCamera(objectId);
  }
  std::optional<QSize> sceneCameraResolution(int32_t objectId) const override {
    // Looks up with find because operator[] would insert an empty size for an unknown camera, and
    // cannot be used in a const method.
    const auto found = cameraResolutions.find(objectId);
    return found == cameraResolutions.end() ? std::nullopt : std::optional<QSize>(found->second);
  }
  void setSceneCameraResolution(int32_t objectId, QSize resolution) override {
    cameraResolutions[objectId] = resolution;
  }
  void setDispatchSplitting(bool on, int extraLevel) override { calls->dispatchSplits.emplace_back(on, extraLevel); }
  bool writeSceneCamera(int32_t objectId, const SceneCameraValues& values) override {
    calls->sceneCameraWrites.emplace_back(objectId, values);
    return true;
  }
  // Hands out `nextSceneCamera` and counts up from it; -1 makes none.
  int32_t createSceneCamera(const QString& name) override {
    calls->createdSceneCameras.push_back(name);
    // Starting at 7, two calls return 7 and 8. The name is recorded even when no camera is made.
    return nextSceneCamera < 0 ? -1 : nextSceneCamera++;
  }
  int32_t originalSceneCamera() const override { return originalCamera; }
  void setSafeAllocations(bool on) override { safeAllocations = on; }
  void setOptixDenoiserLegacy(bool legacy) override { optixLegacy = legacy; }
  void setTrackingOffsets(const TrackingOffset& camera, const TrackingOffset& origin) override {
    trackingOffsets = {camera, origin};
  }
  void setTrackedFovUsed(bool used) override { trackedFovUsed = used; }
  void setCameraGizmos(bool shown) override { cameraGizmos = shown; }
  void setLightGizmos(bool shown) override { lightGizmos = shown; }
  void setTrackingCameraId(const std::string& id) override { trackingCameraId = id; }
  void setGizmoFontAtlas(const QImage& atlas) override { calls->fontAtlases.push_back(atlas); }
  void loadCloudResources(const kldx::CloudResourceBlock& resources) override {
    // Nothing else is added to the list before the loop ends, so the reference stays valid while
    // the sizes are filled in.
    std::array<size_t, 7>& sizes = calls->cloudResourceSizes.emplace_back();
    for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = resources[i].data ? resources[i].size : 0;
  }
  AppRenderer::DeviceInfoTable deviceList() const override { return adapters; }
  DriverVersions driverVersions() const override { return drivers; }
  SceneFigures sceneFigures() const override { return figures; }
  SelectionChange updateViewportSelection(int x, int y, bool, int) override {
    calls->selectionPoints.emplace_back(x, y);
    return {};
  }
  bool appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions&, AppendLoadInfo&) override {
    calls->appends.emplace_back(path, partsMask);
    // A test makes an append fail by putting "broken" in the path. The attempt is recorded either
    // way, and the load info is left untouched.
    return !path.contains("broken");
  }
  bool appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) override {
    calls->assetAppends.push_back(request.key);
    // Fixed ids that a test can look for later; the material id depends on whether the request
    // carries a material.
    info.rootId = 90;
    info.materialId = request.material ? 12 : kldx::kMaterialNoneId;
    return true;
  }

  // Must not be null: the recording methods use it without a check.
  std::shared_ptr<Calls> calls;
  ProgressHandler progress;
  QSize size{1280, 720};
  int samples = 0;
  uint64_t gpuMemory = 0;  // the bytes in use the statistics report
  bool loadSucceeds = true;
  bool outputsFail = false;  // the devices cannot make the outputs
  std::optional<QString> outputsFailureReason;  // why, when not for memory
  // The scene's camera list and whether it changed since last asked.
  std::vector<std::pair<int32_t, QString>> cameras;
  bool camerasChanged = false;
  // The scene cameras the scene moved since the last frame.
  ChangedCameras changedCameras;
  SceneGeometryStats geometry;
  // Negative switches the failures off; otherwise it is compared with the frame count before the
  // frame is rendered.
  int failAtFrame = -1;
  // Whether the failed frames failed for memory.
  bool failsForMemory = true;
  int completeFrom = -1;  // the frame count from which images are complete
  int lagAtFrame = -1;  // the frame at which `lag` samples go missing
  int lag = 0;
  // First and last frame. While empty, the scene has no animation: both ranges are empty and the
  // frame rate is 0.
  std::optional<std::pair<int, int>> animation;
  DenoiserAvailability denoisers;
  AppRenderer::DeviceInfoTable adapters;
  bool hdrDisplay = false;
  DriverVersions drivers;
  SceneFigures figures;
  int cameraType = -1;
  std::map<int32_t, QSize> cameraResolutions;  // the scene cameras' own
  int32_t originalCamera = -1;
  int32_t nextSceneCamera = -1;  // the id of the next camera object made
  // Empty until the setter is called, so a test can tell "never called" from "called with false".
  // The optional fields after it work the same way.
  std::optional<bool> safeAllocations;
  std::optional<bool> optixLegacy;
  std::optional<std::pair<TrackingOffset, TrackingOffset>> trackingOffsets;  // camera, origin
  std::optional<bool> trackedFovUsed;
  std::optional<bool> cameraGizmos;
  std::optional<bool> lightGizmos;
  std::optional<std::string> trackingCameraId;
};
