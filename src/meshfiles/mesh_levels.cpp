/*
 * Fills a voxel's base geometry channels from its stored levels of detail. Without a view object,
 * one stored level is read over the base records; with one, a breadth-first walk splits triangles
 * until their corners' demand is met, and the assembled arrays are copied in. Both paths add their
 * bytes to `total`, allocate the voxel's shared buffer, then place payloads from `offset` on, so
 * each size must be known before the first payload is placed. Payloads are found by seeking to
 * `positions_` at a channel's place in the voxel's table, so that table must keep its order
 * meanwhile.
 */
#include "meshfiles/mesh_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "kutils/storage/memory.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_info.h"
#include "meshfiles/mesh_voxel.h"

namespace KUtils {

using namespace ChannelId;

namespace {

// The level channel that stands for base channel `id` at level `level`, or
// -1 for channels a level does not replace. Map vertices serve every level.
int32_t levelChannelOf(uint16_t id, int32_t level) {
  switch (id) {
    case kVertices:
      return kLevelVertices + level;
    case kTriangles:
      return kLevelTriangles + level;
    case kNormals:
      return kLevelNormals + level;
    case kNormalTriangles:
      return kLevelNormalTriangles + level;
    case kFaceInfo:
      return kLevelFaceInfo + level;
    default:
      if (id >= kMapTriangles && id <= kMapTriangles + kMaxMapChannels) return id + 28640 + level;
      // The id itself: decodeOneLevel then finds the base record as its own source and reads that
      // record's payload into the shared buffer.
      if (id >= kMapVertices && id <= kMapVertices + kMaxMapChannels) return id;
      return -1;
  }
}

// A channel payload read for the assembly, freed with it.
struct OwnedChannel {
  OwnedChannel() = default;
  // Two copies would release one payload twice, so the lists of these hold them through
  // unique_ptr.
  OwnedChannel(const OwnedChannel&) = delete;
  OwnedChannel& operator=(const OwnedChannel&) = delete;
  ~OwnedChannel() { channel.release(); }
  uint32_t count() const { return channel.numElements; }
  // Neither cast checks the layout; assemble compares elementSize with 12 before it reads through
  // them.
  const MeshVector3* vectors() const { return reinterpret_cast<const MeshVector3*>(channel.data); }
  const int32_t* indices() const { return reinterpret_cast<const int32_t*>(channel.data); }
  MeshChannel channel;
};

// The arrays of one level the assembly reads.
struct LevelArrays {
  OwnedChannel vertices, triangles, normals, normalTriangles, faceInfo, mapTriangles;
};

// One entry of the breadth-first queue. The index counts within the level being walked when the
// entry is popped, so the same number means another triangle after a marker.
struct QueuedTriangle {
  int32_t triangle;  // -1 marks the end of a level
  uint32_t corners;  // three 10-bit values, the first corner highest
};

// Values 150, 75 and 0 pack to 157363200, which is 150 * 2^20 + 75 * 2^10; for corner 1 the shift
// by 10 bits and the mask give 75 back.
uint32_t cornerValue(uint32_t packed, int32_t corner) { return packed >> (20 - 10 * corner) & 0x3FF; }
uint32_t pack(const uint32_t values[3]) {
  return (values[0] & 0x3FF) << 20 | (values[1] & 0x3FF) << 10 | (values[2] & 0x3FF);
}

// The blend level of a packed corner value: below 0.5 none, from 0.5 to 1
// spread over 0 to 1, above as it is.
float demandOf(uint32_t value) {
  const float d = static_cast<float>(value) * 0.01f;
  if (d < 0.5f) return 0.0f;
  // 40 gives 0, 75 gives 0.5 and 150 gives 1.5; both formulas yield 1 at d = 1, so the demand does
  // not jump there.
  return d < 1.0f ? 2.0f * d - 1.0f : d;
}

// Run before the loops that use the indices without a check of their own. The 64-bit counter keeps
// three times the element count from wrapping; an empty list passes.
bool indicesBelow(const OwnedChannel& triangles, uint32_t limit) {
  const int32_t* index = triangles.indices();
  for (uint64_t i = 0; i < 3 * uint64_t{triangles.count()}; ++i) {
    if (index[i] < 0 || static_cast<uint32_t>(index[i]) >= limit) return false;
  }
  return true;
}

// Output positions written once per source index, blended between the level
// of their corner's demand and the next.
class BlendedVertices {
 public:
  // `levels` is kept by reference and must outlive this object. write() indexes both tables by
  // source vertex, so `sourceCount` must exceed every index passed to it. In `outputOf_`, -1 means
  // not written yet; `pending_` marks a position that holds just the first half of its sum.
  BlendedVertices(const std::vector<const OwnedChannel*>& levels, size_t sourceCount)
      : levels_(levels), outputOf_(sourceCount, -1), pending_(sourceCount, 0) {}
  // Writes source vertex `v` for a corner of demand `d`; `lowest` is the
  // output index of the triangle's lowest corner, or -1 while that one is
  // being written. Answers the output index.
  int32_t write(int32_t v, float d, int32_t lowest, int32_t current) {
    const int32_t top = static_cast<int32_t>(levels_.size()) - 1;
    // A demand of 1.25 gives k = 1 and f = 0.25: three quarters of the level 1 position and one
    // quarter of level 2. When k is cut to the top level there is no level after it, and blend()
    // leaves the position alone.
    const int32_t k = std::min(static_cast<int32_t>(std::floor(d)), top);
    const float f = d - std::floor(d);
    int32_t& out = outputOf_[static_cast<size_t>(v)];
    if (out == -1) {
      out = static_cast<int32_t>(positions.size());
      if (existsAt(v, k)) {
        positions.push_back(at(v, k));
        blend(out, v, k, f);
      } else if (lowest >= 0) {
        // The vertex is newer than level k, so it starts from the middle of the edge it was put
        // on: half of this triangle's lowest corner now, half of another triangle's later. The
        // halved values are computed before push_back can move the array that `base` refers to.
        const MeshVector3& base = positions[static_cast<size_t>(lowest)];
        positions.push_back({0.5f * base.x, 0.5f * base.y, 0.5f * base.z});
        pending_[static_cast<size_t>(v)] = 1;
      } else {
        // The lowest corner has no other corner to lean on, so it takes its position from the
        // level being walked, where the triangle's indices are known to exist.
        positions.push_back(at(v, std::min(current, top)));
      }
    } else if (pending_[static_cast<size_t>(v)] && lowest >= 0) {
      // The second half arrives with the next triangle that holds this vertex above its lowest
      // corner. Just now is the midpoint complete, so the blend towards level k + 1 has to wait
      // until here. With a demand of 0.5 the result lies halfway between the edge's middle and the
      // level 1 position.
      const MeshVector3 base = positions[static_cast<size_t>(lowest)];
      MeshVector3& p = positions[static_cast<size_t>(out)];
      p = {p.x + 0.5f * base.x, p.y + 0.5f * base.y, p.z + 0.5f * base.z};
      pending_[static_cast<size_t>(v)] = 0;
      blend(out, v, k, f);
    }
    return out;
  }
  std::vector<MeshVector3> positions;

