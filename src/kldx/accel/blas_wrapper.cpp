/*
 * Owns the geometries of one acceleration structure and packs their data into per-device merged
 * buffers. addMeshGeometry validates and registers a mesh, hair or fur range, then uploads its
 * sets and its constant block. applyMaterialRequirements records what the material reads, and
 * updateMergedBuffers uses that to choose the sets to pack, so it has to run afterwards. packKind
 * then records the copies on the device's direct list and leaves the closing barriers to the
 * caller. Device index i means the same device in devices_, deviceData_ and a set's entries.
 */
#include "kldx/accel/blas_wrapper.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "kldx/accel/hair_upload.h"
#include "kldx/accel/mesh_upload.h"
#include "kldx/d3d/command_wrapper.h"
#include "kldx/d3d/gpu_resources.h"
#include "kldx/d3d/render_device.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Indexed by merged kind, so the order must follow the kind numbers in kSlotKinds.
constexpr std::array<const char*, kMergedKindCount> kKindSuffixes{
    " - Vertices and triangles",
    " - Const data",
    " - Tangents",
    " - Connected components",
    " - ForestPro/RailClone elements",
    " - Edge visibility",
    " - Vertex velocity",
    " - UV sets",
    " - Neighbor Data",
    " - Displacement Prepass Data",
    " - Displacement Base Indices",
    " - Subdivided Vertices",
    " - Subdivided Vertices TEMP",
    " - Subdivided Indices",
    " - Hair Segments - AABB",
    " - Hair Segments - World Space Position and Dir",
    " - Hair Segments - Strand Index",
    " - Hair Strands - First Segment Index",
    " - Hair Strands - Length",
    " - Hair Strands - UVW",
    " - Hair - Colors",
    " - Hair - Incandescence",
    " - Hair - Transparency",
};

// Maps a slot to the merged buffer holding it. Several slots may share a kind: slots 0, 1 and 4
// all go to kind 0, and the data channels in slots 14 to 21 to kind 7. Ascending slots need not
// have ascending kinds, which is why kSlotsByKind exists.
constexpr std::array<int, kGeometrySlotCount> kSlotKinds{0,  0,  2,  1,  0,  3,  4,  5,  6,  8,  9,  10, 11, 13, 7,  7,
                                                          7,  7,  7,  7,  7,  7,  14, 15, 16, 17, 18, 19, 20, 21, 22};

// Kinds refined on the GPU keep their own buffers.
constexpr bool packedKind(int kind) { return kind < 9 || kind > 13; }

// The slots of every packed kind in slot order: kind k's are
// slots[first[k]] to slots[first[k + 1]] (none for a kind not packed).
struct SlotsByKind {
  std::array<int, kGeometrySlotCount> slots{};
  // One entry more than there are kinds, so the last kind also has an end.
  std::array<int, kMergedKindCount + 1> first{};
};
// Built at compile time. Kind 0 takes slots 0, 1 and 4, so first[1] is 3; kind 1 takes slot 3, so
// first[2] is 4. Kinds 9 to 13 add nothing, which leaves their ranges empty, and the unused tail
// of `slots` lies outside every range.
constexpr SlotsByKind kSlotsByKind = [] {
  SlotsByKind out;
  int n = 0;
  for (int kind = 0; kind < kMergedKindCount; ++kind) {
    out.first[static_cast<size_t>(kind)] = n;
    for (int slot = 0; slot < kGeometrySlotCount && packedKind(kind); ++slot) {
      if (kSlotKinds[static_cast<size_t>(slot)] == kind) out.slots[static_cast<size_t>(n++)] = slot;
    }
  }
  out.first[kMergedKindCount] = n;
  return out;
}();

}  // namespace

int slotBufferKind(int slot) { return kSlotKinds[static_cast<size_t>(slot)]; }

// Gives -1 for a slot whose kind is not packed, where slotBufferKind still names the kind.
int mergedKindOf(int slot) {
  const int kind = slotBufferKind(slot);
  return packedKind(kind) ? kind : -1;
}

