#include "app/render/viewport/core_viewport_rendering.h"


#include "kldx/accel/blas_wrapper.h"
#include "kldx/accel/tlas/tlas_wrapper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/config/config_save_core_scene.h"
#include "app/tracking/core_tracking_forwarder.h"
#include "app/editing/materials/material_thumbnail_core.h"
#include "app/editing/placement/core_placement_scene.h"
#include "app/scene/core_scene_changes.h"
#include "app/editing/creation/object_creation_scene.h"
#include "app/live_link/remote_update_value.h"
#include "app/render/settings/render_settings.h"
#include "app/editing/transforms/transform_readout.h"
#include "gpu/com.h"
#include "kldx/camera_editing.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/core_editing.h"
#include "kldx/device/app_renderer.h"
#include "kldx/device/driver_checks.h"
#include "kldx/params/enabled_param.h"
#include "kldx/hub/core/core_frame_source.h"
#include "kldx/hub/core_services.h"
#include "kldx/wiring/default_services.h"
#include "kldx/hub/core/frame_download.h"
#include "kldx/hub/openxr/openxr_session.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/lights/light_ex.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/movable_object_view.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/decal.h"
#include "kldx/options/option_values.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/scene/environment/cloud_resources.h"
#include "kldx/scene/scene.h"
#include "kldx/materials/material_manager.h"
#include "kldx/scene/scene_edit_role.h"
#include "kldx/scene/records/scene_gizmo_records.h"
#include "kldx/scene/scene_light_lookup.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "kldx/scene/live_link/scene_live_link_source.h"
#include "kldx/scene/loading/scene_load_services.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "kldx/scene_editing.h"
#include "kldx/transform_tree_access.h"
#include "scatter/hub/scatter_hub_services.h"
#include "win32/registry.h"
#include "app/shell_text.h"

namespace {

// Accumulation restarts because the application asked for it.
constexpr uint32_t kRestartReason = 1;
// Accumulation restarts because the camera changed.
constexpr uint32_t kCameraChangedReason = 2;

}  // namespace

std::unique_ptr<CoreViewportRendering> CoreViewportRendering::create(std::unique_ptr<kldx::TirselHub> hub,
                                                                     QSize size) {
  // The hub returns the general CoreRendering type, while this class needs the concrete
  // TirselCore. If the cast fails, `made` still owns the core and frees it on return.
  std::unique_ptr<kldx::CoreRendering> made = hub->createCore(size.width(), size.height(), true);
  auto* core = dynamic_cast<kldx::TirselCore*>(made.get());
  if (!core) return nullptr;
  // Gives up ownership only after the cast has succeeded, so the raw `core` pointer has exactly
  // one owner again on the next line.
  made.release();
  return std::unique_ptr<CoreViewportRendering>(
      new CoreViewportRendering(std::move(hub), std::unique_ptr<kldx::TirselCore>(core)));
}

// `frameSource_` is built from `*core_`, so `core_` has to be declared before it in the class:
// members are initialised in the order of declaration, whatever the order of this list.
CoreViewportRendering::CoreViewportRendering(std::unique_ptr<kldx::TirselHub> hub,
                                             std::unique_ptr<kldx::TirselCore> core)
    : hub_(std::move(hub)), core_(std::move(core)), frameSource_(std::make_unique<kldx::CoreFrameSource>(*core_)) {
  // Comes before the early return below, so that a core without post-processing is still joined to
  // the live link host.
  connectLiveLinkHost();
  // A new core starts on a denoiser the devices may not run, and then takes
  // no other resolution: fall back to one they run.
  const kldx::PostProcessing* post = core_->postProcess.get();
  if (!post) return;
  const DenoiserAvailability available = denoiserAvailability();
  const int mode = resolveDenoiserType(post->currentMode(), available);
  // A failed switch is logged and no more: the object is still made, with the denoiser the core
  // had.
  if (mode != post->currentMode() && !core_->setDenoiserType(mode))
    kldx::logError("Failed to switch to denoiser %d", mode);
}

// The frames the core's downloader delivers, into the live link 2 host's
// frame handler.
class CoreViewportRendering::LiveLinkFrames final : public kldx::FrameListener {
 public:
  explicit LiveLinkFrames(kldx::ILiveLinkFrameBufferHandler& handler) : handler_(handler) {}
  bool wantsFrames(int32_t) override { return true; }
  // Gives the downloader the memory to write a frame into, or null to refuse it. Without the limit
  // a frame of 5368709120 bytes would be asked for as 1073741824 after the cast to 32 bits, a
  // quarter of the room its copy needs beyond the 4 GiB that were cut off.
  uint8_t* frameBuffer(int32_t kind, uint64_t bytes) override {
    // The handler sizes its buffers in 32 bits: a larger frame gets none
    // rather than one its copy would overrun.
    if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
    void* buffer = nullptr;
    return handler_.getBuffer(kind, buffer, static_cast<uint32_t>(bytes)) ? static_cast<uint8_t*>(buffer) : nullptr;
  }
  void frameDone(int32_t width, int32_t height) {
    handler_.frameDone(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }

 private:
  kldx::ILiveLinkFrameBufferHandler& handler_;
};

CoreViewportRendering::~CoreViewportRendering() = default;

// Makes the downloader on the first request and reuses it for later ones, so that several formats
// can be asked for one after another. Does nothing while no live link host is connected.
void CoreViewportRendering::requestLiveLinkFrames(int format) {
  if (!liveLinkHost_) return;
  // A stream's downloader writes every format into the stream's table: a
  // host's frames there would spoil the stream and never reach the host.
  if (core_->frameDownloader && core_->frameDownloader->destination) {
    kldx::logWarning("Live link frame buffer requests are ignored while streaming");
    return;
  }
  // Past the check above, a downloader that exists is the host's own, and only the new format has
  // to be added to it.
  if (!core_->frameDownloader) {
    // The listener is kept when dropLiveLinkFrames() removes the downloader, and serves the next
    // one. The downloader and its callback hold plain pointers to it, so it must live at least as
    // long as they do.
    if (!liveLinkFrames_)
      liveLinkFrames_ = std::make_unique<LiveLinkFrames>(liveLinkHost_->liveLink2Manager().frameBufferHandler());
    auto downloader = std::make_unique<kldx::FrameBufferDownloader>(*core_);
    downloader->listener = liveLinkFrames_.get();
    downloader->frameReady = [frames = liveLinkFrames_.get()](int32_t width, int32_t height,
                                                               const kldx::FramePointsOfInterest&) {
      frames->frameDone(width, height);
    };
    // Handed to the core after the listener and the callback are set, so the core does not meet a
    // half-prepared downloader.
    core_->frameDownloader = std::move(downloader);
  }
  core_->frameDownloader->requestFormat(format);
}

// `destination` tells the two users of the single downloader apart: null means it works for the
// live link host, set means it fills a stream's table. dropStreamFrames() tests the opposite, so
// neither can end the other's download.
void CoreViewportRendering::dropLiveLinkFrames() {
  // A stream's download goes on when the host leaves.
  if (core_->frameDownloader && !core_->frameDownloader->destination) core_->frameDownloader.reset();
}

// Replaces whatever downloader the core had, the live link host's included; the host's requests
// are then refused until dropStreamFrames(). `destination` is held by address, so the table must
// outlive the streaming.
void CoreViewportRendering::streamFrames(KUtils::Table<uint8_t>& destination, StreamFrameReady ready) {
  auto downloader = std::make_unique<kldx::FrameBufferDownloader>(*core_);
  downloader->destination = &destination;
  downloader->frameReady = std::move(ready);
  downloader->requestFormat(3);
  core_->frameDownloader = std::move(downloader);
}

// Leaves a downloader of the live link host in place, so it may be called when no stream is
// running.
void CoreViewportRendering::dropStreamFrames() {
  if (core_->frameDownloader && core_->frameDownloader->destination) core_->frameDownloader.reset();
}

// Called once, from the constructor. Without a plugin manager or a scene it leaves `liveLinkHost_`
// null, and the methods that depend on the host then do nothing or report failure.
void CoreViewportRendering::connectLiveLinkHost() {
  PluginManager* plugins = hub_->data().pluginManager.get();
  if (!plugins || !core_->scene) return;
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  // The host is given a reference to this lookup, which is why it is made first and kept as a
  // member. For a scene other than the GPU scene it looks into nothing.
  liveLinkLights_ = std::make_unique<kldx::SceneLightLookup>(adapter ? &adapter->scene() : nullptr);
  liveLinkHost_ = std::make_unique<kldx::LiveLinkHost>(*plugins, &kldx::globalLogSink, *liveLinkLights_,
                                                       Win32::Registry::defaultStorePath());
  core_->scene->setLiveLinkReceiver(&liveLinkHost_->distributedRenderer());
  // The GPU scene reports its own transform and visibility edits to a
  // connected live link 2 host.
  if (adapter) {
    // The scene receives plain pointers to the manager, its change listener and the source made
    // below. The host and the source belong to this object, so they must not be replaced while the
    // scene still uses them.
    kldx::LiveLink2Manager& manager = liveLinkHost_->liveLink2Manager();
    adapter->scene().liveLink2 = &manager;
    adapter->scene().liveLinkChanges = &manager.changeListener();
    liveLinkSource_ = std::make_unique<kldx::LiveLinkHostSource>(*liveLinkHost_);
    // The source has to be in place before the highlights are shown on the next line, which
    // concern the link it stands for.
    adapter->scene().liveLink = liveLinkSource_.get();
    adapter->scene().showLiveLinkHighlights();
    // Session starts and the per-frame camera go to the host's review-session
    // client.
    adapter->setSessionController(&liveLinkHost_->sessionControl());
  }
}

int32_t CoreViewportRendering::startReviewSession(const kldx::DalmoCreateSessionRequest& request,
                                                  kldx::SessionProgress& progress, bool create) {
  return core_->startDalmoSessionTask(request, progress, create);
}

bool CoreViewportRendering::loadLiveLinkScene(int linkState) {
  // The source exists only when both a host and a GPU scene were found in connectLiveLinkHost(),
  // so this one test covers both.
  if (!liveLinkSource_) return false;
  kldx::SceneLoadOptions options;
  // No file name is passed below; the source kind in the options is what sets this load apart from
  // loadScene() with an empty path.
  options.sourceKind = linkState;
  if (core_->loadScene(nullptr, -1, options)) return true;
  kldx::logError("Failed to load the live link's scene");
  return false;
}

bool CoreViewportRendering::sceneFromLiveLink() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  return adapter && adapter->scene().liveLinkScene;
}