 private:
  bool existsAt(int32_t v, int32_t level) const {
    // A vertex keeps its index in the finer levels, so comparing it with a level's count tells
    // whether that level has it.
    return level >= 0 && level < static_cast<int32_t>(levels_.size()) &&
           static_cast<uint32_t>(v) < levels_[static_cast<size_t>(level)]->count();
  }
  MeshVector3 at(int32_t v, int32_t level) const { return levels_[static_cast<size_t>(level)]->vectors()[v]; }
  void blend(int32_t out, int32_t v, int32_t k, float f) {
    // Without a next level that holds the vertex, the position stays as it is, whatever the
    // fraction.
    if (f <= 0.001f || !existsAt(v, k + 1)) return;
    MeshVector3& p = positions[static_cast<size_t>(out)];
    const MeshVector3 q = at(v, k + 1);
    p = {(1 - f) * p.x + f * q.x, (1 - f) * p.y + f * q.y, (1 - f) * p.z + f * q.z};
  }
  const std::vector<const OwnedChannel*>& levels_;
  std::vector<int32_t> outputOf_;
  std::vector<uint8_t> pending_;
};

}  // namespace

ErrorCode MeshVoxelLevels::decode(uint64_t& total, uint64_t& offset, const LevelLoadSettings& settings) {
  // A view object takes precedence over a requested level; with neither, level 0 is decoded.
  if (voxel_.viewObject) return assemble(total, offset, *voxel_.viewObject, settings);
  return decodeOneLevel(total, offset, settings.requestedLevel ? *settings.requestedLevel : 0);
}

ErrorCode MeshVoxelLevels::allocateBuffer(uint64_t total) {
  // The old buffer goes first, so pointers into it die here: this has to run before channel data
  // is pointed at the buffer. A total of 0 succeeds and leaves no buffer.
  voxel_.runtime_->sharedBuffer.reset();
  if (!total) return {};
  voxel_.runtime_->sharedBuffer.reset(static_cast<uint8_t*>(Memory::allocate(total)));
  if (!voxel_.runtime_->sharedBuffer) return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Out of memory");
  return {};
}

ErrorCode MeshVoxelLevels::decodeOneLevel(uint64_t& total, uint64_t& offset, int32_t asked) {
  std::vector<MeshChannel>& channels = voxel_.channels_;
  const MeshChannel* vertices = voxel_.getChannel(kVertices);
  if (asked < 0) return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Level %d asked for", asked);
  // A request past the finest level gets the finest: with 4 levels, 9 becomes 3. The vertex
  // channel is used without a null check, so the voxel must have one.
  const int32_t level = std::min(asked, static_cast<int32_t>(levelCount(*vertices)) - 1);

  // Each replaced base record takes its level's element count; where the
  // level is read from, per record.
  std::vector<size_t> source(channels.size(), SIZE_MAX);
  // This pass touches just the records and adds up sizes; the payloads follow in a second pass
  // once the buffer exists.
  for (size_t i = 0; i < channels.size(); ++i) {
    const int32_t wanted = levelChannelOf(channels[i].id, level);
    if (wanted < 0) continue;
    const auto found = std::find_if(channels.begin(), channels.end(),
                                    [wanted](const MeshChannel& channel) { return channel.id == wanted; });
    if (found == channels.end()) {
      return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Level %d lacks channel %d", level, wanted);
    }
    // The record keeps its own element size and takes just the count from the level, so differing
    // sizes would give a wrong payload size.
    if (found->elementSize != channels[i].elementSize) {
      return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Level channel %d has elements of %u bytes, not %u",
                       wanted, found->elementSize, channels[i].elementSize);
    }
    source[i] = static_cast<size_t>(found - channels.begin());
    std::swap(channels[i].numElements, found->numElements);
    // The base record now describes the level's payload as the file stores it.
    channels[i].flags = (channels[i].flags & ~MeshChannel::kCompressed) | (found->flags & MeshChannel::kCompressed);
    // Rounded exactly as `offset` is advanced below, so the space reserved and the space used
    // agree.
    total += roundUp8(channels[i].payloadSize());
  }