const char* mergedKindSuffix(int kind) { return kKindSuffixes[static_cast<size_t>(kind)]; }

BLASWrapper::BLASWrapper(const std::vector<RenderDevice*>& devices, int32_t id, KUtils::CharString name,
                         float tessellationEdgeScale, bool variableTessellation, int32_t tessellationQuality)
    : name_(std::move(name)),
      id_(id),
      tessellationEdgeScale_(tessellationEdgeScale),
      variableTessellation_(variableTessellation),
      tessellationQuality_(tessellationQuality),
      devices_(devices) {
  deviceData_.resize(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) deviceData_[i].device = devices[i];
}

BLASWrapper::~BLASWrapper() = default;

// Null for an unknown id. The map owns the object, so the pointer is good only until the geometry
// is removed, as clear() does.
BLASGeometry* BLASWrapper::geometry(int32_t id) const {
  const auto found = geometries_.find(id);
  return found == geometries_.end() ? nullptr : found->second.get();
}

// Returns the new id, or -1 when the input is rejected, in which case nothing is registered.
// Validation runs before the lock is taken, and the uploads after it is released, so a long upload
// does not hold up other users of the map.
int32_t BLASWrapper::addMeshGeometry(const MeshGeometryDesc& mesh, bool lock, const HairGeometryDesc* hair,
                                     const FurRangeDesc* furRange) {
  const char* meshName = nameText(mesh.name);
  if (hair && !isValidHair(*hair)) {
    logWarning("Invalid strands provided for hair '%s', it will be ignored !", meshName);
    return -1;
  }
  if (mesh.triangleCount > 0) {
    const MeshStream* positions = nullptr;
    for (const MeshStream& s : mesh.streams) {
      if (s.kind == StreamPositions) {
        positions = &s;
        break;
      }
    }
    // Only the first position stream is checked; uploadGeometry takes its bounds from the same
    // one.
    if (!positions || !isValidChannelFaceList(*positions, mesh.triangleCount)) {
      logWarning("Invalid positions provided for mesh '%s', it will be ignored !", meshName);
      return -1;
    }
  } else if (!(hair && hair->hair.strandCount > 0) && !furRange) {
    logWarning("No geometry provided for mesh '%s', it will be ignored !", meshName);
    return -1;
  }
  auto created = std::make_unique<BLASGeometry>();
  BLASGeometry& g = *created;
  g.updateMode = updateMode_;
  g.tessellationEdgeScale = tessellationEdgeScale_;
  g.tessellationQuality = std::min(tessellationQuality_, kMaximumTessellationQuality);
  g.objectScale = objectScale();
  const bool newProcedural = hair || furRange;
  const bool subdivided = mesh.subdivisionMode > 0;
  bool subdivisionOff = false;
  BLASGeometry* first = nullptr;
  int32_t id = -1;
  // Declared outside the locked block so that it stays held until the method returns. The geometry
  // can be found in the map before its data is ready, and whoever needs the data waits on this
  // mutex.
  std::unique_lock<std::mutex> uploadGuard;
  {
    // With `lock` false the map is changed without locking here, so the caller must already hold
    // lock_ or be the only user.
    std::unique_lock guard(lock_, std::defer_lock);
    if (lock) guard.lock();
    if (!geometries_.empty()) {
      const BLASGeometry& existing = *geometries_.begin()->second;
      // A structure holds either triangles or procedural primitives, and fur ranges do not mix
      // with other hair. isProcedural relies on this when it looks at one geometry only.
      if ((existing.primitiveCount > 0) != newProcedural || segmentBuffersKept_ != (furRange != nullptr)) return -1;
    }
    segmentBuffersKept_ = furRange != nullptr;
    // Subdivision is for a structure with a single geometry. A subdivided mesh that joins others
    // is added at level 0, and if exactly one geometry was there before, that one is set back to
    // level 0 too.
    if (subdivided && !geometries_.empty()) {
      subdivisionOff = true;
      if (geometries_.size() == 1) first = geometries_.begin()->second.get();
    }
    id = nextGeometryId_++;
    elementCacheValid_ = false;
    elementCache_ = {};
    // Taken before the geometry enters the map, so no other thread can find it unlocked.
    uploadGuard = std::unique_lock(g.uploading);
    geometries_.emplace(id, std::move(created));
  }
  if (first) {
    // The first geometry may still be uploading on another thread; its own mutex makes this wait
    // before its sets and constants change.
    std::lock_guard firstUpload(first->uploading);
    first->sets[SlotNeighbours].empty(4);
    first->constants.subdivisionLevel = 0;
    uploadConstants(*first);
  }
  uploadGeometry(g, mesh, subdivisionOff, hair, furRange);
  // The ids go in after uploadGeometry has filled counts and bounds, and the block is uploaded
  // last so that it carries them all.
  g.constants.blasId = id_;
  g.constants.geometryId = id;
  uploadConstants(g);
  return id;
}