// Gives 0 when there is no GPU scene to ask.
int CoreViewportRendering::sceneHostKind() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  return adapter ? adapter->scene().hostKind : 0;
}

void CoreViewportRendering::addPointOfInterest(uint32_t id, uint32_t type, const KUtils::Vector& position) {
  core_->addDalmoPointOfInterest(id, type, {position.x, position.y, position.z});
}

// Removes by moving the last point into the gap, which spares shifting the rest but changes the
// order: removing 4 from the ids 4, 7, 9 leaves 9, 7. Indices into the list are therefore not
// stable across a removal.
void CoreViewportRendering::removePointOfInterest(uint32_t id) {
  kldx::DalmoPointsOfInterest* list = core_->dalmoPointsOfInterest.get();
  if (!list) return;
  std::vector<kldx::PointsOfInterestList::Entry>& points = list->entries;
  // The list stores signed ids, so the unsigned one is converted for the comparison: 4294967295
  // matches a stored -1.
  const auto found = std::find_if(points.begin(), points.end(),
                                  [id](const auto& point) { return point.id == static_cast<int32_t>(id); });
  if (found != points.end()) {
    *found = points.back();
    points.pop_back();
  }
  list->dirty = true;
}

bool CoreViewportRendering::setDalmoPinAtlas(const QByteArray& png, QSize iconSize, std::vector<int32_t>& types) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(png.constData());
  // The core gets a view of the encoded bytes, which belong to `png` and are good for the length
  // of this call.
  return core_->setDalmoPinAtlas({bytes, static_cast<size_t>(png.size())}, "png", {iconSize.width(), iconSize.height()},
                                 types);
}

bool CoreViewportRendering::setWindNoiseTexture(const QByteArray& png) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(png.constData());
  return core_->setWindNoiseTexture({bytes, static_cast<size_t>(png.size())}, "png");
}

void CoreViewportRendering::setWindTime(double seconds) { core_->setWindTime(static_cast<float>(seconds)); }

// Gives the depth in metres but leaves the position in scene units. With a scale of 0.01, a depth
// of 250 units comes back as 2.5; without a render camera the scale is 1 and the depth is
// unchanged.
std::optional<ViewportRendering::SurfacePick> CoreViewportRendering::pickSurface(int x, int y) {
  kldx::PickResult pick;
  core_->pickAt(x, y, pick, 0);
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  const float scale = camera ? camera->members().metersScale : 1.0f;
  return SurfacePick{pick.hitPosition, pick.depth * scale};
}

// Unlike pickSurface(), reports a miss as nullopt and returns the depth as the core measured it,
// without the scale to metres.
std::optional<float> CoreViewportRendering::pickDepth(int x, int y) {
  kldx::PickResult pick;
  core_->pickAt(x, y, pick, 1);
  if (pick.noHit) return std::nullopt;
  return pick.depth;
}

ViewportRendering::NavigationPick CoreViewportRendering::pickNavigationRay(int x, int y) {
  kldx::PickResult pick;
  core_->pickAt(x, y, pick, 0);
  // The direction is filled in before the miss is tested, because navigation needs the ray even
  // where it meets nothing. The hit point and the object id keep their defaults in that case.
  NavigationPick ray{pick.direction, {}};
  if (pick.noHit) return ray;
  ray.hit = pick.hitPosition;
  ray.objectId = pick.objectId;
  return ray;
}

// Gives the middle of the selection's bounding box and whether that point is in the camera's
// picture. No GPU scene or an empty selection, whose box is not valid, gives nullopt.
std::optional<ViewportRendering::SelectionCentre> CoreViewportRendering::selectionCentre() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return std::nullopt;
  const kldx::BoundingBox box = adapter->scene().selectionBounds();
  if (!box.isValid()) return std::nullopt;
  // Starts as not in view, which is what stands if the render camera cannot project a point.
  SelectionCentre selection{(box.min + box.max) * 0.5f, false};
  const auto* camera = dynamic_cast<const kldx::CameraEx*>(core_->scene->renderCamera());
  if (!camera) return selection;
  constexpr int kOrthographicCamera = 5;
  float pixel[2];
  uint8_t onScreen = 0;
  // The two kinds of projection are separate methods of the camera, so the camera's type has to
  // pick the one that matches the picture being drawn.
  const bool projected = renderCameraPose().cameraType == kOrthographicCamera
                             ? camera->projectOrthographic(pixel, onScreen, selection.centre)
                             : camera->projectPerspective(pixel, onScreen, selection.centre);
  // Both are needed: the projection itself must succeed, and the projected point must lie on the
  // screen.
  selection.inView = projected && onScreen != 0;
  return selection;
}

// Nullopt also stands for a scene whose bounds are not valid, so a caller gets no box it would
// have to check again.
std::optional<ViewportRendering::Bounds> CoreViewportRendering::sceneBounds() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter || !adapter->scene().bounds.isValid()) return std::nullopt;
  return Bounds{adapter->scene().bounds.min, adapter->scene().bounds.max};
}

std::optional<ViewportRendering::Bounds> CoreViewportRendering::selectionBounds() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return std::nullopt;
  const kldx::BoundingBox box = adapter->scene().selectionBounds();
  if (!box.isValid()) return std::nullopt;
  return Bounds{box.min, box.max};
}

void CoreViewportRendering::loadCloudResources(const kldx::CloudResourceBlock& resources) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (adapter) kldx::loadCloudResources(adapter->scene(), resources);
}

kldx::PropertyList* CoreViewportRendering::sunProperties() {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  kldx::SceneLightSet* lights = adapter ? adapter->scene().ownLights() : nullptr;
  if (!lights) return nullptr;
  // The environment's sun, the one the light table names (a scene may hold
  // more than one sun light).
  kldx::LightEx* sun = lights->table().sunLight();
  // A released light may still be named in the table and must not be edited. The list that is
  // returned belongs to the light, so it should be fetched anew and not kept.
  return sun && !sun->released ? sun->properties() : nullptr;
}

bool CoreViewportRendering::setDenoiserType(int choice, float scale) { return core_->setDenoiserType(choice, scale); }

void CoreViewportRendering::setHdrOutput(bool on) { core_->setHDROutput(on); }

void CoreViewportRendering::dumpDebugChannels(ID3D12Resource* target) {
  core_->dumpDebugChannels(ComPtr<ID3D12Resource>(target));
}

DenoiserAvailability CoreViewportRendering::denoiserAvailability() const {
  const kldx::PostProcessing* post = core_->postProcess.get();
  if (!post) return {};
  // The values fill the struct by position: Intel, OptiX, ray reconstruction. Changing the order
  // of its fields without changing this line would report one back end's state as another's.
  return {post->available(kldx::DenoiserBackEnd::Intel), post->available(kldx::DenoiserBackEnd::OptiX),
          post->available(kldx::DenoiserBackEnd::RayReconstruction)};
}

// The core takes a plain function pointer with a user pointer, so `this` travels as the user data
// and the lambda captures nothing. An empty handler removes the callback.
void CoreViewportRendering::setCameraSyncHandler(std::function<void(bool fromLiveLink)> handler) {
  cameraSync_ = std::move(handler);
  core_->cameraChangedUserData = this;
  // Stays null unless the handler can be called: the lambda invokes `cameraSync_` without a test,
  // and calling an empty std::function throws.
  core_->cameraChangedCallback = nullptr;
  if (cameraSync_)
    core_->cameraChangedCallback = [](void* self, int fromLiveLink) {
      static_cast<CoreViewportRendering*>(self)->cameraSync_(fromLiveLink != 0);
    };
}

// The query is stored in the scene, so what it captures must live until it is replaced or the
// scene goes. Without a GPU scene the query is dropped, and it has to be set again once there is
// one.
void CoreViewportRendering::setInteractionQuery(std::function<bool()> query, int slowUpdateMs) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return;
  adapter->scene().frameUpdate.interactionQuery = std::move(query);
  adapter->scene().frameUpdate.slowUpdateThresholdMs = slowUpdateMs;
}

void CoreViewportRendering::updateTessellationForView() {
  if (auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get()))
    adapter->scene().timedContent.updateViewDependentTessellation();
}

void CoreViewportRendering::setProgressHandler(ProgressHandler handler) {
  // An empty handler must not be wrapped in the lambda below, where calling it would throw in the
  // middle of a load.
  if (!handler) {
    core_->progressCallback = nullptr;
    return;
  }
  core_->progressCallback = [handler = std::move(handler)](const char* text, int32_t done, int32_t total) {
    handler(QString::fromUtf8(text), done, total);
    return 0;
  };
}

bool CoreViewportRendering::loadScene(const QString& path) {
  const QByteArray file = path.toUtf8();
  // No name loads an empty scene.
  if (core_->loadScene(path.isEmpty() ? nullptr : file.constData(), -1, {})) return true;
  kldx::logError("Failed to load scene '%s'", file.constData());
  return false;
}