  if (ErrorCode error = allocateBuffer(total)) return error;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (source[i] == SIZE_MAX) continue;
    MeshChannel& channel = channels[i];
    channel.release();
    channel.data = voxel_.runtime_->sharedBuffer.get() + offset;
    offset += roundUp8(channel.payloadSize());
    // `source` holds places in the channel table, which are also the places in `positions_`.
    if (ErrorCode error = stream_.Seek(positions_[source[i]])) return error;
    if (ErrorCode error = readChannelData(stream_, channel, false)) return error;
  }
  return {};
}

// False has two meanings: with `error` set the seek or read failed, with `error` empty the voxel
// has no such channel. Callers must look at `error` to tell them apart.
bool MeshVoxelLevels::readOwned(uint16_t id, MeshChannel& out, ErrorCode& error) {
  const std::vector<MeshChannel>& channels = voxel_.channels_;
  const auto found =
      std::find_if(channels.begin(), channels.end(), [id](const MeshChannel& channel) { return channel.id == id; });
  if (found == channels.end()) return false;
  out = *found;
  // The copied record still points at the table's payload. Clearing the pointer and the ownership
  // flag keeps the copy's release from freeing memory that belongs to the table.
  out.data = nullptr;
  out.flags &= ~MeshChannel::kOwnsData;
  error = stream_.Seek(positions_[static_cast<size_t>(found - channels.begin())]);
  if (!error) error = readChannelData(stream_, out, false);
  return !error;
}