void BLASWrapper::uploadGeometry(BLASGeometry& g, const MeshGeometryDesc& mesh, bool subdivisionOff,
                                 const HairGeometryDesc* hair, const FurRangeDesc* furRange) {
  g.name = mesh.name;
  g.triangleCount = std::max(mesh.triangleCount, 0);
  g.constants.faceCount = g.triangleCount;
  g.constants.channelUsage = 1;
  g.constants.subdivisionLevel = subdivisionOff ? 0 : mesh.subdivisionMode;
  g.constants.secondSpecialSlot = -1;
  g.transform = kIdentityGeometryTransform;
  // An inverted box, so the first finite point replaces both ends. If no point is found it stays
  // inverted and adds nothing in computeBounds.
  for (int i = 0; i < 3; ++i) {
    g.constants.boundsMin[i] = 1e20f;
    g.constants.boundsMax[i] = -1e20f;
  }
  if (hair) {
    uploadHairGeometry(g, devices_, *hair);
  } else if (furRange) {
    referenceFurRange(g, devices_, *furRange);
  } else {
    uploadMeshGeometry(g, devices_, mesh);
    for (const MeshStream& s : mesh.streams) {
      if (s.kind != StreamPositions) continue;
      // Runs over the whole stream, so points that no triangle uses widen the box too.
      for (const KUtils::Vector& p : s.data) {
        // Non-finite positions make inactive triangles; they bound nothing.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const float c[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
          g.constants.boundsMin[i] = std::min(g.constants.boundsMin[i], c[i]);
          g.constants.boundsMax[i] = std::max(g.constants.boundsMax[i], c[i]);
        }
      }
      break;
    }
  }
  g.constants.boundsMin[3] = 1.0f;
  g.constants.boundsMax[3] = 1.0f;
}

void BLASWrapper::uploadConstants(BLASGeometry& g) {
  uploadGeometryBuffer(g.sets[SlotConstants], devices_, &g.constants, 1, sizeof(GeometryConstants),
                       g.name, geometrySlotSuffix(SlotConstants), true);
}

// Overwrites the block in the existing upload copy and returns its resource, or null if the device
// has none. The merged copy keeps the old values until kind 1 is repacked.
ID3D12Resource* BLASWrapper::rewriteConstants(const BLASGeometry& g, size_t deviceIndex) {
  const GeometryBufferSet& set = g.sets[SlotConstants];
  ID3D12Resource* upload = set.uploadResource(deviceIndex);
  if (upload) fillGpuBuffer(*set.entries[deviceIndex].upload.get(), &g.constants, sizeof(GeometryConstants));
  return upload;
}

// Largest axis of the scale, or 1 when none is positive: (1, 2, 0.5) gives 2 and (0, 0, 0) gives
// 1.
float BLASWrapper::objectScale() const {
  const float* s = displacement_.objectScale;
  const float largest = std::max({s[0], s[1], s[2]});
  return largest > 0 ? largest : 1.0f;
}