void CoreViewportRendering::setResolution(QSize size) {
  // Leaves out sizes with a side of zero or less, and the size already in use, so that a repeated
  // resize does not make the outputs again.
  if (size.isEmpty() || (size.width() == core_->outputWidth && size.height() == core_->outputHeight)) return;
  if (!core_->setResolution(size.width(), size.height()))
    kldx::logError("Failed to set the render resolution to %dx%d", size.width(), size.height());
}

// Reports a failure in two parts: the result says whether the change took, and `outputsFailure_`
// says why not. It is unset when no reason is known, carries the exception's text when a pass
// threw, and is set without a text when the scene is broken.
bool CoreViewportRendering::applyOutputSettings(const kldx::OutputSettings& settings) {
  outputsFailure_.reset();
  bool applied = false;
  try {
    applied = core_->applyOutputSettings(settings);
  } catch (const std::exception& error) {
    // The passes remade for the new size throw when a device has gone (or
    // refuses a pipeline): the change fails with that reason, and the
    // program goes on.
    kldx::logError("Failed to change the render resolution: %s", error.what());
    outputsFailure_ = QString::fromUtf8(error.what());
  }
  // An exception's text is kept in preference, as it says more than the broken state of the scene.
  if (!applied && !outputsFailure_ && core_->scene && core_->scene->isBroken()) outputsFailure_ = QString();
  // Runs whether or not the change succeeded, so the element flags are cleared after a failed
  // offline change as well.
  if (settings.offline && settings.elementBits != 0)
    core_->renderOptions->properties().find("_render_element_flags")->setValue(kldx::Variant(int32_t{0}));
  return applied;
}

QSize CoreViewportRendering::internalRenderSize() const {
  return {core_->outputSettings.renderWidth, core_->outputSettings.renderHeight};
}

// Answers true once per change, as it stores what it has just seen. A changed revision alone is
// not enough for true: if the ids come out the same, in the same order, the answer is false.
bool CoreViewportRendering::takeSceneCamerasChanged() {
  // Asked every frame: the scene's revision of its camera list tells whether
  // the list needs a walk at all; a walk finds whether it really changed.
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  kldx::Scene* scene = adapter ? &adapter->scene() : nullptr;
  const uint64_t revision = scene ? scene->cameraListRevision : 0;
  // The scene is compared along with the number, because another scene may happen to stand at the
  // same revision.
  if (scene == listedScene_ && revision == listedRevision_) return false;
  listedScene_ = scene;
  listedRevision_ = revision;
  // Without a scene the list is empty, so losing a scene that had cameras counts as a change.
  const std::vector<kldx::CameraEx*> cameras = scene ? kldx::listedCameras(*scene) : std::vector<kldx::CameraEx*>();
  // The form of std::equal with four iterators compares the lengths too: ids 3, 5 against a stored
  // 3, 5, 8 differ, and neither list is read past its end.
  const bool changed =
      !std::equal(cameras.begin(), cameras.end(), listedCameraIds_.begin(), listedCameraIds_.end(),
                  [](const kldx::CameraEx* camera, int32_t id) { return camera->id() == id; });
  if (changed) {
    listedCameraIds_.clear();
    for (const kldx::CameraEx* camera : cameras) listedCameraIds_.push_back(camera->id());
  }
  return changed;
}

// Takes the cameras moved since the last call and empties the record, so each move is handed out
// once. The result maps a camera's id to 13 floats: 0 to 11 are its transform as it lies in
// memory, 12 is its roll in degrees.
ViewportRendering::ChangedCameras CoreViewportRendering::takeChangedCameras() {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  // Most frames move no camera: they take no lock to learn it.
  if (!adapter || !adapter->scene().camerasMoved.load(std::memory_order_acquire)) return {};
  std::unordered_map<kldx::MovableUID, kldx::Scene::MovedCamera> moved;
  {
    // A default unique_lock holds nothing, so without a live link host the block runs unlocked;
    // with one, the host's lock guards the record while it is exchanged.
    std::unique_lock<kldx::LiveLinkHost> hold;
    if (liveLinkHost_) hold = std::unique_lock(*liveLinkHost_);
    auto& record = adapter->scene().movedCameras;
    // Cleared under the lock along with taking the record. Clearing it after the lock is released
    // could wipe out the mark of a move recorded in between, which would then wait unseen.
    adapter->scene().camerasMoved.store(false, std::memory_order_relaxed);
    if (record.empty()) return {};
    std::unordered_map<kldx::MovableUID, kldx::Scene::MovedCamera> fresh;
    fresh.max_load_factor(0.8f);
    fresh.reserve(10);
    // Swapping in an empty map keeps the locked stretch short: the conversion below works on
    // `moved`, which no other thread can reach.
    moved = std::exchange(record, std::move(fresh));
  }
  ChangedCameras changed;
  changed.reserve(moved.size());
  for (const auto& [id, camera] : moved) {
    // Compiles only while the transform is exactly the size of 12 floats, so a change to that type
    // shows up here at build time.
    const auto rows = std::bit_cast<std::array<float, 12>>(camera.transform);
    std::array<float, 13>& view = changed[id];
    std::copy(rows.begin(), rows.end(), view.begin());
    view[12] = camera.rollDeg;
  }
  return changed;
}

void CoreViewportRendering::setSnapshotCamera(float fovX, float fovY, float eyeDistanceMm, bool rotationFocus,
                                              bool topBottom) {
  core_->setPanoramicFov(fovX, fovY);
  core_->setStereoSettings(eyeDistanceMm, rotationFocus, topBottom);
}

int CoreViewportRendering::renderFrame(int sampleThreshold) { return core_->renderFrame(sampleThreshold, {}, {}); }

// Tells whether a device still has submitted work to finish, without waiting for it. With 42 as
// the last fence value and 41 completed the device is busy; at 42 it is done. One busy device is
// enough for true.
bool CoreViewportRendering::frameInFlight() const {
  return std::any_of(core_->devices.begin(), core_->devices.end(), [](const kldx::RenderDevice* device) {
    const kldx::CommandWrapper& direct = *device->directWrapper;
    return direct.commandFence()->GetCompletedValue() < direct.lastFenceValue();
  });
}

// Judged from the scene's state alone: a broken scene and a freed one both count.
bool CoreViewportRendering::failedForMemory() const {
  const auto* adapter = dynamic_cast<const kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return false;
  const kldx::Scene::State state = adapter->scene().sceneState;
  return state == kldx::Scene::kBroken || state == kldx::Scene::kFreed;
}

FrameRendering* CoreViewportRendering::frameSource() const { return frameSource_.get(); }

void CoreViewportRendering::requestOverlayRedraw() { core_->overlayRedrawRequested = true; }

int CoreViewportRendering::samplesRendered() const { return core_->samplesAccumulated; }

kldx::RenderStats CoreViewportRendering::renderStats() const { return core_->getRenderStats(); }

std::vector<uint8_t> CoreViewportRendering::frameBitmap() {
  std::vector<uint8_t> bitmap;
  core_->getFrameBitmap(bitmap, {});
  return bitmap;
}

// Notes the sample count and the clock together, so that samples and time since the resume are
// measured from the same moment.
void CoreViewportRendering::markResumed() {
  core_->resumeSamples = core_->samplesAccumulated;
  core_->resumeTimer = std::chrono::steady_clock::now();
}

void CoreViewportRendering::resetAccumulation() { core_->resetAccumulation(kRestartReason, false, false); }