ErrorCode MeshVoxelLevels::assemble(uint64_t& total, uint64_t& offset, const MeshViewObject& view,
                                    const LevelLoadSettings& settings) {
  const char* where = "KUtils::MeshVoxel::decodeLevels";
  std::vector<MeshChannel>& channels = voxel_.channels_;
  const int32_t levelsInFile = static_cast<int32_t>(levelCount(*voxel_.getChannel(kVertices)));
  float a = 0.0f;
  float b = 1.0f;
  float camera[4] = {0, 0, 0, 0};
  view.viewParameters(settings.viewFlag ? *settings.viewFlag : 0, a, b, camera);
  // A larger scale lowers every demand computed below and so gives a coarser mesh. An absent
  // factor counts as 1.
  const float scale = std::tan(a / b) * (settings.lodFactor ? *settings.lodFactor : 1.0f);

  ErrorCode error;
  // A level whose channels are missing ends the assembly: the base channels
  // stay as they are, and the loader's own channels get their buffer.
  auto incomplete = [&]() -> ErrorCode {
    if (error) return error;
    return allocateBuffer(total);
  };
  std::vector<std::unique_ptr<LevelArrays>> levels;
  levels.push_back(std::make_unique<LevelArrays>());
  // The reference survives later push_backs because the vector moves the unique_ptr, not the
  // arrays it owns.
  LevelArrays& base = *levels[0];
  OwnedChannel demand;
  // The order matters: the triangle channel's id is known once the vertex record has been read.
  if (!readOwned(kVertices, base.vertices.channel, error) ||
      !readOwned(base.vertices.channel.indexChannelId, base.triangles.channel, error) ||
      !readOwned(kLevelDemand, demand.channel, error)) {
    return incomplete();
  }
  const uint32_t vertexCount = base.vertices.count();
  // The loop below reads positions and demands by triangle corner, so the indices and the length
  // of the demand list are checked first. The size tests come before indicesBelow(), which reads
  // the payload as 12-byte elements.
  if (base.vertices.channel.elementSize != 12 || base.triangles.channel.elementSize != 12 ||
      demand.channel.elementSize != 4 || demand.count() < vertexCount || !indicesBelow(base.triangles, vertexCount)) {
    return ErrorCode(where, -1, "Level 0 of the voxel is malformed");
  }

  // Every level-0 triangle queued with its corners' demand.
  const auto* position = base.vertices.vectors();
  const auto* demands = reinterpret_cast<const float*>(demand.channel.data);
  std::deque<QueuedTriangle> queue;
  int32_t target = 0;
  for (uint32_t t = 0; t < base.triangles.count(); ++t) {
    uint32_t values[3];
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t v = base.triangles.indices()[3 * t + c];
      const float dx = position[v].x - camera[0], dy = position[v].y - camera[1], dz = position[v].z - camera[2];
      // The demand falls with distance: a stored value of 100 seen from 50 units away at scale 1
      // asks for level 2.
      float e = demands[v] / (std::sqrt(dx * dx + dy * dy + dz * dz) * scale);
      // The negated test also catches NaN, as from a zero demand at the camera's own position, and
      // gives it the highest demand; negative values become 0. The cap after it takes care of
      // infinity.
      if (!(e >= 0.0f)) e = e < 0.0f ? 0.0f : static_cast<float>(levelsInFile);
      e = std::min(e, static_cast<float>(levelsInFile));
      const float whole = std::floor(e);
      // A fraction needs the next level to blend with: 1.25 asks for level 2, while 1.004 stays at
      // 1, since the packed hundredths drop so small a rest.
      target = std::max(target, static_cast<int32_t>(whole) + (e - whole >= 0.01f ? 1 : 0));
      values[c] = static_cast<uint32_t>(std::floor(100.0f * e));
    }
    queue.push_back({static_cast<int32_t>(t), pack(values)});
  }
  // The marker closes level 0; the walk moves it behind each later level.
  queue.push_back({-1, 0});
  target = std::min(target, levelsInFile - 1);

  const bool normals = voxel_.getChannel(kNormals) != nullptr;
  const bool faceInfo = voxel_.getChannel(kFaceInfo) != nullptr;
  std::vector<MeshChannel*> maps;
  for (MeshChannel& channel : channels) {
    // These pointers into the channel table hold because the assembly changes records in place and
    // adds none.
    if (channel.id >= kMapVertices && channel.id < kMapVertices + kMaxMapChannels) maps.push_back(&channel);
  }
  std::vector<std::unique_ptr<OwnedChannel>> mapVertices;
  if (normals && (!readOwned(kNormals, base.normals.channel, error) ||
                  !readOwned(base.normals.channel.indexChannelId, base.normalTriangles.channel, error))) {
    return incomplete();
  }
  if (faceInfo && !readOwned(kFaceInfo, base.faceInfo.channel, error)) return incomplete();
  for (MeshChannel* map : maps) {
    mapVertices.push_back(std::make_unique<OwnedChannel>());
    if (!readOwned(map->id, mapVertices.back()->channel, error)) return incomplete();
  }
  // One index list, that of the last map channel found, serves all maps, so a single output index
  // per map vertex is enough later.
  if (!maps.empty() && !readOwned(maps.back()->indexChannelId, base.mapTriangles.channel, error)) return incomplete();
  // Levels beyond the highest demand are not read.
  for (int32_t l = 1; l <= target; ++l) {
    levels.push_back(std::make_unique<LevelArrays>());
    LevelArrays& level = *levels.back();
    const auto id = [l](uint16_t first) { return static_cast<uint16_t>(first + l); };
    if (!readOwned(id(kLevelVertices), level.vertices.channel, error) ||
        !readOwned(level.vertices.channel.indexChannelId, level.triangles.channel, error)) {
      return incomplete();
    }
    if (normals && (!readOwned(id(kLevelNormals), level.normals.channel, error) ||
                    !readOwned(level.normals.channel.indexChannelId, level.normalTriangles.channel, error))) {
      return incomplete();
    }
    if (faceInfo && !readOwned(id(kLevelFaceInfo), level.faceInfo.channel, error)) return incomplete();
    if (!maps.empty() && !readOwned(id(kLevelMapTriangles), level.mapTriangles.channel, error)) return incomplete();
  }

  // Each level refines the one before: four children per triangle, the
  // vertices of the level before first, all indices in range.
  for (size_t l = 0; l < levels.size(); ++l) {
    const LevelArrays& level = *levels[l];
    const LevelArrays* coarser = l ? levels[l - 1].get() : nullptr;
    bool valid = level.vertices.channel.elementSize == 12 && level.triangles.channel.elementSize == 12 &&
                 indicesBelow(level.triangles, level.vertices.count()) &&
                 (!coarser || (level.vertices.count() >= coarser->vertices.count() &&
                               level.triangles.count() >= 4 * uint64_t{coarser->triangles.count()}));
    if (normals) {
      // The same triangle number is used in all lists of a level, so each must be at least as long
      // as the triangle list.
      valid &= level.normals.channel.elementSize == 12 && level.normalTriangles.count() >= level.triangles.count() &&
               indicesBelow(level.normalTriangles, level.normals.count());
    }
    if (faceInfo)
      valid &= level.faceInfo.channel.elementSize == 12 && level.faceInfo.count() >= level.triangles.count();
    if (!maps.empty()) {
      valid &= level.mapTriangles.channel.elementSize == 12 && level.mapTriangles.count() >= level.triangles.count();
      for (const std::unique_ptr<OwnedChannel>& map : mapVertices) {
        valid &= map->channel.elementSize == 12 && indicesBelow(level.mapTriangles, map->count());
      }
    }
    if (!valid) return ErrorCode(where, -1, "Level %zu of the voxel does not refine the level before it", l);
  }

  // Both lists are declared before the BlendedVertices that refer to them and are therefore
  // destroyed after them.
  std::vector<const OwnedChannel*> vertexLevels;
  std::vector<const OwnedChannel*> normalLevels;
  for (const std::unique_ptr<LevelArrays>& level : levels) {
    vertexLevels.push_back(&level->vertices);
    normalLevels.push_back(&level->normals);
  }
  BlendedVertices outVertices(vertexLevels, levels.back()->vertices.count());
  BlendedVertices outNormals(normalLevels, normals ? levels.back()->normals.count() : 0);
  // Sized by the first map; every map was checked above to cover all map indices in use.
  std::vector<int32_t> mapOutput(maps.empty() ? 0 : mapVertices.front()->count(), -1);
  std::vector<std::vector<MeshVector3>> outMaps(maps.size());
  std::vector<int32_t> outTriangles, outNormalTriangles, outMapTriangles;
  std::vector<uint32_t> outFaceInfo;

  int32_t current = 0;
  while (!queue.empty()) {
    const QueuedTriangle record = queue.front();
    queue.pop_front();
    // A marker means the current level is done and its children, if there are any, are all queued.
    // It goes behind them to close the next level: one split triangle turns the queue from
    // triangle, marker into four children, marker. A marker alone in the queue ends the walk.
    if (record.triangle < 0) {
      if (queue.empty()) break;
      ++current;
      queue.push_back(record);
      continue;
    }
    const LevelArrays& level = *levels[static_cast<size_t>(current)];
    const int32_t t = record.triangle;
    const int32_t* corners = level.triangles.indices() + 3 * t;
    float demandAt[3];
    int32_t triangleLevel = 0;
    for (int32_t c = 0; c < 3; ++c) {
      demandAt[c] = demandOf(cornerValue(record.corners, c));
      // The most demanding corner decides: demands of 0.5, 1.5 and 0 ask for level 2.
      triangleLevel = std::max(triangleLevel, static_cast<int32_t>(std::ceil(demandAt[c])));
    }
    int32_t order[3] = {0, 1, 2};
    // Corners are written in ascending source order because write() needs the output index of the
    // lowest one for the others. Triangles that are split later write their corners too; their
    // children then find the same output through the source index.
    std::sort(order, order + 3, [&](int32_t x, int32_t y) { return corners[x] < corners[y]; });
    int32_t written[3];
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t c = order[i];
      written[c] = outVertices.write(corners[c], demandAt[c], i ? written[order[0]] : -1, current);
    }
    int32_t writtenNormals[3] = {0, 0, 0};
    if (normals) {
      // Normals have their own indices and so their own order, but corner c shares the demand of
      // the vertex at corner c.
      const int32_t* normalCorners = level.normalTriangles.indices() + 3 * t;
      int32_t normalOrder[3] = {0, 1, 2};
      std::sort(normalOrder, normalOrder + 3,
                [&](int32_t x, int32_t y) { return normalCorners[x] < normalCorners[y]; });
      for (int32_t i = 0; i < 3; ++i) {
        const int32_t c = normalOrder[i];
        writtenNormals[c] =
            outNormals.write(normalCorners[c], demandAt[c], i ? writtenNormals[normalOrder[0]] : -1, current);
      }
    }
    int32_t writtenMaps[3] = {0, 0, 0};
    if (!maps.empty()) {
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t m = level.mapTriangles.indices()[3 * t + c];
        // Map vertices are copied without blending. Each new one is appended to every map at once,
        // so the maps stay equally long and share one output index.
        int32_t& out = mapOutput[static_cast<size_t>(m)];
        if (out == -1) {
          out = static_cast<int32_t>(outMaps.front().size());
          for (size_t k = 0; k < maps.size(); ++k) outMaps[k].push_back(mapVertices[k]->vectors()[m]);
        }
        writtenMaps[c] = out;
      }
    }
    // The last loaded level is always emitted, which keeps `current` + 1 a valid level in the
    // split below.
    if (current == static_cast<int32_t>(levels.size()) - 1 || triangleLevel <= current) {
      outTriangles.insert(outTriangles.end(), written, written + 3);
      if (normals) outNormalTriangles.insert(outNormalTriangles.end(), writtenNormals, writtenNormals + 3);
      if (faceInfo) {
        const auto* info = reinterpret_cast<const uint32_t*>(level.faceInfo.channel.data) + 3 * t;
        outFaceInfo.insert(outFaceInfo.end(), info, info + 3);
      }
      if (!maps.empty()) outMapTriangles.insert(outMapTriangles.end(), writtenMaps, writtenMaps + 3);
      continue;
    }
    // The four children, the centre one last; corners of t keep their
    // value, the others take half of each corner of t beside them.
    const LevelArrays& finer = *levels[static_cast<size_t>(current) + 1];
    // Twelve indices per parent: the children of triangle 5 are triangles 20 to 23 and start at
    // index 60.
    const int32_t* children = finer.triangles.indices() + 12 * static_cast<int64_t>(t);
    auto cornerOfParent = [&](int32_t v) {
      for (int32_t c = 0; c < 3; ++c) {
        if (corners[c] == v) return c;
      }
      return -1;
    };
    std::vector<std::pair<int32_t, int32_t>> beside;  // (child vertex, corner of t)
    for (int32_t i = 0; i < 12; ++i) {
      if (cornerOfParent(children[i]) >= 0) continue;
      for (int32_t j = 3 * (i / 3); j < 3 * (i / 3) + 3; ++j) {
        if (const int32_t c = cornerOfParent(children[j]); c >= 0) beside.push_back({children[i], c});
      }
    }
    // A vertex and a corner can meet in more than one child; without removing repeats, that
    // corner's half would be added more than once.
    std::sort(beside.begin(), beside.end());
    beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
    QueuedTriangle queued[4];
    int32_t centre = -1;
    for (int32_t child = 0; child < 4; ++child) {
      uint32_t values[3];
      bool holdsCorner = false;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t v = children[3 * child + c];
        if (const int32_t parent = cornerOfParent(v); parent >= 0) {
          values[c] = cornerValue(record.corners, parent);
          holdsCorner = true;
          continue;
        }
        // Between corners of 150 and 75 a new vertex gets 75 + 37 = 112, their mean rounded down.
        values[c] = 0;
        for (const auto& [vertex, parent] : beside) {
          if (vertex == v) values[c] += cornerValue(record.corners, parent) / 2;
        }
      }
      queued[child] = {4 * t + child, pack(values)};
      if (!holdsCorner && centre < 0) centre = child;
    }
    // The corner children go first because each supplies half of the new vertices' positions. The
    // centre one touches no corner of t, so it must find those vertices finished.
    for (int32_t child = 0; child < 4; ++child) {
      if (child != centre) queue.push_back(queued[child]);
    }
    if (centre >= 0) queue.push_back(queued[centre]);
  }

  // The assembled arrays replace the base geometry in the shared buffer.
  struct Replacement {
    // `data` points into the output arrays, which must stay unchanged until the copy below.
    MeshChannel* record;
    const void* data;
    uint32_t count;
  };
  std::vector<Replacement> replacements;
  auto replace = [&](uint16_t id, const void* data, size_t count) {
    if (MeshChannel* record = voxel_.getChannel(id))
      replacements.push_back({record, data, static_cast<uint32_t>(count)});
  };
  replace(kVertices, outVertices.positions.data(), outVertices.positions.size());
  replace(base.vertices.channel.indexChannelId, outTriangles.data(), outTriangles.size() / 3);
  if (normals) {
    replace(kNormals, outNormals.positions.data(), outNormals.positions.size());
    replace(base.normals.channel.indexChannelId, outNormalTriangles.data(), outNormalTriangles.size() / 3);
  }
  if (faceInfo) replace(kFaceInfo, outFaceInfo.data(), outFaceInfo.size() / 3);
  if (!maps.empty()) {
    replace(maps.back()->indexChannelId, outMapTriangles.data(), outMapTriangles.size() / 3);
    for (size_t k = 0; k < maps.size(); ++k) replace(maps[k]->id, outMaps[k].data(), outMaps[k].size());
  }
  // The records' elements were checked to be 12 bytes, the size of three floats or three indices,
  // so count times element size matches the arrays.
  for (const Replacement& r : replacements) total += roundUp8(uint64_t{r.record->elementSize} * r.count);
  if (ErrorCode failed = allocateBuffer(total)) return failed;
  for (const Replacement& r : replacements) {
    r.record->release();
    r.record->numElements = r.count;
    // The assembled arrays are plain data, whatever the file's payload was.
    r.record->flags &= ~MeshChannel::kCompressed;
    r.record->data = voxel_.runtime_->sharedBuffer.get() + offset;
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (r.count) std::memcpy(r.record->data, r.data, r.record->payloadSize());
    offset += roundUp8(r.record->payloadSize());
  }
  // The level payloads are already merged into the base channels.
  for (MeshChannel& channel : channels) {
    if (isLevelChannel(channel.id)) channel.release();
  }
  return {};
}

}  // namespace KUtils