// Reports a change when the count goes from 1 to 0 or from 0 to -1; other steps only count. The
// stored material id is left alone, so the caller must replace it, or a second call would count
// the same release twice.
void BLASWrapper::releaseMaterialUse() {
  if (!materials_ || displacement_.materialId == kNoMaterialId) return;
  if (int32_t* count = materials_->userCount(displacement_.materialId)) {
    if (*count == 1 || *count == 0) materials_->setMaterialsChanged();
    --*count;
  }
}

void BLASWrapper::assignMaterial(const DisplacementBlock& displacement, MaterialUsers* materials) {
  if (displacement.materialId != displacement_.materialId) {
    // Must come before materials_ and displacement_ are overwritten, since it finds the old count
    // through both.
    releaseMaterialUse();
    materials_ = materials;
    if (materials_) {
      if (int32_t* count = materials_->userCount(displacement.materialId)) {
        if (*count == -1 || *count == 0) materials_->setMaterialsChanged();
        ++*count;
      }
    }
  }
  const DisplacementBlock previous = displacement_;
  displacement_ = displacement;
  // A zero scale means "not given": the previous texture scale is kept, and likewise the object
  // scale below.
  if (displacement.textureScale[0] == 0 && displacement.textureScale[1] == 0) {
    std::copy(std::begin(previous.textureScale), std::end(previous.textureScale), displacement_.textureScale);
  }
  const float* scale = displacement.objectScale;
  if (scale[0] == 0 && scale[1] == 0 && scale[2] == 0) {
    std::copy(std::begin(previous.objectScale), std::end(previous.objectScale), displacement_.objectScale);
    // The object scale is unchanged here, so the geometries' tessellation levels are not
    // recomputed.
    return;
  }
  // With a scale of (2, 3, 1) each geometry gets 3. Levels are recomputed only where a mean
  // triangle perimeter is known.
  const float largest = std::max({scale[0], scale[1], scale[2]});
  for (auto& [id, g] : geometries_) {
    g->objectScale = largest;
    if (g->meanTrianglePerimeter > 0) {
      g->computeTessellationLevel(-1, g->tessellationQuality, variableTessellation_, false);
    }
  }
}

// Applies to geometries added later, which copy the mode. slotNeeded and packKind read it as well,
// so set mode 2 before updateMergedBuffers for a rest pose to be kept.
void BLASWrapper::setUpdateMode(int32_t mode) {
  updateMode_ = mode;
  if (mode != 1) {
    for (BLASDeviceData& d : deviceData_) d.scratch.reset();
  }
}

bool BLASWrapper::retessellateForView(float viewSize) {
  bool changed = false;
  for (auto& [id, g] : geometries_) {
    const int32_t before = -g->constants.subdivisionLevel;
    // The stored level is negated for the comparison: -3 stored and 3 returned is no change. The
    // call stands left of || so that it runs for each geometry even after a change was found.
    changed = g->computeTessellationLevel(viewSize, g->tessellationQuality, variableTessellation_, false) != before ||
              changed;
  }
  return changed;
}

bool BLASWrapper::isProcedural() const {
  return !geometries_.empty() && geometries_.begin()->second->primitiveCount > 0;
}

// Unites the boxes in the constant blocks without applying the geometries' transforms. With no
// geometries the result is inverted, 1e20 to -1e20, so callers must test for that.
std::pair<KUtils::Vector, KUtils::Vector> BLASWrapper::computeBounds() const {
  KUtils::Vector lo{1e20f, 1e20f, 1e20f};
  KUtils::Vector hi{-1e20f, -1e20f, -1e20f};
  for (const auto& [id, g] : geometries_) {
    const float* mn = g->constants.boundsMin;
    const float* mx = g->constants.boundsMax;
    lo = {std::min(lo.x, mn[0]), std::min(lo.y, mn[1]), std::min(lo.z, mn[2])};
    hi = {std::max(hi.x, mx[0]), std::max(hi.y, mx[1]), std::max(hi.z, mx[2])};
  }
  return {lo, hi};
}