// Returns a null image when the output size is unusable, memory runs out or the core cannot read
// the picture. Without `alpha` the fourth byte is still there but is ignored, so both formats take
// 4 bytes a pixel: 1920 x 1080 needs 8294400.
QImage CoreViewportRendering::finalImage(bool alpha) {
  QImage image(core_->outputWidth, core_->outputHeight, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
  if (image.isNull()) return {};
  // The core writes tightly packed rows; Qt's rows of 4-byte pixels are too.
  const std::span<uint8_t> pixels(image.bits(), static_cast<size_t>(image.sizeInBytes()));
  // A new QImage starts with undefined pixels, so after a failed read it must not be handed out.
  if (!core_->readFinalImage(pixels, false, alpha)) return {};
  return image;
}

// In the asynchronous case true means that the save was handed over, not that a file was written;
// only the synchronous case returns the outcome.
bool CoreViewportRendering::saveImage(const QString& path, const kldx::SaveImageOptions& options, bool async) {
  const QByteArray name = path.toUtf8();
  if (!async) return core_->saveImage(name.constData(), options);
  core_->saveImageAsync(name.constData(), options, nullptr);
  return true;
}

// Searches the render options first and the post-processing options second, so a name present in
// both changes the first. False means either an unknown name or a value that cannot be converted;
// the log tells them apart, as the second case leaves a warning.
bool CoreViewportRendering::setRendererOption(const QByteArray& name, const QVariant& value) {
  for (kldx::PropertyList* options : {&core_->renderOptions->properties(), &core_->postProcessOptions->properties()}) {
    kldx::Property* option = options->find(name.constData());
    if (!option) continue;
    // The option's present value decides the target type, so an option keeps its type whatever
    // kind of QVariant comes in.
    const std::optional<kldx::Variant> converted = qVariantToVariant(option->value(), value);
    if (!converted) {
      kldx::logWarning("Option '%s' cannot take the value '%s'", name.constData(),
                       value.toString().toUtf8().constData());
      return false;
    }
    option->setValue(*converted);
    return true;
  }
  return false;
}

// Reads with the same search order as setRendererOption(), so both meet the same option. Switches
// come back as 1 or 0. A name that is found but holds something other than a number gives nullopt
// without a look at the second list.
std::optional<double> CoreViewportRendering::rendererNumber(const QByteArray& name) const {
  for (kldx::PropertyList* options : {&core_->renderOptions->properties(), &core_->postProcessOptions->properties()}) {
    const kldx::Property* option = options->find(name.constData());
    if (!option) continue;
    const kldx::Variant& value = option->value();
    switch (value.type()) {
      case kldx::Variant::Type::Bool:
        return value.asBool() ? 1.0 : 0.0;
      case kldx::Variant::Type::Int:
        return value.asInt();
      case kldx::Variant::Type::Float:
        return value.asFloat();
      case kldx::Variant::Type::Double:
        return value.asDouble();
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// The core's own cache, which its headset session reads too.
kldx::CameraSettingsCache& CoreViewportRendering::storeCameraSettings() { return core_->storeCameraSettings(); }

void CoreViewportRendering::restoreCameraSettings() { core_->restoreCameraSettings(); }

namespace {

constexpr int32_t kLightObjectKind = 1;

// The scene's object tree: the editing role's, else the GPU scene's own.
kldx::TransformTreeAccess* objectTree(kldx::TirselCore& core) {
  if (kldx::SceneEditing* editing = core.scene ? core.scene->editing() : nullptr) return &editing->transformTree();
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core.scene.get());
  return adapter ? &adapter->scene().transformTree() : nullptr;
}

// The properties of the light object `id`; null for any other object.
kldx::PropertyList* lightProperties(kldx::TirselCore& core, int32_t id) {
  kldx::TransformTreeAccess* tree = objectTree(core);
  kldx::MovableObjectView* object = tree ? tree->getObject(id) : nullptr;
  return object && object->kind() == kLightObjectKind ? object->properties() : nullptr;
}

}  // namespace

// Gives the ball to frame: the selection's, or the whole scene's when nothing is selected. The
// radius is half the box's diagonal, so a box from (0, 0, 0) to (2, 4, 4) has its centre at (1, 2,
// 2), a diagonal of 6 and a radius of 3.
std::optional<ViewportRendering::FrameBox> CoreViewportRendering::frameBox() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return std::nullopt;
  kldx::BoundingBox box = adapter->scene().selectionBounds();
  if (!box.isValid()) box = adapter->scene().bounds;
  if (!box.isValid()) return std::nullopt;
  return FrameBox{(box.min + box.max) * 0.5f, KUtils::length(box.max - box.min) * 0.5f};
}

// Computes the view that would show the ball and leaves the camera where it is; the transform and
// the orthographic width are for the caller to apply.
std::optional<ViewportRendering::FramedView> CoreViewportRendering::framedView(const KUtils::Vector& centre,
                                                                               float radius) const {
  if (!core_->scene || !core_->scene->renderCamera()) return std::nullopt;
  const kldx::FrameView framed = kldx::computeFrameView(core_->renderCameraFrame(), centre, radius);
  return FramedView{framed.transform, framed.orthoWidth};
}

std::optional<ViewportRendering::SunDateTime> CoreViewportRendering::sunDateTime(int32_t objectId) const {
  kldx::PropertyList* light = lightProperties(*core_, objectId);
  const kldx::Property* date = light ? light->find("date") : nullptr;
  const kldx::Property* time = light ? light->find("time") : nullptr;
  // Another kind of light may lack these properties or use the names for other types. The types
  // are checked before asDate() and asTime() read the values as such.
  if (!date || !time || date->value().type() != kldx::Variant::Type::Date ||
      time->value().type() != kldx::Variant::Type::Time)
    return std::nullopt;
  const kldx::Date& day = date->value().asDate();
  const kldx::Time& clock = time->value().asTime();
  return SunDateTime{day.day, day.month, day.year, clock.hours, clock.minutes, clock.seconds};
}

// Does nothing unless the object is a light with both properties. The values are stored as they
// come: a day or hour out of range is not caught here.
void CoreViewportRendering::setSunDateTime(int32_t objectId, const SunDateTime& when) {
  kldx::PropertyList* light = lightProperties(*core_, objectId);
  kldx::Property* date = light ? light->find("date") : nullptr;
  kldx::Property* time = light ? light->find("time") : nullptr;
  if (!date || !time) return;
  kldx::Variant day;
  // The variant must be of the date type before asDate() can give a reference to fill; the same
  // goes for the time below.
  day.resetType(kldx::Variant::Type::Date);
  day.asDate() = {when.day, when.month, when.year};
  kldx::Variant clock;
  clock.resetType(kldx::Variant::Type::Time);
  clock.asTime() = {when.hour, when.minute, when.second};
  // The properties' observers tell the light its sun moved.
  date->setValue(day);
  time->setValue(clock);
}

// Passes one mouse step to the gizmo manager and sorts its outcome into what the caller has to act
// on: selection changes, a placement, a finished drag or a new readout.
ViewportRendering::SelectionChange CoreViewportRendering::updateViewportSelection(int x, int y, bool buttonDown,
                                                                                 int selectionMode) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return {};
  // Starts as the identity without an offset, so that anything else found in it afterwards must
  // come from the manager. The test for `manipulated` below rests on this.
  KUtils::Transform result{KUtils::Matrix::identity(), {}};
  bool worldSpace = false;
  kldx::ObjectIdTable removed;
  kldx::ObjectIdTable added;
  kldx::GizmoManager& manipulator = adapter->scene().gizmoManager;
  // Read before the call, which may change it; comparing the two shows that the cursor moved on to
  // another handle.
  const int32_t handleBefore = manipulator.handle;
  const bool placed = manipulator.handleMouseDrag(x, y, buttonDown, selectionMode, result, worldSpace, removed, added);
  SelectionChange change;
  change.handle = manipulator.handle;
  // While an object is being placed, the transform is the placement itself and not a drag. This
  // case returns early, so the lists of removed and added objects and the drag flags stay at their
  // defaults.
  if (manipulator.placementMode != 0) {
    if (placed) change.placement = result;
    return change;
  }
  for (int32_t i = 0; i < removed.count(); ++i) change.removed.push_back(removed[i]);
  for (int32_t i = 0; i < added.count(); ++i) change.added.push_back(added[i]);
  // A release after a drag hands back what the drag applied.
  change.manipulated = result.m != KUtils::Matrix::identity() || result.offset != KUtils::Vector{};
  // A drag step that moved the selection, or another handle under the
  // cursor, changes the readout.
  change.readoutChanged = placed || change.handle != handleBefore;
  return change;
}

namespace {

// Gives the editing code one object for the core, the scene's objects, pivots, placement and
// creation. It keeps references to the core, the adapter and the scene, so it must be dropped
// before one of them goes. `scene_` is declared ahead of the members built from it, an order that
// has to stay.
class CoreSceneEditSurfaces final : public SceneEditSurfaces, public ObjectCreationScene {
 public:
  CoreSceneEditSurfaces(kldx::CoreEditing& core, kldx::SceneRenderingAdapter& adapter, SceneEditHooks hooks,
                        kldx::TirselCore& tirsel)
      : core_(core),
        adapter_(adapter),
        scene_(adapter.scene()),
        objects_(scene_, std::move(hooks.window)),
        pivots_(scene_, std::move(hooks.application)),
        placement_(makeCorePlacementScene(tirsel, scene_)) {}
  PlacementScene* placement() override { return placement_.get(); }

  kldx::CoreEditing& core() override { return core_; }
  ObjectEditingHost& objects() override { return objects_; }
  PivotEditingScene& pivots() override { return pivots_; }

  // Sets the object's world transform. The manipulator is refreshed after the edit, since it would
  // otherwise still stand at the object's old place.
  void setObjectTransform(int32_t id, const KUtils::Transform& transform) override {
    kldx::ObjectIdTable ids;
    ids.append(id);
    scene_.objectEdits.replaceTransformation(ids, transform, kldx::ChildPropagation::None, kldx::TransformType::World);
    scene_.gizmoManager.updateManipulator();
  }
  void setObjectPivot(int32_t id, const KUtils::Vector& pivot) override {
    scene_.tree.setPivot(id, pivot);
    scene_.gizmoManager.updateManipulator();
  }
  RegisteredObjectFacts objectFacts(int32_t id) override {
    // Objects without an `enabled` switch are shown as loaded.
    const kldx::Property* enabled = kldx::getEnabledParam(&core_, id);
    return {adapter_.edits().objectMaterial(id), !enabled || enabled->value().asBool()};
  }
  ObjectCreationScene* creation() override { return this; }

  // ObjectCreationScene
  int32_t createObject(int32_t kind, const KUtils::CharString& name) override {
    return adapter_.edits().createObject(kind, name.ptr());
  }
  // Clones the given objects and returns the pairs of clone and source for the topmost ones, while
  // `made` receives every pair the clone map gathered. If object 5 and its child 6 are both asked
  // for, the list is reduced to 5, so the child is not cloned a second time on its own.
  std::vector<ClonedObject> cloneObjects(const std::vector<int32_t>& ids, std::vector<ClonedObject>& made) override {
    kldx::ObjectIdTable topmost;
    for (int32_t id : ids) topmost.append(id);
    scene_.tree.reduceToTopmost(topmost);
    std::vector<ClonedObject> clones;
    // One map serves the whole loop, so it ends up with the pairs of each clone call.
    kldx::TransformTree::CloneMap map;
    for (int32_t id : topmost) {
      const int32_t clone = adapter_.edits().cloneObject(id, map);
      // A negative id marks a clone that failed; it is left out and the others go on.
      if (clone >= 0) clones.push_back({clone, id});
    }
    for (const kldx::TransformTree::ClonePair& pair : map) made.push_back({pair.newId, pair.sourceId});
    return clones;
  }
  std::vector<int32_t> listedLights() override { return adapter_.edits().listedLights(); }
  // Adds nothing when the object is not a light or the scene has no light set of its own.
  void addLightToGroups(int32_t id) override {
    kldx::SceneLightSet* lights = scene_.ownLights();
    const auto* light = dynamic_cast<const kldx::LightEx*>(scene_.tree.getObject(id));
    if (lights && light) lights->table().addToGroups(light->slotIndex);
  }
  // Takes the object's present offset along, so that it turns without moving.
  void setObjectRotation(int32_t id, const KUtils::Matrix& rotation) override {
    setObjectTransform(id, {rotation, scene_.tree.getTransform(id).offset});
  }
  bool upAxisIsZ() const override { return scene_.upAxisZ(); }
  void fitDecalToMaterial(int32_t decal) override {
    if (kldx::DecalEx* made = decalOf(decal)) made->fitToMaterial();
  }
  void takeDecalMask(int32_t decal, int32_t source) override {
    kldx::DecalEx* made = decalOf(decal);
    const kldx::DecalEx* from = decalOf(source);
    // A source without a mask leaves the decal's own mask as it was, rather than clearing it.
    if (!made || !from || from->maskMaterialIndex() == kldx::DecalMaterials::kNoMaterial) return;
    // The material has to be set before the next call, which takes the mask from it.
    made->setMaskMaterial(from->maskMaterialIndex());
    made->takeMaskFromMaterial();
  }

 private:
  // Null for an unknown id as well as for an object that is not a decal, so callers need a single
  // test.
  kldx::DecalEx* decalOf(int32_t id) const { return dynamic_cast<kldx::DecalEx*>(scene_.tree.getObject(id)); }

  kldx::CoreEditing& core_;
  kldx::SceneRenderingAdapter& adapter_;
  kldx::Scene& scene_;
  SceneObjectHost objects_;
  ScenePivotEditing pivots_;
  std::unique_ptr<PlacementScene> placement_;
};

}  // namespace

// Null when the core offers no editing or the scene is not the GPU scene. The result refers to the
// core and the scene it was made for, so it has to be made again after the scene is replaced.
std::unique_ptr<SceneEditSurfaces> CoreViewportRendering::makeEditSurfaces(SceneEditHooks hooks) {
  kldx::CoreEditing* editing = core_->editing();
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!editing || !adapter) return nullptr;
  return std::make_unique<CoreSceneEditSurfaces>(*editing, *adapter, std::move(hooks), *core_);
}

