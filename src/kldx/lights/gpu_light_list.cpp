/*
 * Rebuilds a scene's light list on the CPU and uploads it to each render device. An update has
 * GPULightRecords write the records, infinite lights first and local lights after them, builds the
 * light tree over the local part, writes each light's leaf back into its record and only then
 * uploads. The counts taken between the two passes drive the tree, the shadow-ray limit and the
 * indices, so the order of the steps matters.
 */
#include "kldx/lights/gpu_light_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "kldx/d3d/gpu_resources.h"
#include "kldx/lights/light_table.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"
#include "kldx/tasks/scope_timer.h"
#include "kutils/system/precise_timer.h"

namespace kldx {
namespace {

constexpr float kBoundsLimit = 1e20f;

// Reads a float back by its byte offset in the record; valid offsets run from 132 to 192 in steps
// of 4, so 148 is word 4.
float word(const GPULight& r, int offset) { return std::bit_cast<float>(r.kindBlock[(offset - 132) / 4]); }
KUtils::Vector vectorAt(const GPULight& r, int offset) {
  return {word(r, offset), word(r, offset + 4), word(r, offset + 8)};
}

KUtils::Vector clampBounds(const KUtils::Vector& v) {
  const auto c = [](float x) { return std::clamp(x, -kBoundsLimit, kBoundsLimit); };
  return {c(v.x), c(v.y), c(v.z)};
}

// The box the tree holds for a local light, from its record.
void boundsOf(const GPULight& r, LightTreeEntry& e) {
  BoundingBox box;
  switch (static_cast<int32_t>(r.flags & 0xF)) {
    case LightRectangle:
      // Four corners of 12 bytes each at 148, 160, 172 and 184; the offsets here must match the
      // ones the record writers use.
      for (int k = 0; k < 4; ++k) box.extend(vectorAt(r, 148 + 12 * k));
      break;
    case LightMesh:
      box.extend(vectorAt(r, 148));
      box.extend(vectorAt(r, 160));
      break;
    case LightSphere: {
      const float radius = word(r, 132);
      box.extend(r.position - KUtils::Vector{radius, radius, radius});
      box.extend(r.position + KUtils::Vector{radius, radius, radius});
      break;
    }
    default:
      box.extend(r.position);
      break;
  }
  e.boundsMin = clampBounds(box.min);
  e.boundsMax = clampBounds(box.max);
}

// Work already submitted may still read a buffer being replaced: the
// device's command wrapper keeps it until that work ends.
void retire(RenderDevice& device, GpuTable& table) {
  if (table.buffer) device.directWrapper->holdBuffer(table.buffer, 0);
  table.buffer.reset();
  table.count = 0;
}

// Inputs below 1 count as 1 and give 0, which keeps an empty list at a 1 x 1 map; 5 gives 3.
int ceilLog2(double x) { return static_cast<int>(std::ceil(std::log2(std::max(x, 1.0)))); }

}  // namespace

// The width comes from the square root and the height from what is left, each rounded up to a
// power of two. For 23 entries the root rounds up to 5, so the width is 8; 23 / 8 rounds up to 3,
// so the height is 4, and the chain has 4 levels. Zero entries give one texel with one level.
PowerMapSize powerMapSize(uint32_t entries) {
  const double n = entries;
  PowerMapSize s;
  s.width = 1u << ceilLog2(std::ceil(std::sqrt(n)));
  s.height = 1u << ceilLog2(std::ceil(n / s.width));
  const int top = static_cast<int>(std::log2(static_cast<double>(std::max(s.width, s.height))));
  s.levels = static_cast<uint16_t>(std::max(top, 1) + (s.width == 1 && s.height == 1 ? 0 : 1));
  const uint64_t texels = uint64_t{s.width} * s.height;
  s.bytes = s.levels == 1 ? texels * 4 : (texels * 16 + 2) / 3;
  return s;
}

int32_t shadowRaysPerIntersection(const LightListSettings& s, int32_t infiniteLights, int32_t renderedLights,
                                  bool& limited) {
  int32_t n = 0;
  if (s.lightsEnabled) n = s.treeEnabled ? s.treeSamples + infiniteLights : renderedLights;
  // One ray is added whatever the settings: a tree with 8 samples and 3 infinite lights gives 12.
  ++n;
  limited = n > kMaxShadowRays;
  return std::min(n, kMaxShadowRays);
}

// devices_ is sized from the member renderDevices_, not from the moved-from parameter, which
// relies on renderDevices_ being declared first.
GPULightList::GPULightList(LightTable& table, std::vector<RenderDevice*> devices, int32_t shadowRayKey,
                           TLASWrapper* topLevel, const BakedLightTextures* bakes)
    : table_(table),
      renderDevices_(std::move(devices)),
      shadowRayKey_(shadowRayKey),
      topLevel_(topLevel),
      bakes_(bakes),
      devices_(renderDevices_.size()) {
  for (LightListDevice& d : devices_) {
    d.buffers.lights.stride = sizeof(GPULight);
    d.buffers.lightTree.stride = sizeof(LightTreeNode);
    d.buffers.triangleLights.stride = 60;
    d.buffers.meshLightOffsets.stride = sizeof(MeshLightOffset);
  }
}

GPULightList::~GPULightList() {
  for (size_t d = 0; d < devices_.size(); ++d) retireBuffers(d);
}

// Used by the destructor and ahead of each upload. Every resource is handed to the wrapper before
// its pointer is reset, or the last reference could go while submitted work still reads it.
void GPULightList::retireBuffers(size_t index) {
  RenderDevice& device = *renderDevices_[index];
  LightListDevice& d = devices_[index];
  SceneLightBuffers& b = d.buffers;
  for (GpuTable* table : {&b.lights, &b.lightTree, &b.triangleLights, &b.meshLightOffsets}) retire(device, *table);
  if (d.powerMap) device.directWrapper->holdResource(d.powerMap, 0);
  d.powerMap.reset();
  d.powerMapWidth = d.powerMapHeight = 0;
}

SceneLightCounts GPULightList::counts() const {
  return {renderedCount_, infiniteCount_, meshLightCount_, static_cast<int32_t>(tables_.meshTriangles)};
}

const SceneLightBuffers& GPULightList::buffers(int device) const {
  return devices_.at(static_cast<size_t>(device)).buffers;
}

// The state is a member that the next update overwrites, so callers that keep the pointer see it
// change.
const SunState* GPULightList::sun() const { return sunIndex_ == -1 ? nullptr : &sunState_; }

// The list's own records and device buffers keep the light until the next updateGPULights.
BLASWrapper* GPULightList::releaseLight(int32_t lightIndex) { return table_.releaseLight(lightIndex); }

// Clears the CPU side of the list. The device buffers stay as they are until the next update or
// the destructor retires them.
void GPULightList::releaseAllLights() {
  table_.releaseAllLights();
  tables_ = {};
  treeNodes_.clear();
  meshOffsets_.clear();
  infiniteCount_ = renderedCount_ = meshLightCount_ = 0;
  sunIndex_ = -1;
  sunForced_ = false;
}

// A failed exchange reloads `left`, so the loop retries against the current count and never takes
// it below zero. With two devices two calls succeed, from whichever threads they come, and the
// third returns false.
bool GPULightList::takePreparation() {
  int32_t left = preparations_.load();
  while (left > 0) {
    if (preparations_.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

void GPULightList::updateGPULights(bool quiet) {
  std::optional<ScopeTimer> timer;
  if (!quiet) timer.emplace("Updating GPU lights");
  const GPULightRecords records(settings, topLevel_, bakes_);
  tables_ = {};
  LightEx* sceneSun = table_.sunLight();
  const auto pass = [&](bool infinite) {
    for (int i = 0; i < table_.count(); ++i) {
      LightEx* light = table_.lightAt(i);
      if (light && !light->released && light->isInfinite() == infinite) {
        records.add(*light, tables_, false, light == sceneSun);
      }
    }
  };
  // Each rendered light is appended to the active list, so its size after this pass is both the
  // number of infinite lights and the index of the first local one.
  pass(true);
  infiniteCount_ = static_cast<int32_t>(tables_.active.size());
  pass(false);
  renderedCount_ = static_cast<int32_t>(tables_.active.size());

  // The scene's sun is always in the list for the sky, after the rendered
  // lights when it is not rendered itself: shaders reach it by its index.
  sunForced_ = false;
  if (sceneSun && !sceneSun->released && sceneSun->gpuLightIndex == -1) {
    // Only the active records come back from the scratch tables, so the forced add cannot alter
    // the others. The rendered count was taken before and leaves the sun out: with 5 rendered
    // lights the sun gets index 5.
    GPULightTables scratch;
    scratch.active = std::move(tables_.active);
    records.add(*sceneSun, scratch, true, true);
    tables_.active = std::move(scratch.active);
    sunForced_ = true;
  }
  sunIndex_ = sceneSun && !sceneSun->released ? sceneSun->gpuLightIndex : -1;
  if (sunIndex_ != -1) {
    const Time& t = sceneSun->time->value().asTime();
    sunState_.hours = t.hours;
    sunState_.minutes = t.minutes;
    sunState_.timeSeconds = int64_t{t.hours} * 3600 + t.minutes * 60 + t.seconds;
    sunState_.intensity = sceneSun->intensity->value().asFloat();
    sunState_.hasSkyModel = sceneSun->sunSky != nullptr;
    const KUtils::Vector z = sceneSun->getSunTransform().m.c2;
    const float size = KUtils::length(z);
    const KUtils::Vector d = size > 0 ? z / size : KUtils::Vector{0, 0, 1};
    sunState_.skyDirection[0] = d.x;
    sunState_.skyDirection[1] = d.y;
    sunState_.skyDirection[2] = d.z;
  }

  // Has to come before the uploads, because the tree writes leaf indices into the records.
  if (settings.treeEnabled) buildTree(quiet);
  else treeNodes_.clear();

  meshOffsets_.clear();
  meshLightCount_ = 0;
  for (const GPULight& r : tables_.active) meshLightCount_ += (r.flags & 0xF) == LightMesh ? 1 : 0;
  for (const MeshLightGeometry& m : tables_.meshGeometries) {
    meshOffsets_.push_back({m.firstTriangle, m.geometryIndex, static_cast<uint32_t>(m.gpuIndex)});
  }

  broken_ = false;
  for (size_t d = 0; d < renderDevices_.size(); ++d) {
    // A device that cannot hold the list leaves the others' buffers as they
    // were; the scene is then freed at its next frame.
    if (!uploadTo(d)) {
      broken_ = true;
      break;
    }
  }

  ++generation_;
  preparations_.store(static_cast<int32_t>(renderDevices_.size()));
  if (!quiet) {
    if (tables_.meshTriangles > 0) {
      logDev("Using %d lights (of which %d mesh lights with %d triangles in total).", renderedCount_,
              meshLightCount_, static_cast<int>(tables_.meshTriangles));
    } else {
      logDev("Using %d lights.", renderedCount_);
    }
  }
  // Runs after broken_ was cleared above, so a failed allocation here still shows.
  limitShadowRays();
}

void GPULightList::buildTree(bool quiet) {
  KUtils::PreciseTimer watch;
  LightTree tree;
  tree.reset(renderedCount_ - infiniteCount_);
  // The tree numbers local lights from 0. With 2 infinite and 5 rendered lights, list entries 2 to
  // 4 become tree lights 0 to 2, and gpuNodes is given the 2 to get back to list indices.
  for (int32_t k = infiniteCount_; k < renderedCount_; ++k) {
    LightTreeEntry& e = tree.entry(k - infiniteCount_);
    e.light = k - infiniteCount_;
    boundsOf(tables_.active[static_cast<size_t>(k)], e);
  }
  tree.build();
  if (!quiet) {
    logDev("Light tree build took %d milliseconds.",
            static_cast<int>(watch.elapsed(KUtils::PreciseTimer::kMilliseconds)));
  }
  treeNodes_ = tree.gpuNodes(infiniteCount_);
  for (size_t n = 0; n < treeNodes_.size(); ++n) {
    // Links of zero and up index the active list; nodes with a negative link are skipped.
    const int32_t link = treeNodes_[n].link;
    if (link >= 0) tables_.active[static_cast<size_t>(link)].treeLeaf = static_cast<int32_t>(n);
  }
}

bool GPULightList::uploadTo(size_t index) {
  retireBuffers(index);
  RenderDevice& device = *renderDevices_[index];
  LightListDevice& d = devices_[index];
  SceneLightBuffers& b = d.buffers;
  const KUtils::CharString none;
  if (settings.treeEnabled) {
    device.uploadBuffer(b.lightTree, treeNodes_.data(), static_cast<int32_t>(treeNodes_.size()),
                        sizeof(LightTreeNode), none, "Light Tree");
    // An empty tree or list may leave its buffer null; only missing storage for real entries is a
    // failure.
    if (!treeNodes_.empty() && !b.lightTree.buffer) return false;
  }
  device.uploadBuffer(b.lights, tables_.active.data(), static_cast<int32_t>(tables_.active.size()),
                      sizeof(GPULight), none, "Lights");
  if (!tables_.active.empty() && !b.lights.buffer) return false;
  if (!meshOffsets_.empty()) {
    device.uploadBuffer(b.meshLightOffsets, meshOffsets_.data(), static_cast<int32_t>(meshOffsets_.size()),
                        sizeof(MeshLightOffset), KUtils::CharString("Mesh Light Offsets"), nullptr);
  }
  const auto triangles = static_cast<int32_t>(tables_.meshTriangles);
  // Only the storage is made here; no triangle data is written.
  if (triangles > 0) {
    device.defaultMemory.newStructuredBuffer(b.triangleLights, MemoryTier::Forever, triangles, 60, none,
                                             "TriangleLightData");
    if (!b.triangleLights.buffer) return false;
  }
  const PowerMapSize size = powerMapSize(static_cast<uint32_t>(tables_.active.size()) + tables_.meshTriangles);
  const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN,
                                   device.nodeMask, device.nodeMask};
  createTexture2DResource(d.powerMap, device, size.width, size.height, DXGI_FORMAT_R32_FLOAT,
                          D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, heap,
                          size.levels);
  if (d.powerMap) {
    d.powerMapWidth = size.width;
    d.powerMapHeight = size.height;
  }
  return d.powerMap || tables_.active.empty();
}

void GPULightList::limitShadowRays() {
  bool limited = false;
  const int32_t n = shadowRaysPerIntersection(settings, infiniteCount_, renderedCount_, limited);
  if (limited) {
    logWarning("Number of shadow rays per intersection limited to %d in order to save memory, rendered result "
               "may be incorrect !",
               n);
  }
  for (size_t d = 0; d < renderDevices_.size(); ++d) {
    if (!renderDevices_[d]->allocateShadowRayBuffer(shadowRayKey_, n * 16, static_cast<int32_t>(d))) broken_ = true;
  }
}

}  // namespace kldx