void BLASWrapper::clear() {
  // First, while the material id and materials_ still lead to the count; the id is then cleared so
  // that a later release does nothing.
  releaseMaterialUse();
  displacement_.materialId = kNoMaterialId;
  displacement_.subdivisionMode = 0;
  materials_ = nullptr;
  geometries_.clear();
  buildOrder_.clear();
  // Ids start again at 0, so ids handed out before this call may come to name other geometries.
  nextGeometryId_ = 0;
  releaseBuildBuffers();
  for (BLASDeviceData& d : deviceData_) {
    for (GpuBufferRef& m : d.merged) m.reset();
    d.originals.reset();
    d.mergedSizes.fill(0);
  }
  // The members point at the geometries just destroyed. Left in place, they could compare equal to
  // a new geometry at the same address and suppress its packing.
  mergedMembers_.clear();
  areaValid_ = false;
  area_ = 0;
  elementCacheValid_ = false;
  elementCache_ = {};
}

// Drops the structures and scratch memory but keeps the merged geometry, so a rebuild needs no
// repacking.
void BLASWrapper::releaseBuildBuffers() {
  for (BLASDeviceData& d : deviceData_) {
    d.built = false;
    d.triangleStructure.reset();
    d.previousTriangleStructure.reset();
    d.proceduralStructure.reset();
    d.previousProceduralStructure.reset();
    d.scratch.reset();
  }
}

BLASWrapper::MeshStats BLASWrapper::getMeshStats() const {
  MeshStats stats;
  for (const auto& [id, g] : geometries_) {
    stats.vertices += g->vertexCount;
    stats.triangles += g->triangleCount;
  }
  stats.nonEmpty = stats.vertices > 0 || stats.triangles > 0;
  return stats;
}

BLASWrapper::HairStats BLASWrapper::getHairStats() const {
  HairStats stats;
  for (const auto& [id, g] : geometries_) {
    stats.strands += g->strandCount;
    stats.segments += g->segmentCount;
  }
  stats.nonEmpty = stats.strands > 0 || stats.segments > 0;
  return stats;
}

void BLASWrapper::updateTessellationSettings(bool resetAdaptive) {
  const int32_t quality = std::min(tessellationQuality_, kMaximumTessellationQuality);
  for (auto& [id, g] : geometries_) {
    g->computeTessellationLevel(-1, quality, variableTessellation_, false);
    // Zeroes the adaptive counts and marks the geometry dirty, so that sizes from the old settings
    // are not reused.
    if (resetAdaptive) {
      g->tessellationDirty = true;
      g->adaptiveTriangleCount = 0;
      g->adaptiveVertexCount = 0;
    }
  }
}

void BLASWrapper::setFixedTessellationLevel(int32_t level) {
  for (auto& [id, g] : geometries_) g->fixedTessellationLevel = std::max(level, 0);
}

// Index of the first entry that asks for this channel, or -1. An entry of kind 1 with channel 5
// matches channelId 5; another kind with 5 matches channelIndex 5.
int BLASWrapper::listedEntry(const MaterialRequirementBlock& requirements, const DataChannelDesc& channel) const {
  // A channel the material names is numbered by the registry meshes take
  // their channel ids from; one it gives by number is the channel's index.
  const int listed = std::clamp(requirements.channelCount, 0, kMaxUVChannels);
  for (int e = 0; e < listed; ++e) {
    const UVChannelEntry& r = requirements.channels[e];
    if (r.kind == 1 ? channel.channelId == r.channel : static_cast<int32_t>(channel.channelIndex) == r.channel) return e;
  }
  return -1;
}