// Lists the materials that belong to this scene, the BRDF materials first and the composite ones
// after them. The list is empty when there is no material manager.
std::vector<ListedMaterial> CoreViewportRendering::sceneMaterials() {
  std::vector<ListedMaterial> listed;
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  kldx::MaterialManager* manager = adapter ? adapter->scene().materialConverter() : nullptr;
  if (!manager) return listed;
  const int32_t owner = adapter->scene().sceneIndex;
  // BRDF materials have the ids ~slot, composite materials their slots.
  std::vector<int32_t> ids;
  // The complement of a slot is negative, so the two kinds share one number range without
  // clashing: BRDF slots 1 and 2 have the ids -2 and -3, composite slots 1 and 2 keep 1 and 2.
  for (int32_t slot = 0; slot < manager->brdfCount(); ++slot) ids.push_back(~slot);
  for (int32_t slot = 0; slot < manager->materialCount(); ++slot) ids.push_back(slot);
  for (const int32_t id : ids) {
    const kldx::MaterialManager::MaterialEx* record = manager->getMaterial(id);
    // The manager can hold materials of another owner. The id is compared too, so that a record
    // found under an id that is not its own is not listed under it.
    if (!record || record->owner != owner || record->id != id || record->registrationIndex < 0) continue;
    ListedMaterial entry;
    entry.material = adapter->edits().material(id);
    // A name that was not set may be a null pointer, which is turned into an empty text here.
    entry.name = QString::fromUtf8(record->sceneName.ptr() ? record->sceneName.ptr() : "");
    entry.fallbackName = QString::fromUtf8(record->pluginName.ptr() ? record->pluginName.ptr() : "");
    entry.kind = record->recordKind;
    entry.creationIndex = record->registrationIndex;
    entry.duplicateName = record->duplicateName;
    listed.push_back(std::move(entry));
  }
  return listed;
}

// Returns a null image when there is no material, or when the thumbnail core could not be made.
QImage CoreViewportRendering::renderMaterialThumbnail(kldx::Material* material,
                                                      const ThumbnailRequestSettings& request) {
  if (!material) return {};
  // The thumbnail core is made on the first request. A failure is remembered, because trying again
  // for each thumbnail would repeat a costly set-up that has just failed; loadThumbnailScene()
  // makes a new attempt.
  if (!thumbnails_ && !thumbnailsFailed_) {
    thumbnails_ = MaterialThumbnailCore::create(*hub_, request.size, MaterialThumbnailCore::defaultScenePath());
    thumbnailsFailed_ = !thumbnails_;
  }
  return thumbnails_ ? thumbnails_->render(material->id, request) : QImage();
}

namespace {

kldx::MaterialManager* materialManagerOf(kldx::TirselCore& core) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core.scene.get());
  return adapter ? adapter->scene().materialConverter() : nullptr;
}

}  // namespace

// Gives 0 when the material, the manager or the record is not there, so a caller that compares
// revisions needs no separate test.
uint32_t CoreViewportRendering::materialRevision(const kldx::Material* material) {
  kldx::MaterialManager* manager = material ? materialManagerOf(*core_) : nullptr;
  const kldx::MaterialManager::MaterialEx* record = manager ? manager->getMaterial(material->id) : nullptr;
  return record ? record->revision : 0;
}

uint64_t CoreViewportRendering::materialLookChanges() {
  const kldx::MaterialManager* manager = materialManagerOf(*core_);
  return manager ? manager->lookChanges() : 0;
}

void CoreViewportRendering::deleteMaterials(const std::vector<int32_t>& ids) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  kldx::MaterialManager* manager = adapter ? adapter->scene().materialConverter() : nullptr;
  if (!manager || ids.empty()) return;
  for (const int32_t id : ids) manager->removeMaterial(id, false);
}

// Loads the user's thumbnail scene, or the default one for an empty path. The result tells what
// became of the user's scene even though the default may have taken its place by then.
ThumbnailSceneLoad CoreViewportRendering::loadThumbnailScene(const QString& path) {
  // The core is made once, at a small size; each request resizes it.
  if (!thumbnails_) thumbnails_ = MaterialThumbnailCore::create(*hub_, QSize(64, 64));
  // Updated on each call, so a success here lets renderMaterialThumbnail() work again after an
  // earlier failure.
  thumbnailsFailed_ = !thumbnails_;
  if (!thumbnails_) return ThumbnailSceneLoad::DefaultFailed;
  ThumbnailSceneLoad outcome = ThumbnailSceneLoad::Loaded;
  if (!path.isEmpty()) {
    // A scene that loads but offers no target to show a material on is of no use, and is reported
    // apart from one that does not load.
    if (!thumbnails_->load(path))
      outcome = ThumbnailSceneLoad::UserFailed;
    else if (thumbnails_->targets().empty())
      outcome = ThumbnailSceneLoad::UserInvalid;
  }
  // Falls back to the default scene. If the user's file fails and the default loads, the result
  // stays UserFailed; if the default fails as well, or has no targets, it becomes DefaultFailed.
  // An empty path with a good default gives Loaded.
  if (outcome != ThumbnailSceneLoad::Loaded || path.isEmpty()) {
    if (!thumbnails_->load(MaterialThumbnailCore::defaultScenePath()) || thumbnails_->targets().empty())
      outcome = ThumbnailSceneLoad::DefaultFailed;
  }
  return outcome;
}

ThumbnailPreviewScene CoreViewportRendering::thumbnailPreviewScene() {
  return thumbnails_ ? thumbnails_->preview() : ThumbnailPreviewScene{};
}

kldx::PropertyList* CoreViewportRendering::viewportRendererOptions() {
  return core_->renderOptions ? &core_->renderOptions->properties() : nullptr;
}

void CoreViewportRendering::showThumbnailPreviewMesh(int32_t node) {
  if (thumbnails_) thumbnails_->showPreviewMesh(node);
}

void CoreViewportRendering::setThumbnailPreviewCamera(int32_t node) {
  if (thumbnails_) thumbnails_->setPreviewCamera(node);
}

std::unique_ptr<ConfigSaveScene> CoreViewportRendering::makeConfigSaveScene() {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  return adapter ? makeCoreConfigSaveScene(adapter->scene(), adapter->edits()) : nullptr;
}

void CoreViewportRendering::orbitCamera(float yaw, float pitch, const KUtils::Vector& pivot) {
  core_->orbit(yaw, pitch, pivot);
}

void CoreViewportRendering::panCamera(float dx, float dy, float aspect, const KUtils::Vector& pivot) {
  core_->pan(dx, dy, aspect, pivot);
}

void CoreViewportRendering::zoomCamera(float factor, const std::optional<KUtils::Vector>& target) {
  core_->dolly(factor, target);
}

void CoreViewportRendering::turnCamera(float yaw, float pitch) {
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  // A turn by zero must not pass: the restart below would throw away the samples for an unchanged
  // picture.
  if (!camera || (yaw == 0.0f && pitch == 0.0f)) return;
  camera->rotateYawPitch(yaw, pitch);
  core_->resetAccumulation(kCameraChangedReason, true, false);
}

void CoreViewportRendering::setCameraPosition(const KUtils::Vector& position) {
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  if (!camera) return;
  // Keeps the camera's axes and replaces the position alone.
  camera->setTransform({camera->currentTransform().m, position}, true);
  core_->resetAccumulation(kCameraChangedReason, true, false);
}

void CoreViewportRendering::placeCamera(const KUtils::Transform& transform, float rollDegrees) {
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  if (!camera) return;
  camera->setTransform(transform, true);
  // The roll restarts accumulation for both.
  core_->setRollAngle(rollDegrees);
}

