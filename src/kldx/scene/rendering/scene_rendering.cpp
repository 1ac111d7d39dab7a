// The render core's operations on the GPU scene, each mapped to the scene's
// own members.
#include "scene_rendering.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "kldx/tables/color_lut.h"
#include "kldx/convert/gpu_load_balancer.h"
#include "kldx/hub/exposure_color.h"
#include "kldx/hub/frames/render_outputs.h"
#include "kldx/lights/light_ex.h"
#include "kldx/lights/light_properties.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "kldx/materials/material_manager.h"
#include "kldx/objects/multimatte.h"
#include "kldx/options/post_process_settings.h"
#include "kldx/d3d/raytracing_pipeline.h"
#include "kldx/scene/frame/dispatch_split.h"
#include "kldx/scene/lights/scene_light_set.h"
#include "props/kldx_property.h"

namespace kldx {

// Rebuilds the scene's list of shader identifier blocks from the hub's pipeline table. The list is
// cleared first, so a repeated call replaces the blocks instead of adding to them.
void takeShaderIdentifiers(Scene& scene) {
  scene.shaderIdentifierBlocks.clear();
  for (size_t i = 0; i < scene.devices.size(); ++i) {
    ShaderIdentifierBlock block;
    const RayTracingPipelineTable* table = scene.hubData.pipelineTable;
    if (table && i < table->entries.size() && table->entries[i].stateObject) {
      const RayTracingPipelineEntry& entry = table->entries[i];
      entry.desc->getShaderIdentifiers(getStateObjectProperties(entry.stateObject), block);
    }
    // A device without a pipeline entry or state object still gets a block, left as constructed,
    // so that a block's position in the list stays its device index.
    scene.shaderIdentifierBlocks.push_back(block);
  }
}

SceneRenderingAdapter::SceneRenderingAdapter(std::unique_ptr<Scene> scene) : scene_(std::move(scene)) {}

// The identifier blocks are filled before the adapter takes the scene over, so they are in place
// for every caller of the result.
std::unique_ptr<SceneRenderingAdapter> SceneRenderingAdapter::make(SceneHubData& hub) {
  auto scene = std::make_unique<Scene>(hub);
  takeShaderIdentifiers(*scene);
  return std::make_unique<SceneRenderingAdapter>(std::move(scene));
}

void SceneRenderingAdapter::setResolution(int32_t renderWidth, int32_t renderHeight, int32_t outputWidth,
                                          int32_t outputHeight) {
  scene_->setResolution(renderWidth, renderHeight, outputWidth, outputHeight);
}

// The scene keeps the pointer itself, so the list has to outlive its use there. The material
// converter, when there is one, gets the options' owner as override object under this scene's
// index; null options clear both.
void SceneRenderingAdapter::setRendererOptions(PropertyList* options) {
  scene_->rendererOptions = options;
  if (MaterialManager* materials = scene_->materialConverter()) {
    materials->setOverrideObject(scene_->sceneIndex, options ? options->owner() : nullptr);
  }
}

void SceneRenderingAdapter::refreshSunLightProperties() {
  SceneLightSet* const lights = scene_->ownLights();
  LightEx* const sun = lights ? lights->table().sunLight() : nullptr;
  // A sun can only have come from an existing light set, so testing the sun also covers the use of
  // `lights` in the call.
  if (sun && !sun->released) updateSkyPropertyVisibility(*sun, lights->environmentIsSkyTexture());
}

void SceneRenderingAdapter::refreshGizmos() {
  GizmoManager& gizmos = scene_->gizmoManager;
  // While a drag is under way the manipulator is left as it stands; the redraw below is requested
  // in either case.
  if (gizmos.display.dragging == 0) gizmos.updateManipulator();
  gizmos.redraw = 1;
}

void SceneRenderingAdapter::setAutoExposureBuffer(size_t device, ID3D12Resource* buffer) {
  // A device index past the scene's per-device data is ignored.
  if (device < scene_->deviceData.size()) scene_->deviceData[device].autoExposure = ComPtr<ID3D12Resource>(buffer);
}

// Translates the core's load options into the scene's, runs the load and copies its result back.
// The unnamed flag has no effect here.
KUtils::ErrorCode SceneRenderingAdapter::load(const char* path, int32_t importMask, bool, const ProgressHook& progress,
                                              const SceneLoadOptions& options, SceneLoadInfo& info) {
  Scene::LoadOptions loadOptions;
  loadOptions.sourceKind = options.sourceKind;
  loadOptions.keepBatchOpen = options.deferFinish;
  // The empty scene gets the default sun, which the sky is baked from:
  // without it the sky stays its plain white stand-in. Loaded files keep
  // the lights they bring.
  loadOptions.addDefaultSun = path == nullptr && options.sourceKind == 0;
  loadOptions.loopAnimation = options.loopAnimation;
  // The lambda captures nothing; the caller's progress hook travels as the untyped `hook` argument
  // and is cast back here. Its const is cast away only for that passage and restored before the
  // call.
  const LoadProgressFunction report = [](void* hook, const char* text, int32_t current, int32_t total) {
    (*static_cast<const ProgressHook*>(hook))(text, current, total);
  };
  KUtils::ErrorCode error;
  Scene::LoadResult result;
  // An empty progress hook is passed on as no report function, since calling an empty one would
  // throw.
  scene_->fileLoading.load(error, path, importMask, progress ? report : nullptr, const_cast<ProgressHook*>(&progress), loadOptions,
               nullptr, result);
  // The info below is filled after a failed load too, from whatever the result then holds, so
  // callers must look at the error first.
  loaded_ = !error;
  info.sceneIndex = result.assetId;
  info.rootObject = result.rootNode;
  info.boundsMin = result.bounds.min;
  info.boundsMax = result.bounds.max;
  return error;
}

// Ends a batch that loads left open through `deferFinish`. A null hook and an empty one both leave
// `report` empty.
KUtils::ErrorCode SceneRenderingAdapter::finalizeBatchLoading(bool quiet, const ProgressHook* progress) {
  KUtils::ErrorCode error;
  std::function<void(const char*, int, int)> report;
  if (progress && *progress) report = [progress](const char* text, int current, int total) { (*progress)(text, current, total); };
  scene_->batches.finalizeBatchLoading(error, quiet, report);
  // Only failure touches the flag: a successful finish does not turn an earlier failed load into a
  // loaded scene.
  if (error) loaded_ = false;
  return error;
}

// The extent along each axis: bounds from (-1, 0, 2) to (3, 2, 5) give {4, 2, 3}. Invalid bounds,
// as of a scene without geometry, give zeros instead of a difference of meaningless corners.
std::array<float, 3> SceneRenderingAdapter::boundingBoxSize() const {
  const BoundingBox& b = scene_->bounds;
  if (!b.isValid()) return {0.0f, 0.0f, 0.0f};
  return {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
}

namespace {

// The core's output kind each of the scene's frame-buffer slots binds: the
// scene numbers its slots in the order of its shaders' views, the core its
// kinds in its own order.
constexpr std::array<OutputType, kSceneOutputSlotCount> kOutputSlotKinds{
    OutputType::Overlay,        OutputType::Albedo,       OutputType::Additional,
    OutputType::Rgb,            OutputType::NormalDepth,  OutputType::SvgfId,
    OutputType::WorldPosition,  OutputType::MaterialParams, OutputType::Velocity,
    OutputType::CheckerRgb,     OutputType::CheckerNormalDepth, OutputType::CheckerSvgfId,
    OutputType::CheckerReflectedAlbedo, OutputType::CheckerVelocity, OutputType::NoiseLevel,
    OutputType::Lighting,       OutputType::GI,           OutputType::Reflection,
    OutputType::Specular,       OutputType::Refraction,   OutputType::Atmosphere,
    OutputType::DiffuseFilter,  OutputType::ObjectMask,   OutputType::MaterialMask,
    OutputType::SinglePass,     OutputType::KLDepth,      OutputType::Background};
static_assert(kSceneOutputSlotCount == kOutputTypeCount, "the scene binds every output kind of the core");
// Ties the slot constant of the header to this table: moving Background away from index 26 stops
// the build.
static_assert(kOutputSlotKinds[kSceneBackgroundSlot] == OutputType::Background);

// Whether a device's outputs include a render element or mask that the
// path tracer averages over samples.
bool hasElementOutputs(const OutputReferences& outputs) {
  // Looks at frame parity 0 alone; one bound output of an averaged kind is enough.
  for (size_t slot = 0; slot < kSceneOutputSlotCount; ++slot) {
    if (isAveragedElementOutput(static_cast<uint32_t>(kOutputSlotKinds[slot])) && outputs.frames[0][slot]) return true;
  }
  return false;
}

// The values are matched to the option members by position, so their order must follow the
// declaration. The element sums are not among them: both callers set those afterwards, one from
// the bound outputs, the other from the parameters.
SceneResourceOptions resourceOptions(const SceneResourceParams& params) {
  return {params.lightCache, params.reservoirResampling, params.offline, params.lightCacheCellSize};
}

}  // namespace

// Sorts the core's flat list of output textures by device, frame parity and scene slot, then has
// the scene make its buffers and heap from them. The tables of shader bindings follow only once
// that has succeeded.
bool SceneRenderingAdapter::createSceneResourcesAndDescriptorHeap(const RenderOutputs& outputs,
                                                                 const SceneResourceParams& params) {
  const size_t devices = scene_->devices.size();
  std::vector<OutputReferences> references(devices);
  for (size_t d = 0; d < devices; ++d) {
    for (int32_t set = 0; set < 2; ++set) {
      for (size_t slot = 0; slot < kSceneOutputSlotCount; ++slot) {
        // The core's list runs by device, then parity, then output kind. With 27 kinds, device 1
        // at parity 1 starts at (1 * 2 + 1) * 27 = 81, and the kind of the slot is added to that.
        const size_t index =
            (d * 2 + static_cast<size_t>(set)) * kOutputTypeCount + static_cast<uint32_t>(kOutputSlotKinds[slot]);
        // A list too short for this index leaves the reference null, which stands for an output
        // that is not there.
        if (index < outputs.outputTextures.size()) references[d].frames[set][slot] = outputs.outputTextures[index];
      }
    }
  }
  SceneResourceRequest request;
  request.options = resourceOptions(params);
  // Several devices write the elements into double-buffered outputs: their
  // means come from running sums of their own.
  request.options.elementSums = devices > 1 && !references.empty() && hasElementOutputs(references.front());
  // The request only views the local `references`, so it must not be used after this call returns.
  request.outputs = references;
  request.multimatteElements = outputs.matteTextures;
  // Remembered for update(), which leaves the frame counter alone in offline rendering. It is set
  // before the creation and so holds even if that fails.
  offline_ = params.offline;
  if (!scene_->descriptors.createSceneResourcesAndDescriptorHeap(request)) return false;
  scene_->descriptors.updateShaderBindingTables();
  return true;
}

// Whatever camera stands at the time of the call becomes the previous one; called after the new
// camera is written, it would make both the same.
void SceneRenderingAdapter::copyCameraToPrevious() { scene_->perFrame.previousCamera = scene_->perFrame.camera; }

// Estimates the buffer sizes without making anything. The render size comes from the arguments,
// the output size from the scene as it stands. The result holds the total first, then the light
// cache's bytes.
std::array<uint64_t, 2> SceneRenderingAdapter::resourceEstimate(int32_t width, int32_t height,
                                                                const SceneResourceParams& params) const {
  SceneResourceOptions options = resourceOptions(params);
  // The same rule as in the creation, but the parameters tell whether there are element outputs,
  // as no textures are at hand to look at.
  options.elementSums = scene_->devices.size() > 1 && params.elementOutputs;
  SceneResourceExtent extent{static_cast<uint32_t>(width), static_cast<uint32_t>(height), scene_->outputWidth,
                             scene_->outputHeight, 0.0f};
  // Without a light cache the factor stays at the 0 set above.
  if (options.lightCache) {
    extent.lightCacheFactor =
        computeLightCacheFactor(extent.width, extent.height, options.finalQuality, options.lightCacheSpacing);
  }
  uint64_t lightCacheBytes = 0;
  const uint64_t total = estimateSceneBufferBytes(extent, options, scene_->devices.size(), nullptr, lightCacheBytes);
  return {total, lightCacheBytes};
}

// Although const, this hands the scene's own name list to the multimatte update before reading it.
// The strings returned are copies, independent of that list.
std::vector<std::string> SceneRenderingAdapter::multimatteNames(bool enabled) const {
  scene_->listedObjects.updateMultiMatteBuffer(enabled, scene_->multiMatteNames);
  std::vector<std::string> names;
  names.reserve(scene_->multiMatteNames.size());
  for (const KUtils::CharString& name : scene_->multiMatteNames) names.emplace_back(name.ptr());
  return names;
}

size_t SceneRenderingAdapter::multimatteCount() const {
  // Counted from the node graph and the tree, not from the name list, so it needs no
  // multimatteNames() call before it.
  return enabledMultiMatteCount(scene_->nodeGraph, scene_->tree);
}

uint32_t SceneRenderingAdapter::geometryCount() const {
  return scene_->mainTLAS ? static_cast<uint32_t>(scene_->mainTLAS->geometryCount()) : 0u;
}

// More than a query: each call runs the sun and sky update and returns that update's result.
int32_t SceneRenderingAdapter::skyTextureIndex() { return scene_->environment.updateSunSky(); }

void SceneRenderingAdapter::releaseSkyTexture() { scene_->environment.skyBake.reset(); }

void SceneRenderingAdapter::uploadLUT(const ColorLUT& lut) {
  std::vector<float> rgb;
  rgb.reserve(static_cast<size_t>(lut.entries().count()) * 3);
  // Flattens the entries to three floats each in r, g, b order, so two entries become six floats.
  for (const ColorLUT::Rgb& entry : lut.entries()) rgb.insert(rgb.end(), {entry.r, entry.g, entry.b});
  scene_->constants.setLookUpTable(rgb);
}

void SceneRenderingAdapter::clearLUT() {
  // Work still running on a device may read the table, so every device has to be idle before it
  // goes.
  scene_->waitIdleAllDevices();
  scene_->constants.clearLookUpTable();
}

bool SceneRenderingAdapter::hasDescriptorHeap(size_t device) const {
  return device < scene_->deviceData.size() && scene_->deviceData[device].sceneHeap;
}

// Traces one frame of the given kind. Overlays take a single plain dispatch; everything else
// resets the work counters and is then divided among the devices by the balancer's shares.
void SceneRenderingAdapter::dispatchRays(const TraceRecord& record, int32_t kind, uint32_t width, uint32_t height,
                                         const GPULoadBalancer& balancer) {
  DispatchDesc desc;
  desc.width = static_cast<int32_t>(width);
  desc.height = static_cast<int32_t>(height);
  desc.sampleIndex = record.sampleIndex;
  desc.kind = static_cast<uint32_t>(kind);
  desc.devices = record.devices;
  if (kind == TraceKind::kOverlaysOnly) {
    scene_->rayDispatch.dispatchRays(desc, kRayGenUpdateOverlay, false, {});
    return;
  }
  std::vector<uint32_t> weights(scene_->devices.size(), 0);
  // Both counts bound the loop. Three devices and a balancer of two with shares 60 and 40 give the
  // weights 60, 40, 0; balancer entries beyond the scene's devices are dropped.
  for (int gpu = 0; gpu < balancer.gpuCount() && static_cast<size_t>(gpu) < weights.size(); ++gpu) {
    weights[static_cast<size_t>(gpu)] = static_cast<uint32_t>(balancer.share(gpu));
  }
  // The path tracer's threads pull work from counters reset first.
  DispatchDesc reset = desc;
  // One ray generation call does the reset, while the copy keeps the frame's sample index and
  // devices.
  reset.width = 1;
  reset.height = 1;
  scene_->rayDispatch.dispatchRays(reset, kRayGenClearCounters, false, {});
  // Apart from accumulation, the kind itself is passed as the ray generation index, so any new
  // kind must match one.
  scene_->rayDispatch.dispatchFrame(desc, weights, kind == TraceKind::kAccumulate ? kRayGenPathTracing : kind);
}

// Passes the render camera to the live-link session's controller; without a controller or an
// active session it does nothing and returns false.
bool SceneRenderingAdapter::updateSessionCamera() {
  if (!sessionController_ || !scene_->liveLink2 || !scene_->liveLink2->isSceneActive()) return false;
  const KUtils::Transform& camera = scene_->renderCam->transform;
  std::array<float, 12> transform{};
  for (int column = 0; column < 3; ++column) {
    const KUtils::Vector& axis = camera.m[column];
    // Packs the three axes one after the other, with the offset in the last three places: the y of
    // column 1 goes to index 1 * 3 + 1 = 4.
    transform[static_cast<size_t>(column) * 3] = axis.x;
    transform[static_cast<size_t>(column) * 3 + 1] = axis.y;
    transform[static_cast<size_t>(column) * 3 + 2] = axis.z;
  }
  transform[9] = camera.offset.x;
  transform[10] = camera.offset.y;
  transform[11] = camera.offset.z;
  return sessionController_->updateCamera(transform);
}

// Returns whether a move to a new time changed anything. An active live-link session keeps its own
// time, so the call is then refused before any state is touched.
bool SceneRenderingAdapter::setAnimationTime(double seconds, uint32_t mask) {
  Scene& scene = *scene_;
  if (scene.liveLink2 && scene.liveLink2->isSceneActive()) return false;
  // Taken before the scene is given the new time, since the comparison needs the old one.
  const bool moved = seconds != scene.currentTime;
  // Whether this evaluation delivered values, apart from earlier ones the
  // next frame update has not taken yet.
  const bool pending = std::exchange(scene.animatedValuesChanged, false);
  const uint32_t shadingBits = scene.setAnimationTime(seconds, mask);
  const bool delivered = scene.animatedValuesChanged;
  // Joins the two again: values pending from before stay marked for the next frame update, though
  // this call does not report them as its own.
  scene.animatedValuesChanged = pending || delivered;
  // The evaluation above has run even for an unchanged time; what it delivered reaches the frame
  // update through the flag, not through this result.
  if (!moved) return false;
  // Animated meshes and sequences are objects.
  const bool timeDependent = (mask & 4u) != 0 && scene.timedContent.updateAnimatedMeshesAndSequences(seconds);
  // Without bit 4 in the mask the animated meshes and sequences are not evaluated and count as
  // unchanged.
  return delivered || shadingBits != 0 || timeDependent;
}

void SceneRenderingAdapter::setLiveLinkReceiver(TirselKeloDistributedRenderer* receiver) {
  liveLinkReceiver_ = receiver ? std::make_unique<LiveLinkReceiverChanges>(*receiver) : nullptr;
  // The scene holds a bare pointer to the object owned here, so it has to be set again whenever
  // that object is replaced or dropped.
  scene_->liveLinkUpdate.liveLinkChangeSource = liveLinkReceiver_.get();
}

// Brings the scene up to date for one frame and tells the core what changed: live-link changes go
// in first, then the scene's own update runs, and both decide the kind of change.
SceneUpdate SceneRenderingAdapter::update(const PostProcessSettings& post) {
  SceneUpdate result;
  scene_->motionBlur = post.motionBlurOn != 0;
  // A batch the live link applied changes the image as an edit does.
  const uint32_t liveLinked = scene_->liveLinkUpdate.applyLiveLinkChanges(liveLinkFrame_, liveLinkCameraChanged_);
  uint8_t changed = 0;
  uint8_t refitOnly = 0;
  // The frame update stands left of the || so that it runs in every frame; the other way round, a
  // live-link change would skip it.
  const bool edited = scene_->frameUpdate.updateFrame(changed, refitOnly, true) || liveLinked != 0;
  // A refit alone moved geometry but left what the light cache holds.
  if (edited) {
    result.change = 2;
  } else if (refitOnly != 0) {
    result.change = 1;
  }
  // An edit leaves the interactive temporal filters' image history stale.
  // The frame the core began is then counted the first of a new
  // accumulation, the frame whose histories the core resets. Only the first
  // frame of a run of edits does so, since the core presents nothing of that
  // frame; offline frames go to the final denoisers, which keep no such
  // history.
  if (edited && !editedLastFrame_ && !offline_) scene_->frameCounter = 1;
  // Edits in three successive frames restart the count in the first only; one frame without an
  // edit arms it again.
  editedLastFrame_ = edited;
  // Both camera flags are cleared as they are read, so each change is reported once.
  result.cameraMovedByAnimation = std::exchange(scene_->animationTargets.cameraAnimated, false);
  result.cameraChangedByLiveLink = std::exchange(liveLinkCameraChanged_, uint8_t{0}) != 0;
  return result;
}

ObjectUpdate SceneRenderingAdapter::updateObjects() {
  // The frame update ran the object updates; marks left are objects that
  // postponed theirs.
  ObjectUpdate result;
  result.pending = !scene_->changedObjects.empty();
  return result;
}

int32_t SceneRenderingAdapter::lightCount() const {
  if (!scene_->lights) return 0;
  const SceneLightCounts counts = scene_->lights->counts();
  // Adds the lights held in the GPU list and the infinite ones, which are counted apart.
  return counts.gpuLights + counts.infiniteLights;
}

CameraView SceneRenderingAdapter::cameraView() const {
  CameraRecord record{};
  // The view is read from the record made for the GPU, so the core works with the values that
  // record carries.
  scene_->renderCam->fillGPURecord(record);
  CameraView view;
  // Four floats are copied per vector, its fourth component included: right fills 0 to 3, up 4 to
  // 7, direction 8 to 11 and position 12 to 15. The two scalars follow at 16 and 17.
  std::memcpy(view.block.data(), record.right, 4 * sizeof(float));
  std::memcpy(view.block.data() + 4, record.up, 4 * sizeof(float));
  std::memcpy(view.block.data() + 8, record.dir, 4 * sizeof(float));
  std::memcpy(view.block.data() + 12, record.position, 4 * sizeof(float));
  view.block[16] = record.filmRatio;
  view.block[17] = record.fov;
  view.fovDegrees = scene_->renderCam->getEffectiveFovDegrees();
  view.depthOfField = (record.flags & CameraRecordFlags::kEnableDof) != 0;
  view.depthOfFieldValues = {record.aperture, record.focusDist};
  view.exposure = cameraExposureSettings(scene_->renderCam->cameraProperties());
  return view;
}

void SceneRenderingAdapter::uploadFrameConstants(std::span<const uint32_t> frame, bool) {
  // Before the per-device resources exist there is nothing to write the constants to.
  if (scene_->deviceResources.empty()) return;
  scene_->constants.writeFrameConstants(frame);
  scene_->constants.writePerFrameData(scene_->animationTime, false);
}

TextureFeedbackReadback SceneRenderingAdapter::textureFeedback(size_t device) const {
  if (device >= scene_->deviceData.size()) return {};
  // The element count is signed; without the clamp a -1 would turn into 4294967295 in the unsigned
  // field.
  return {static_cast<uint32_t>(scene_->sceneIndex), scene_->deviceData[device].minMipReadback,
          static_cast<uint32_t>(std::max(scene_->minMipElementCount, 0))};
}

}  // namespace kldx