// Returns whether the merged buffers need another look. With the same channels and bump setting
// only the flags can differ, and those count only within kRepackingRequirements.
bool BLASWrapper::applyMaterialRequirements(const MaterialRequirementBlock& requirements) {
  if (requirements.sameChannels(requirements_) && requirements.hasBump == requirements_.hasBump) {
    const bool changed = ((requirements.flags ^ requirements_.flags) & kRepackingRequirements) != 0;
    requirements_ = requirements;
    return changed;
  }
  requirements_ = requirements;
  const int listed = std::clamp(requirements.channelCount, 0, kMaxUVChannels);
  for (auto& [id, g] : geometries_) {
    int32_t usage = 1;
    std::array<bool, kMaxUVChannels> matched{};
    for (int j = 0; j < std::min(g->constants.dataChannelCount, kMaxDataChannels); ++j) {
      const DataChannelDesc& channel = g->constants.channels[j];
      if (channel.channelIndex == kVertexColourChannel) continue;
      const int e = listedEntry(requirements, channel);
      if (e < 0) continue;
      // Bit 0 is always set, bit 1 is for bump or an unmatched second, and channel j owns bits 2 +
      // 2j and 3 + 2j. Channel 0 with a second and channel 1 without give 1 + 12 + 16 = 29.
      usage |= (requirements.channels[e].second ? 3 : 1) << (2 + 2 * j);
      matched[static_cast<size_t>(e)] = true;
    }
    bool unmatchedSecond = false;
    for (int e = 0; e < listed; ++e) unmatchedSecond |= requirements.channels[e].second && !matched[static_cast<size_t>(e)];
    if (requirements.hasBump || unmatchedSecond) usage |= 2;
    // Unchanged usage leaves the constants alone and so avoids a repack of kind 1.
    if (usage == g->constants.channelUsage) continue;
    g->constants.channelUsage = usage;
    for (size_t i = 0; i < devices_.size(); ++i) rewriteConstants(*g, i);
    mergedConstantsStale_ = true;
  }
  // True even if no usage changed, because a different channel list can change which slots are
  // needed.
  return true;
}

// Decides whether a filled set is copied into a merged buffer. Slots without a rule here, such as
// vertices, triangles and constants, are always packed.
bool BLASWrapper::slotNeeded(const BLASGeometry& g, int slot, bool firstSubdivided) const {
  switch (slot) {
    case SlotConnectedComponents:
      return (requirements_.flags & kNeedsComponents) != 0;
    case SlotElements:
      return (requirements_.flags & kNeedsElements) != 0;
    case SlotEdgeVisibility:
      return (requirements_.flags & kNeedsEdgeVisibility) != 0;
    case SlotNeighbours:
      return firstSubdivided;
    case SlotHairBoxes:
      return false;
    default:
      break;
  }
  if (slot >= SlotPrepassData && slot <= SlotSubdividedIndices) return false;
  if (slot >= SlotFirstDataChannel && slot < SlotHairBoxes) {
    const int j = slot - SlotFirstDataChannel;
    if (j >= g.constants.dataChannelCount) return false;
    // In update mode 2 the special channels are packed even if the material does not list them.
    if (updateMode_ == 2 && (g.constants.specialChannelSlot == j || g.constants.secondSpecialSlot == j)) return true;
    return listedEntry(requirements_, g.constants.channels[j]) >= 0;
  }
  // Hair sets are packed except for a fur range, whose views go over its own device buffers.
  if (slot > SlotHairBoxes) return !segmentBuffersKept_;
  return true;
}