// Turns the camera to an absolute roll angle.
void CoreViewportRendering::setCameraRoll(float degrees) {
  // Without a scene the cast receives a null pointer and gives null, so one test of `roll` covers
  // no scene, no camera, a camera of another class and a missing property.
  auto* camera = dynamic_cast<kldx::CameraEx*>(core_->scene ? core_->scene->renderCamera() : nullptr);
  const kldx::Property* roll = camera ? camera->cameraProperties().find("cumulativeRollAngleDeg") : nullptr;
  if (!roll) {
    core_->setRollAngle(degrees);
    return;
  }
  // The camera's axes carry its roll: setting the angle alone would turn
  // nothing in the image. Rolling by the difference turns them (with the
  // snap to level) and stores the new angle.
  camera->addRoll(degrees - roll->value().asFloat());
  core_->resetAccumulation(kCameraChangedReason, true, false);
}

void CoreViewportRendering::setCameraMotionKeys(uint32_t bits, bool pressed) {
  core_->setNavigationKeys(bits, pressed);
}

void CoreViewportRendering::setCameraPanKey(uint32_t bit, bool pressed) { core_->setCameraPanKey(bit, pressed); }

void CoreViewportRendering::clearCameraMotionKeys() { core_->resetFpsNavigation(); }

void CoreViewportRendering::setManipulatorModifiers(bool placementDrag, bool alignToSurface) {
  core_->setManipulatorModifiers(placementDrag, alignToSurface);
}

// Switches the render camera between Y up and Z up and takes the suns along. Without a render
// camera the base class handles the switch.
bool CoreViewportRendering::flipUpAxis() {
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  if (!camera) return ViewportRendering::flipUpAxis();
  kldx::CameraMembers& members = camera->members();
  // `members` is a reference into the camera, so this edits the camera itself, and markChanged()
  // has to follow to make the edit known.
  members.upAxisZ = members.upAxisZ == 1 ? 0 : 1;
  camera->markChanged();
  // Suns measure their altitude and azimuth about the scene's up axis.
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (kldx::SceneLightSet* lights = adapter ? adapter->scene().ownLights() : nullptr) {
    const KUtils::Vector up = members.upAxisZ == 1 ? KUtils::Vector{0, 0, 1} : KUtils::Vector{0, 1, 0};
    bool sunFound = false;
    for (int index = 0; index < lights->table().count(); ++index) {
      kldx::LightEx* light = lights->table().lightAt(index);
      // Passes over empty slots, released lights and lights without a type, as well as those that
      // are not suns.
      if (!light || light->released || !light->type || light->type->value().asInt() != kldx::LightSun) continue;
      light->up = up;
      sunFound = true;
    }
    // Skipped when no sun was touched, which spares an update of the lights.
    if (sunFound) lights->setLightsChanged();
  }
  core_->resetAccumulation(kCameraChangedReason, true, false);
  // True when Y is up now: a camera that had 1 here goes to 0 and gives true. This is the opposite
  // sense of upAxisIsZ().
  return members.upAxisZ == 0;
}

// Gives -1 when there is no scene.
int32_t CoreViewportRendering::activeSceneCamera() const {
  return core_->scene ? core_->scene->activeCameraIndex() : -1;
}

void CoreViewportRendering::setActiveSceneCamera(int32_t objectId) {
  if (!core_->scene) return;
  core_->scene->activateCamera(objectId);
  core_->resetAccumulation(kCameraChangedReason, true, false);
}

namespace {

// The camera object `id` of the GPU scene; null for any other object.
kldx::CameraEx* sceneCamera(kldx::TirselCore& core, int32_t id) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core.scene.get());
  return adapter ? dynamic_cast<kldx::CameraEx*>(adapter->scene().tree.getObject(id)) : nullptr;
}

}  // namespace

std::optional<QSize> CoreViewportRendering::sceneCameraResolution(int32_t objectId) const {
  const kldx::CameraEx* camera = sceneCamera(*core_, objectId);
  // The camera may hold resolution values that are not its own choice; they are given out only
  // when it is marked as having its own resolution.
  if (!camera || !camera->ownResolution) return std::nullopt;
  return QSize(camera->props.baseResolutionWidth->value().asInt(), camera->props.baseResolutionHeight->value().asInt());
}

void CoreViewportRendering::setSceneCameraResolution(int32_t objectId, QSize size) {
  if (kldx::CameraEx* camera = sceneCamera(*core_, objectId)) camera->setBaseResolution(size.width(), size.height());
}

// Writes a whole set of camera values to the scene camera `objectId`, and returns false without a
// change if that object is not a camera. The transform is optional, and the roll goes with it:
// without a transform both stay as they are.
bool CoreViewportRendering::writeSceneCamera(int32_t objectId, const SceneCameraValues& values) {
  kldx::CameraEx* camera = sceneCamera(*core_, objectId);
  if (!camera) return false;
  kldx::CameraProperties& p = camera->props;
  const CameraSettings& s = values.settings;
  if (values.transform) p.cumulativeRollAngleDeg->setValue(kldx::floatValue(values.rollDegrees));
  // Pairs each property with its value so that one loop can write them. The field of view is the
  // exception in unit: the settings hold degrees and the property radians, so 90 is stored as
  // about 1.5708.
  const std::pair<kldx::Property*, float> floats[] = {
      {p.fov, s.hfovDeg * 3.1415927f / 180.0f},
      {p.focal_length, s.focalLength},
      {p.film_width, s.filmGate},
      {p.zoom_factor, s.zoomFactor},
      {p.clipping_near, s.clipNear},
      {p.clipping_far, s.clipFar},
      {p.f_number, s.fNumber},
      {p.shutterSpeed, s.shutterSpeed},
      {p.iso, s.iso},
      {p.exposure_value, s.exposureValue},
      {p.aperture, s.apertureSize},
      {p.lens_shift, s.vertTilt},
      {p.horizontal_shift, s.horTilt},
      {p.horizontal_offset, s.horShift},
      {p.vertical_offset, s.vertShift},
      {p.focusDist, s.focusDist},
      {p.center_bias, s.centerBias},
      {p.blades_rotation, s.sidesRotationDeg},
      {p.anisotropy, s.aniso},
      {p.orthoWidth, s.orthoWidth},
  };
  for (const auto& [property, value] : floats) property->setValue(kldx::floatValue(value));
  // Kept apart from the floats because the value written has to be of the integer type the
  // property holds.
  const std::pair<kldx::Property*, int32_t> ints[] = {
      {p.baseResolutionWidth, values.resolution.width()},
      {p.baseResolutionHeight, values.resolution.height()},
      {p.lensMode, s.useFov},
      {p.exposureMode, s.exposureMode},
      {p.cameraType, values.cameraType},
      {p.sides_num, s.numSides},
  };
  for (const auto& [property, value] : ints) property->setValue(kldx::intValue(value));
  // The settings keep these switches as integers; the comparison with zero turns 1, or another
  // nonzero value, into true.
  const std::pair<kldx::Property*, int32_t> flags[] = {
      {p.clipping, s.clipEnabled},       {p.apertureOverride, s.apertureOverride}, {p.enableDof, s.dofEnable},
      {p.cameraSidesOn, s.sidesOn},      {p.verticalTiltCorrection, s.vertTiltCorrection},
  };
  for (const auto& [property, value] : flags) property->setValue(kldx::boolValue(value != 0));
  p.white_balance->setValue(kldx::colourValue(s.whiteBalance[0], s.whiteBalance[1], s.whiteBalance[2]));
  camera->tiedObject = values.tiedObject;
  // Comes last, when the roll and the lens values that belong to it are already stored.
  if (values.transform) camera->setTransform(*values.transform, true);
  return true;
}

// Returns the new camera's object id, or -1 without a GPU scene or when the scene makes none.
int32_t CoreViewportRendering::createSceneCamera(const QString& name) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return -1;
  const QByteArray text = name.toUtf8();
  kldx::Scene& scene = adapter->scene();
  kldx::CameraEx* camera = scene.createCamera(text.constData());
  if (!camera) return -1;
  // In the scene's units, as the render camera it may become.
  camera->metersScale = scene.metresPerUnit;
  return camera->id();
}

int32_t CoreViewportRendering::originalSceneCamera() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  return adapter ? adapter->scene().originalCameraId : -1;
}

// Reads the levelled transform and leaves the camera as it is; nullopt when there is no render
// camera of the right class.
std::optional<KUtils::Transform> CoreViewportRendering::levelledCameraTransform() const {
  const auto* camera = dynamic_cast<const kldx::CameraEx*>(core_->scene ? core_->scene->renderCamera() : nullptr);
  if (!camera) return std::nullopt;
  return camera->getLevelTransform();
}

// The session works with the first device's commands, or with none when the core has no device. It
// is given a plain pointer to the core, so it must end before this object does.
std::unique_ptr<kldx::OpenXRSession> CoreViewportRendering::makeHeadsetSession(const kldx::OpenXRFunctions& xr) {
  kldx::CommandWrapper* commands = core_->devices.empty() ? nullptr : core_->devices[0]->directWrapper.get();
  return std::make_unique<kldx::OpenXRSession>(commands, core_.get(), xr);
}

void CoreViewportRendering::setSafeAllocations(bool on) { core_->setSafeAllocations(on); }

// Switches the option and, if that is a real change, makes the outputs again. The old value has to
// be read before the option is set, the devices must be idle before the outputs go, and the option
// must be set before they are remade.
void CoreViewportRendering::setDepthReprojection(bool on) {
  const kldx::Property* option = core_->renderOptions->properties().find("xr_depth_reprojection");
  const bool changed = option && option->value().asBool() != on;
  // No frame may still use the outputs made again below.
  if (changed) core_->waitAllDevicesIdle();
  setRendererOption("xr_depth_reprojection", on);
  // Asks the core directly for the size it already has, which makes the outputs again; this
  // class's own setResolution() returns early for an unchanged size.
  if (changed && !core_->setResolution(core_->outputWidth, core_->outputHeight))
    kldx::logError("Failed to set the render resolution to %dx%d", core_->outputWidth, core_->outputHeight);
}