// Repacks only the kinds whose members changed. Barriers are appended per device, and the caller
// must record them after the copies and before the merged buffers are read.
void BLASWrapper::updateMergedBuffers(std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers) {
  barriers.resize(devices_.size());
  const bool firstSubdivided = !geometries_.empty() && geometries_.begin()->second->constants.subdivisionLevel != 0;
  // Every kind's members, kind by kind, each kind's geometry by geometry in
  // slot order: one array for the structure rather than one per kind.
  // Room for a mesh's usual members: one growth at most.
  constexpr size_t kUsualMembersPerGeometry = 8;
  std::vector<Member> members;
  members.reserve(std::max(mergedMembers_.size(), geometries_.size() * kUsualMembersPerGeometry));
  for (int kind = 0; kind < kMergedKindCount; ++kind) {
    if (!packedKind(kind)) continue;
    const size_t first = members.size();
    for (auto& [id, g] : geometries_) {
      for (int i = kSlotsByKind.first[static_cast<size_t>(kind)]; i < kSlotsByKind.first[static_cast<size_t>(kind) + 1];
           ++i) {
        const int slot = kSlotsByKind.slots[static_cast<size_t>(i)];
        GeometryBufferSet& set = g->sets[static_cast<size_t>(slot)];
        // A set counts only if it has data on every device, since one member list and one offset
        // serve them all.
        bool inUse = set.count > 0 && set.stride > 0 && !set.entries.empty();
        for (const GeometryBufferEntry& e : set.entries) inUse = inUse && (e.upload || e.device || e.rawAddress);
        if (!inUse) continue;
        if (slotNeeded(*g, slot, firstSubdivided)) {
          members.push_back({g.get(), slot});
        } else {
          // A set that is no longer needed loses its offset and addresses, so nothing goes on
          // using its old place in the merged buffer.
          set.packedOffset = -1;
          for (GeometryBufferEntry& e : set.entries) e.rawAddress = 0;
        }
      }
    }
    // Taken after this kind's members are in, and used only within this pass, since a later
    // push_back may move the array.
    const std::span<const Member> next(members.data() + first, members.size() - first);
    // The stored members lie kind by kind too: a member's kind is its slot's.
    const auto storedFirst = std::lower_bound(mergedMembers_.begin(), mergedMembers_.end(), kind,
                                              [](const Member& m, int k) { return slotBufferKind(m.slot) < k; });
    const auto storedEnd = std::upper_bound(storedFirst, mergedMembers_.end(), kind,
                                            [](int k, const Member& m) { return k < slotBufferKind(m.slot); });
    // Changed constant blocks reach the shaders through a repack.
    const bool stale = kind == MergedConstants && mergedConstantsStale_;
    // An empty kind that was empty before is skipped here too; one that has just lost its last
    // member goes on to packKind, which releases its buffer.
    if (std::equal(next.begin(), next.end(), storedFirst, storedEnd) && !stale) continue;
    packKind(kind, next, barriers);
  }
  // Replaced only after the loop, because the searches above read the old list.
  mergedMembers_ = std::move(members);
  mergedConstantsStale_ = false;
}