void CoreViewportRendering::setOptixDenoiserLegacy(bool legacy) {
  if (core_->postProcess) core_->postProcess->switchOptixDenoiserMode(legacy);
}

// `extraLevel` is cut to 8 bits, so it has to lie between 0 and 255.
void CoreViewportRendering::setDispatchSplitting(bool on, int extraLevel) {
  if (auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get()))
    adapter->scene().setDispatchSplitting(on, static_cast<uint8_t>(extraLevel));
}

void CoreViewportRendering::setSceneTestRun(int kind) {
  if (auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get()))
    adapter->scene().setDispatchSplitting(static_cast<uint8_t>(kind));
}

namespace {

// Shared by the setters below for one named value of the render camera.
void setRenderCameraValue(kldx::TirselCore& core, const char* key, const kldx::Variant& value) {
  kldx::CameraEditing* camera = core.scene ? core.scene->renderCamera() : nullptr;
  kldx::Property* property = camera ? camera->cameraProperties().find(key) : nullptr;
  // An equal value is not written, since the restart of accumulation would cost the samples for
  // nothing. A key the camera does not know is passed over.
  if (!property || property->value() == value) return;
  property->setValue(value);
  camera->markChanged();
  core.resetAccumulation(kCameraChangedReason, true, false);
}

}  // namespace

void CoreViewportRendering::setCameraType(int type) { setRenderCameraValue(*core_, "cameraType", kldx::intValue(type)); }

void CoreViewportRendering::setCameraRollSnapAngle(float degrees) {
  setRenderCameraValue(*core_, "rollSnapAngleDeg", kldx::floatValue(degrees));
}

void CoreViewportRendering::setStereoEyeDistance(float sceneUnits) {
  setRenderCameraValue(*core_, "stereoEyeDistance", kldx::floatValue(sceneUnits));
}

// Without a render camera the default pose is returned. A camera that lacks one of the two
// properties leaves that field of the pose at its default.
ViewportRendering::CameraPose CoreViewportRendering::renderCameraPose() const {
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  if (!camera) return {};
  CameraPose pose;
  pose.transform = camera->currentTransform();
  const kldx::PropertyList& properties = camera->cameraProperties();
  if (const kldx::Property* roll = properties.find("cumulativeRollAngleDeg")) pose.rollDegrees = roll->value().asFloat();
  if (const kldx::Property* type = properties.find("cameraType")) pose.cameraType = type->value().asInt();
  pose.zUp = camera->members().upAxisZ != 0;
  return pose;
}

std::optional<std::pair<double, double>> CoreViewportRendering::animationTimeRange() const {
  if (!core_->scene) return std::nullopt;
  return core_->scene->animationTimeRange();
}

// Turns the animation's range from seconds into whole frames: 0.5 to 2 seconds at 24 frames a
// second is 12 to 48. No range, or a rate of zero or less, gives nullopt.
std::optional<std::pair<int, int>> CoreViewportRendering::animationFrameRange() const {
  if (!core_->scene) return std::nullopt;
  const double rate = core_->scene->animationFrameRate();
  const std::optional<std::pair<double, double>> range = animationTimeRange();
  if (rate <= 0.0 || !range) return std::nullopt;
  // A frame number holds an int; a range beyond it is not a frame range.
  const double first = std::round(range->first * rate), last = std::round(range->second * rate);
  constexpr double kMaxFrame = std::numeric_limits<int>::max();
  // Written as a negated test so that NaN is caught too: a comparison with NaN is false, which
  // makes the whole condition true. Converting such a value, or one too large, to int would be
  // undefined.
  if (!(std::fabs(first) <= kMaxFrame && std::fabs(last) <= kMaxFrame)) return std::nullopt;
  return std::pair{static_cast<int>(first), static_cast<int>(last)};
}

void CoreViewportRendering::setCameraGizmos(bool shown) { core_->gizmoSwitches.cameras = shown; }
void CoreViewportRendering::setLightGizmos(bool shown) { core_->gizmoSwitches.lights = shown; }
void CoreViewportRendering::setNavigationDisplay(int mode, const KUtils::Vector& pivot) {
  ViewportRendering::setNavigationDisplay(mode, pivot);
  core_->setNavigationDisplay(mode, pivot);
}

void CoreViewportRendering::setGridOverlay(const kldx::GridOverlayBlock& block) {
  core_->setGridOverlaySettings(block);
}

void CoreViewportRendering::setGizmoFontAtlas(const QImage& atlas) {
  if (!core_->gizmoRenderer || atlas.isNull()) return;
  // Four bytes a texel leave no padding at the ends of the rows.
  const QImage texels = atlas.convertToFormat(QImage::Format_RGBA8888);
  core_->gizmoRenderer->uploadFontTexture(texels.constBits(), static_cast<uint64_t>(texels.sizeInBytes()),
                                          texels.width(), texels.height());
}

void CoreViewportRendering::setGizmoReadout(const GizmoReadoutRecord& readout) {
  // The four entries are told apart by position: position, rotation, scale, pivot.
  core_->gizmoReadout.values = {readout.position, readout.rotation, readout.scale, readout.pivot};
  core_->gizmoReadout.switches = {static_cast<uint8_t>(readout.useLocalSpace ? 1 : 0),
                                  static_cast<uint8_t>(readout.multipleSelected ? 1 : 0)};
}

// Gathers the figures on the loaded scene. The load time and the memory come from the core and are
// filled in even without a GPU scene; the rest then keeps its defaults.
ViewportRendering::SceneFigures CoreViewportRendering::sceneFigures() const {
  SceneFigures figures;
  figures.loadSeconds = core_->sceneLoadSeconds;
  figures.memoryBytes = static_cast<int64_t>(core_->getRenderStats().gpuMemoryUsed);
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return figures;
  const kldx::Scene& scene = adapter->scene();
  // A text that was not set may be a null pointer, which this turns into an empty string.
  const auto text = [](const KUtils::CharString& s) { return QString::fromUtf8(s.ptr() ? s.ptr() : ""); };
  figures.hostName = text(scene.hostName);
  figures.hostVersion = text(scene.hostVersion);
  figures.rendererVersion = scene.rendererVersion;
  figures.exporterVersion = scene.exporterVersion;
  figures.gpuEngine = scene.gpuEngine;
  figures.animated = scene.animated;
  figures.lights = scene.geometryStats.lights;
  figures.withPivots = scene.explicitPivots;
  figures.parseSeconds = static_cast<float>(scene.parseSeconds);
  figures.animationSeconds = static_cast<float>(scene.animationSeconds);
  figures.geometryWaitSeconds = static_cast<float>(scene.geometryWaitSeconds);
  figures.textureWaitSeconds = static_cast<float>(scene.textureWaitSeconds);
  figures.geometryCopySeconds = static_cast<float>(scene.statistics.copyTime);
  figures.blasBuildSeconds = static_cast<float>(scene.statistics.blasBuildTime);
  figures.tlasBuildSeconds = static_cast<float>(scene.statistics.tlasBuildTime);
  figures.textureLoadSeconds = static_cast<float>(scene.statistics.textureLoadTime);
  figures.metersScale = scene.metresPerUnit;
  figures.rgbColorSpace = scene.rgbColorSpace;
  return figures;
}

// Counts the scene's geometry twice over: the unique figures take each structure once, the
// instanced ones multiply it by its placements. A mesh of 1000 triangles placed 3 times adds 1000
// to the first and 3000 to the second. Without structures the counts keep their initial values.
SceneGeometryStats CoreViewportRendering::geometryStats() const {
  SceneGeometryStats stats;
  const auto* adapter = dynamic_cast<const kldx::SceneRenderingAdapter*>(core_->scene.get());
  const kldx::TLASWrapper* structures = adapter ? adapter->scene().loadStructures : nullptr;
  if (!structures) return stats;
  // The bodies of area lights are the program's shapes, not the scene's
  // geometry.
  kldx::SceneLightSet* lights = adapter->scene().ownLights();
  const kldx::LightUnitMeshes* lightBodies = lights ? lights->unitMeshes() : nullptr;
  structures->visitEntries([&stats, lightBodies](const kldx::TLASBLASEntry& entry) {
    // Leaves out entries without a structure and the shared shapes that stand for light bodies.
    if (!entry.blas || (lightBodies && lightBodies->isUnitMesh(entry.blas.get()))) return;
    // Summed in 64 bits over the geometries of one structure, which may hold more than one.
    int64_t triangles = 0;
    int64_t strands = 0;
    int64_t segments = 0;
    for (const kldx::BLASGeometry* geometry : entry.blas->buildOrder()) {
      triangles += geometry->triangleCount;
      strands += geometry->strandCount;
      segments += geometry->segmentCount;
    }
    const auto instances = static_cast<int32_t>(entry.instances.size());
    // A structure that failed to build or is empty is still part of the totals below, and is
    // counted once more as missing.
    const bool invalid = entry.blas->buildFailedOrEmpty();
    // Strands decide the kind: a structure that has some counts as hair, and triangles in the same
    // structure are not added to the meshes. One with neither is not counted at all.
    if (strands > 0) {
      stats.uniqueHairSystems += 1;
      stats.uniqueStrands += static_cast<int32_t>(strands);
      stats.uniqueSegments += static_cast<int32_t>(segments);
      stats.instancedHairSystems += instances;
      stats.instancedStrands += static_cast<int32_t>(strands * instances);
      stats.instancedSegments += static_cast<int32_t>(segments * instances);
      if (invalid) {
        stats.hairSystemsWithoutBlas += 1;
        stats.segmentsWithoutBlas += static_cast<int32_t>(segments);
      }
    } else if (triangles > 0) {
      stats.uniqueMeshes += 1;
      stats.uniqueTriangles += triangles;
      stats.instancedMeshes += instances;
      stats.instancedTriangles += triangles * instances;
      if (invalid) {
        stats.meshesWithoutBlas += 1;
        stats.trianglesWithoutBlas += triangles;
      }
    }
  });
  return stats;
}

// Adds a file to the present scene. `info` is written on success only, so a caller keeps its
// earlier contents after a failure. With `deferFinish` set, finishAppends() is the call that
// completes the load.
bool CoreViewportRendering::appendToScene(const QString& path, int32_t partsMask, const AppendLoadOptions& options,
                                          AppendLoadInfo& info) {
  kldx::SceneLoadOptions load;
  load.deferFinish = options.deferFinish;
  load.loopAnimation = options.loopAnimation;
  kldx::SceneLoadInfo loaded;
  if (!core_->loadScene(path.toUtf8().constData(), partsMask, load, &loaded)) return false;
  info = {loaded.sceneIndex, loaded.rootObject, loaded.boundsMin, loaded.boundsMax};
  return true;
}

// Imports one material asset, as an object, a material or an environment according to the request.
bool CoreViewportRendering::appendAssetToScene(const AssetAppendRequest& request, AppendLoadInfo& info) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return false;
  // The import changes scene data that frames still running on a device may be reading, so they
  // are waited for first.
  core_->waitAllDevicesIdle();
  kldx::MaterialAssetRequest asset;
  asset.path = charStringOf(request.key);
  asset.materialsOnly = request.material;
  asset.categoryOnly = request.environment;
  kldx::MaterialAssetImportOptions options;
  // Keeps the batch open for further imports, which then share one finishing step.
  options.keepBatchOpen = request.options.deferFinish;
  options.name = charStringOf(request.name);
  kldx::Scene::LoadResult result;
  KUtils::ErrorCode error;
  adapter->scene().fileLoading.loadKlmatAsset(error, asset, {}, request.sceneText, request.searchPaths, options, result);
  if (error) {
    kldx::logError("Error loading klmat: %s", error.toString().ptr());
    return false;
  }
  info.rootId = result.rootNode;
  // The load leaves -1 when it found no material; BRDF materials have
  // negative ids of their own.
  info.materialId = result.materialId == -1 ? kldx::kMaterialNoneId : result.materialId;
  info.boundsMin = result.bounds.min;
  info.boundsMax = result.bounds.max;
  // A deferred import reports success at this point and leaves the finishing to finishAppends().
  // Otherwise the result is that of the finishing, and `info` is filled in even if that fails.
  return request.options.deferFinish || core_->finishSceneLoading(false, true);
}

// Completes the appends made with `deferFinish`; it makes the same call that an append without it
// makes for itself.
bool CoreViewportRendering::finishAppends() { return core_->finishSceneLoading(false, true); }

std::unique_ptr<ReplayedObjectMaking> CoreViewportRendering::makeReplayedObjects(
    const kldx::ScenePropertyObjects& properties) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  return adapter ? makeCoreReplayedObjects(adapter->scene(), adapter->edits(), properties) : nullptr;
}

std::unique_ptr<SceneChangeReplaying> CoreViewportRendering::sceneChanges() {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  // The object made below keeps to this scene, so null is returned when there is no GPU scene to
  // replay changes on.
  if (!adapter) return nullptr;
  return std::make_unique<CoreSceneChanges>(*core_, adapter->scene());
}

std::vector<std::pair<int32_t, QString>> CoreViewportRendering::sceneCameras() const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return {};
  kldx::Scene& scene = adapter->scene();
  std::vector<std::pair<int32_t, QString>> cameras;
  for (const kldx::CameraEx* camera : kldx::listedCameras(scene)) {
    const KUtils::CharString name = scene.tree.getName(camera->id());
    cameras.emplace_back(camera->id(), QString::fromUtf8(name.ptr() ? name.ptr() : ""));
  }
  return cameras;
}

// Finds a camera by its plugin's name and gives its object id, or -1. The first match in the list
// wins.
int32_t CoreViewportRendering::sceneCameraOfPlugin(const QString& name) const {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter || name.isEmpty()) return -1;
  kldx::Scene& scene = adapter->scene();
  const QByteArray wanted = name.toUtf8();
  for (const kldx::CameraEx* camera : kldx::listedCameras(scene)) {
    const KUtils::CharString plugin = scene.tree.getPluginName(camera->id());
    // Cameras made in the program are passed over, even under the same name: the search is for one
    // that came with the scene. The pointer is tested before it is compared, as a camera may have
    // no plugin name.
    if (camera->loadedFromScene && plugin.ptr() && wanted == plugin.ptr()) return camera->id();
  }
  return -1;
}

bool CoreViewportRendering::upAxisIsZ() const {
  kldx::CameraEditing* camera = core_->scene ? core_->scene->renderCamera() : nullptr;
  return camera ? camera->members().upAxisZ == 1 : ViewportRendering::upAxisIsZ();
}

// Asks the editing tree or the GPU scene's own through objectTree(); with neither, the base class
// answers.
KUtils::Transform CoreViewportRendering::objectTransform(int32_t id) const {
  const kldx::TransformTreeAccess* tree = objectTree(*core_);
  return tree ? tree->getTransform(id) : ViewportRendering::objectTransform(id);
}

KUtils::Vector CoreViewportRendering::objectPivot(int32_t id) const {
  const kldx::TransformTreeAccess* tree = objectTree(*core_);
  return tree ? tree->getPivot(id) : KUtils::Vector{};
}

// Applies the transform in world space and restarts accumulation, since the picture no longer fits
// the object's place.
void CoreViewportRendering::transformObject(int32_t id, const KUtils::Transform& transform) {
  auto* adapter = dynamic_cast<kldx::SceneRenderingAdapter*>(core_->scene.get());
  if (!adapter) return;
  kldx::ObjectIdTable ids;
  ids.append(id);
  adapter->scene().objectEdits.applyTransformation(ids, transform, kldx::CoordinateSpace::World);
  core_->resetAccumulation(kRestartReason, true, false);
}

// Makes `id` the whole selection. Does nothing when the core offers no editing or the selection is
// locked.
void CoreViewportRendering::selectOnly(int32_t id) {
  kldx::CoreEditing* editing = core_->editing();
  if (!editing) return;
  kldx::SceneEditing& scene = editing->scene();
  kldx::TransformTreeAccess::SelectionSet& selection = scene.transformTree().selectionSet();
  if (selection.isLocked()) return;
  kldx::ObjectIdTable ids;
  ids.append(id);
  kldx::ObjectIdTable removed;
  kldx::ObjectIdTable added;
  // The selection reports what left and what joined it; neither is needed here, but the call asks
  // for both tables.
  selection.apply(kldx::TransformTreeAccess::SelectionSet::Operation::Replace, ids, removed, added);
  // The highlights follow the selection and are updated after it, with the same operation and ids,
  // so that the picture matches the set.
  scene.updateSelectionHighlights(kldx::TransformTreeAccess::SelectionSet::Operation::Replace, ids);
}

void CoreViewportRendering::setAnimationTime(double seconds, uint32_t useFlags) {
  core_->setAnimationTime(seconds, useFlags);
}

double CoreViewportRendering::animationFrameRate() const {
  return core_->scene ? core_->scene->animationFrameRate() : 0.0;
}

void CoreViewportRendering::setSequenceFrameRate(float fps) { core_->sequenceFps = fps; }

// Builds the renderer on the devices the presenter already uses. The result is not null: where no
// core can be made, an AbsentRenderer takes its place, so callers need no test.
std::unique_ptr<ViewportRendering> makeSystemRenderer(AppRenderer& presenter) {
  const std::vector<ComPtr<ID3D12Device>> devices(presenter.devices.begin(), presenter.devices.end());
  if (devices.empty()) {
    kldx::logError("No render device found.");
    return std::make_unique<AbsentRenderer>();
  }
  // The first device's core records on the presenting queue, so a
  // present follows the frame drawn into its back buffer.
  auto hub = std::make_unique<kldx::TirselHub>(nullptr, devices, 0, presenter.commandWrapper->commandQueue(),
                                               kldx::withScatter(kldx::defaultHubServices()));
  std::unique_ptr<CoreViewportRendering> renderer;
  try {
    // The size is a starting point that setResolution() replaces later. Errors other than a
    // ComError are not caught here and reach the caller.
    renderer = CoreViewportRendering::create(std::move(hub), {320, 240});
  } catch (const ComError& error) {
    // A device whose memory cannot hold the core's own buffers refuses one
    // while the core is made: the program goes on without a renderer, and
    // the lines logged before this one name what the device refused.
    kldx::logError("The render core could not start: the device refused its buffers (error 0x%08X).",
                   static_cast<unsigned>(error.Error()));
    return std::make_unique<AbsentRenderer>();
  }
  if (renderer) {
    // Hands over what the presenter found out about the devices and the display, which this
    // renderer does not look up by itself.
    renderer->setDeviceList(presenter.deviceInfos, presenter.hdrDisplayFound);
    return renderer;
  }
  kldx::logError("The render hub made no render core.");
  return std::make_unique<AbsentRenderer>();
}

// Asks for a driver's version only when a device of that vendor is present, so the text for an
// absent vendor stays empty.
ViewportRendering::DriverVersions CoreViewportRendering::driverVersions() const {
  const auto present = [this](GpuVendor vendor) {
    return std::any_of(devices_.begin(), devices_.end(),
                       [vendor](const AppRenderer::DeviceInfo& info) { return info.vendor == vendor; });
  };
  DriverChecks& checks = DriverChecks::process();
  // The checks also write a second text, which is not wanted here.
  KUtils::CharString ignored;
  DriverVersions versions;
  if (present(GpuVendorNvidia)) versions.nvidia = qStringOf(checks.checkNvidiaDriver(ignored));
  if (present(GpuVendorAmd)) versions.amd = qStringOf(checks.checkAmdDriver(ignored));
  return versions;
}