void BLASWrapper::packKind(int kind, std::span<const Member> members,
                           std::vector<std::vector<D3D12_RESOURCE_BARRIER>>& barriers) {
  const auto k = static_cast<size_t>(kind);
  const auto transition = transitionBarrier;
  // Offsets depend only on the members, so every device shares them.
  int64_t total = 0;
  for (const Member& m : members) {
    GeometryBufferSet& set = m.geometry->sets[static_cast<size_t>(m.slot)];
    // Constant buffer views need 256-byte alignment. Other sets start at a multiple of their
    // stride, so a view can address them by element: with a stride of 12, offset 100 becomes (100
    // + 11) / 12 * 12 = 108.
    const int64_t align = m.slot == SlotConstants ? 256 : set.stride;
    total = (total + align - 1) / align * align;
    set.packedOffset = total;
    total += set.allocationSize;
  }
  for (size_t i = 0; i < deviceData_.size(); ++i) {
    BLASDeviceData& d = deviceData_[i];
    // Frames still on the GPU may read a replaced buffer: the device's list
    // keeps it until the work recorded so far is done.
    const auto retire = [&d](GpuBufferRef& buffer) {
      if (buffer && d.device && d.device->directWrapper) d.device->directWrapper->holdBuffer(buffer, 0);
      buffer.reset();
    };
    if (members.empty() || total == 0) {
      retire(d.merged[k]);
      d.mergedSizes[k] = 0;
      if (kind == MergedVertices) retire(d.originals);
      continue;
    }
    RenderDevice& device = *d.device;
    ID3D12GraphicsCommandList* list = device.directWrapper->list();
    const bool withOriginals = kind == MergedVertices && updateMode_ == 2;
    // Same size, so the buffer is refilled in place. This expects it in GENERIC_READ, which holds
    // only if the barriers from the last packing were executed.
    if (d.merged[k] && d.mergedSizes[k] == total) {
      std::vector<D3D12_RESOURCE_BARRIER> toCopy{transition(d.merged[k]->resource.get(),
                                                            D3D12_RESOURCE_STATE_GENERIC_READ,
                                                            D3D12_RESOURCE_STATE_COPY_DEST)};
      if (withOriginals && d.originals) {
        toCopy.push_back(transition(d.originals->resource.get(), D3D12_RESOURCE_STATE_GENERIC_READ,
                                    D3D12_RESOURCE_STATE_COPY_DEST));
      }
      list->ResourceBarrier(static_cast<UINT>(toCopy.size()), toCopy.data());
    } else {
      retire(d.merged[k]);
      // The rest pose belongs to kind 0 alone: another kind's repack keeps it.
      if (kind == MergedVertices) retire(d.originals);
      // Created as a copy target, so no opening barrier is needed. Unordered access is allowed
      // because the wind pass writes the merged vertices and velocities.
      device.defaultMemory.newBufferResource(d.merged[k], MemoryTier::Forever, static_cast<uint64_t>(total), nullptr,
                                             D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                             D3D12_RESOURCE_STATE_COPY_DEST, name_, mergedKindSuffix(kind));
      if (withOriginals) {
        device.defaultMemory.newBufferResource(d.originals, MemoryTier::Forever, static_cast<uint64_t>(total), nullptr,
                                               D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                               D3D12_RESOURCE_STATE_COPY_DEST, name_, "Orig vertices and tris");
      }
      d.mergedSizes[k] = d.merged[k] ? total : 0;
    }
    if (!d.merged[k]) {
      logError("ERROR: Failed to allocate merged geometry buffer of size %lld", static_cast<long long>(total));
      for (const Member& m : members) {
        GeometryBufferSet& set = m.geometry->sets[static_cast<size_t>(m.slot)];
        set.packedOffset = -1;
        if (i < set.entries.size()) set.entries[i].rawAddress = 0;
      }
      continue;
    }
    ID3D12Resource* merged = d.merged[k]->resource.get();
    const uint64_t base = merged->GetGPUVirtualAddress();
    for (const Member& m : members) {
      GeometryBufferSet& set = m.geometry->sets[static_cast<size_t>(m.slot)];
      if (i >= set.entries.size()) continue;
      GeometryBufferEntry& e = set.entries[i];
      e.rawAddress = base + static_cast<uint64_t>(set.packedOffset);
      // The upload copy is preferred, as that is where new CPU data such as rewritten constants
      // lands.
      const GpuBufferRef& from = e.upload ? e.upload : e.device;
      ID3D12Resource* source = from ? from->resource.get() : nullptr;
      if (!source || set.byteSize == 0) continue;
      // The source may be a part of a larger resource, hence its own offset. Only byteSize is
      // copied, though allocationSize was reserved.
      list->CopyBufferRegion(merged, static_cast<UINT64>(set.packedOffset), source, from->offset,
                             static_cast<UINT64>(set.byteSize));
      // The rest pose gets the same bytes at the same offset, which lets one set describe both
      // buffers.
      if (withOriginals && d.originals) {
        list->CopyBufferRegion(d.originals->resource.get(), static_cast<UINT64>(set.packedOffset), source,
                               from->offset, static_cast<UINT64>(set.byteSize));
      }
    }
    // Queued and not recorded here, so the caller can issue one batch per device after all kinds
    // are copied.
    barriers[i].push_back(transition(merged, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_GENERIC_READ));
    if (withOriginals && d.originals) {
      barriers[i].push_back(transition(d.originals->resource.get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                       D3D12_RESOURCE_STATE_GENERIC_READ));
    }
  }
}

}  // namespace kldx
