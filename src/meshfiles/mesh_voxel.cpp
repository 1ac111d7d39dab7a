/*
 * Loads a voxel block into a channel table, answers lookups on it and writes it back. Loading goes
 * twice over the payloads: a first pass notes where they start and reads the preview table, then
 * the channels chosen from it are summed against a budget and read into one shared buffer. After
 * that the table is stripped of empty channels, sorted and checked, and the positions may be moved
 * along their velocities. A failed load leaves no channels behind. The voxel's selectionValue and
 * viewObject steer the choice, so they have to be set before load, and a voxel loaded in part
 * refuses save.
 */
#include "meshfiles/mesh_voxel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kutils/storage/memory.h"
#include "kutils/maths/transform_interpolation.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/inflation_budget.h"
#include "meshfiles/mesh_channel_ids.h"
#include "meshfiles/mesh_levels.h"

namespace KUtils {

using namespace ChannelId;

namespace {

// A channel's header and its checksum: what a block needs per channel at least.
constexpr uint64_t kBytesPerChannel = kChannelHeaderBytes + 4;
// The stride of the preview table; load reads the float at the start of a record as its threshold.
constexpr int32_t kPreviewRecordBytes = 28;

// Subtracting after the lower bound is known to hold avoids first + count, which could wrap. A
// count of 0 puts nothing in range.
bool inRange(uint32_t id, uint32_t first, uint32_t count) { return id >= first && id - first < count; }

// Loose vertices a writer may keep beyond the triangles' corners.
constexpr uint64_t kLooseVertices = 1024;

// A channel's name in messages.
const char* channelName(uint16_t id) {
  switch (id) {
    case ChannelId::kVertices:
      return "vertices";
    case ChannelId::kTriangles:
      return "triangles";
    case ChannelId::kNormals:
      return "normals";
    case ChannelId::kNormalTriangles:
      return "normal triangles";
    case ChannelId::kFaceInfo:
      return "face records";
    case ChannelId::kVelocities:
      return "velocities";
    case ChannelId::kHairVertices:
      return "hair points";
    case ChannelId::kHairStrandCounts:
      return "hair strands";
    case ChannelId::kHairWidths:
      return "hair widths";
    case ChannelId::kHairVectors:
      return "hair vectors";
    default:
      if (isMapVertices(id)) return "map vertices";
      if (isMapTriangles(id)) return "map triangles";
      return "other";
  }
}

// A per-corner channel (vertices, normals, velocities, map vertices) far
// longer than the corners of the triangles that index it holds what nothing
// draws, and a small compressed file may inflate it to gigabytes: refused
// before its data is read. Each is held to its own index channel, the
// voxel's triangles when it names none.
ErrorCode checkChannelLengths(const std::vector<MeshChannel>& channels) {
  // Runs on the table in file order, before sortChannels, hence the linear search.
  const auto named = [&channels](uint16_t id) {
    const auto found =
        std::find_if(channels.begin(), channels.end(), [id](const MeshChannel& c) { return c.id == id; });
    return found == channels.end() ? nullptr : &*found;
  };
  for (const MeshChannel& channel : channels) {
    const bool perCorner = channel.id == ChannelId::kVertices || channel.id == ChannelId::kNormals ||
                           channel.id == ChannelId::kVelocities || isMapVertices(channel.id);
    if (!perCorner) continue;
    const bool ownIndex = channel.indexChannelId == ChannelId::kNormalTriangles || isMapTriangles(channel.indexChannelId);
    const MeshChannel* index = ownIndex ? named(channel.indexChannelId) : nullptr;
    if (!index) index = named(ChannelId::kTriangles);
    // Without triangles there is no length to measure against, so the channel passes here and only
    // the inflation budget in load bounds it.
    if (!index || index->numElements == 0) continue;
    // With 100 triangles, 3 * 100 + 1024 = 1324 elements pass and 1325 are refused. The product is
    // taken in 64 bits because three times a 32-bit count can overflow.
    if (channel.numElements <= 3 * uint64_t{index->numElements} + kLooseVertices) continue;
    return ErrorCode("KUtils::MeshVoxel::load", -1,
                     "Mesh channel %u (%s) holds %u elements, more than the %u triangles of channel %u can use",
                     channel.id, channelName(channel.id), channel.numElements, index->numElements, index->id);
  }
  return {};
}

// Ids past every range a reader takes: such a channel is passed over
// without inflating it.
bool isUnreadChannel(uint16_t id) { return id > ChannelId::kLastLevelChannel; }

// Channels a preview or multi-resolution load leaves to other channels.
bool isBaseGeometry(uint16_t id) {
  switch (id) {
    case ChannelId::kVertices:
    case ChannelId::kTriangles:
    case ChannelId::kNormals:
    case ChannelId::kNormalTriangles:
    case ChannelId::kFaceInfo:
    case ChannelId::kVelocities:
    case ChannelId::kSetsData:
    case ChannelId::kPreviewLevels:
      return true;
    default:
      return isMapVertices(id) || isMapTriangles(id) || isLevelChannel(id);
  }
}

// Whether the kept channel `id` of a preview load of `level` (of `levels`
// preview levels, `maps` map channels) is read.
bool keptInPreview(uint16_t id, int32_t level, int32_t levels, int32_t maps) {
  // Three runs of ids hold one channel per preview level. With 3 levels and level 1 chosen, 101,
  // 201 and 301 survive this loop while 100, 102 and their like are dropped.
  for (uint32_t first : {100u, 200u, 300u}) {
    if (inRange(id, first, static_cast<uint32_t>(levels)) && id != first + static_cast<uint32_t>(level)) return false;
  }
  // Map channels of the previews lie level by level, one run of `maps` ids for each. With 2 maps,
  // 3 levels and level 1, the range is 3000 to 3005 and only 3002 and 3003 stay.
  const uint32_t extra = static_cast<uint32_t>(maps) * static_cast<uint32_t>(levels);
  if (inRange(id, 3000, extra) &&
      !inRange(id, 3000 + static_cast<uint32_t>(level * maps), static_cast<uint32_t>(maps))) {
    return false;
  }
  // What is no preview channel is still kept unless it belongs to the full-resolution mesh, which
  // the preview stands in for.
  return !isBaseGeometry(id);
}

}  // namespace

// The floor decides for files up to 2 MiB, which all get 64 MiB; above that the ratio does, so a
// file of 10 MiB gets 320 MiB.
uint64_t meshFileInflationBudget(uint64_t fileBytes) {
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  constexpr uint64_t kRatio = 32;
  return std::max(kFloor, fileBytes * kRatio);
}

// The shared buffer comes from Memory::allocate, so it has to go back through Memory::release and
// not through delete.
void MeshVoxelRuntime::BufferRelease::operator()(uint8_t* buffer) const { Memory::release(buffer); }

// The run-time block must exist before reset runs, because freeData reaches into it for the shared
// buffer.
MeshVoxel::MeshVoxel() : runtime_(std::make_unique<MeshVoxelRuntime>()) { reset(); }

MeshVoxel::~MeshVoxel() { freeData(); }

// Leaves the shared buffer allocated, so a caller that is done with it must reset it too, as
// freeData does.
void MeshVoxel::releaseChannels() {
  for (MeshChannel& channel : channels_) channel.release();
  channels_.clear();
  sorted_ = false;
}

// Goes further than freeData: it also clears the frame, the view and the selection value, which
// have to be set again before a load that depends on them.
void MeshVoxel::reset() {
  freeData();
  frameIndex = static_cast<int32_t>(0x80000000u);
  viewObject = nullptr;
  selectionValue = 0.0f;
}

// Called at the start of load, so it must leave selectionValue and viewObject alone: load reads
// both afterwards. The channels go before the buffer, since their data may point into it.
void MeshVoxel::freeData() {
  releaseChannels();
  runtime_->sharedBuffer.reset();
  usePreviewLevel_ = false;
  previewLevel_ = -1;
  previewLevelCount_ = 0;
  readInPart_ = false;
}

// The old payloads are released first, so the new records must not point at payloads the old table
// owns. The shared buffer and the mark of a partial load stay as they were, which means save still
// refuses a voxel that was read in part.
void MeshVoxel::setChannels(std::vector<MeshChannel> channels) {
  releaseChannels();
  channels_ = std::move(channels);
}

void MeshVoxel::setKeepReleased(bool keep) {
  const std::lock_guard hold(runtime_->lock);
  runtime_->keepReleased = keep;
}

// Two channels of 1200 and 600 bytes give 1568 + 2 * 24 + 1800 = 3416. A channel whose data was
// not read counts its 24 bytes alone, and the padding between payloads in the shared buffer is not
// counted.
uint64_t MeshVoxel::getMemoryFootprint() const {
  uint64_t bytes = 1568;
  for (const MeshChannel& channel : channels_) bytes += 24 + (channel.data ? uint64_t{channel.payloadSize()} : 0);
  return bytes;
}

// The sort is stable so that equal ids keep their file order, which makes the last of them in the
// file the one getChannel finds. Records appended through channels() do not clear the sorted mark:
// sort again after adding some, or the binary search may miss them.
void MeshVoxel::sortChannels() {
  std::stable_sort(channels_.begin(), channels_.end(),
                   [](const MeshChannel& a, const MeshChannel& b) { return a.id < b.id; });
  sorted_ = true;
}

MeshChannel* MeshVoxel::getChannel(uint16_t id) {
  // Casting the const away is sound because this overload runs on a voxel that is not const.
  return const_cast<MeshChannel*>(static_cast<const MeshVoxel&>(*this).getChannel(id));
}

const MeshChannel* MeshVoxel::getChannel(uint16_t id) const {
  if (!sorted_) {
    const auto found =
        std::find_if(channels_.begin(), channels_.end(), [id](const MeshChannel& channel) { return channel.id == id; });
    return found == channels_.end() ? nullptr : &*found;
  }
  // The search gives the first record with a greater id, so the one before it is the last with the
  // wanted id, if there is any. Searching from the other side would change which duplicate wins.
  const auto after = std::upper_bound(channels_.begin(), channels_.end(), id,
                                      [](uint16_t wanted, const MeshChannel& channel) { return wanted < channel.id; });
  if (after == channels_.begin() || std::prev(after)->id != id) return nullptr;
  return &*std::prev(after);
}

bool MeshVoxel::getTransform(float x, Transform& out) const {
  const MeshChannel* samples = getChannel(kTransforms);
  if (x < 0.0f || x > 1.0f || !samples || !samples->hasData() || samples->elementSize != sizeof(TraceTransform)) {
    return false;
  }
  const uint32_t n = samples->numElements;
  auto sample = [&](uint32_t i) {
    TraceTransform record;
    // Copied out bytewise, so the payload needs no particular alignment.
    std::memcpy(&record, samples->data + uint64_t{i} * sizeof record, sizeof record);
    return record;
  };
  TraceTransform result = sample(0);
  if (x != 0.0f) {
    // The samples are spread evenly over the interval. With 5 of them and x = 0.3, p is 1.2, so
    // samples 1 and 2 are blended at 0.2.
    const float p = static_cast<float>(n - 1) * x;
    const uint32_t i = static_cast<uint32_t>(p);
    // At x = 1 the index is already n - 1 and there is no next sample to blend with, so the last
    // one is taken as it is. This also covers a table of a single sample.
    result = i >= n - 1 ? sample(n - 1) : interpolateTransform(sample(i), sample(i + 1), p - static_cast<float>(i));
  }
  out.m = result.m;
  out.offset = {static_cast<float>(result.offset[0]), static_cast<float>(result.offset[1]),
                static_cast<float>(result.offset[2])};
  return true;
}

ErrorCode MeshVoxel::load(PStream& stream, float frameFraction, const int32_t* requestedLevel, const float* lodFactor,
                          const uint8_t* viewFlag, InflationBudget* drawn) {
  // Lives outside the lambda because the motion step after it has to know whether resolution
  // levels were assembled.
  bool levels = false;
  ErrorCode inner = [&]() -> ErrorCode {
    freeData();
    // The size of the whole file, not of what remains: the bytes before the stream's position plus
    // those after it. The budget is a multiple of it.
    const uint64_t fileBytes = static_cast<uint64_t>(std::max<int64_t>(stream.GetPosition(), 0)) + bytesLeft(stream);
    int32_t count = 0;
    if (ErrorCode error = stream.ReadBuffer(&count, 4)) return error;
    // Tested before anything is allocated by the count, so a corrupt number cannot ask for more
    // headers than the file has bytes for.
    if (count < 0 || static_cast<uint64_t>(count) * kBytesPerChannel > bytesLeft(stream)) {
      return ErrorCode("KUtils::MeshVoxel::load", -1, "A voxel of %d channels does not fit the file", count);
    }
    std::vector<uint8_t> headers(static_cast<size_t>(count) * kChannelHeaderBytes);
    if (count) {
      if (ErrorCode error = stream.ReadBuffer(headers.data(), static_cast<int32_t>(headers.size()))) return error;
    }
    channels_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) channels_[i] = unpackChannelHeader(headers.data() + kChannelHeaderBytes * i);
    // Needs the headers alone, so overlong channels are refused before any payload is touched.
    if (ErrorCode error = checkChannelLengths(channels_)) return error;

    // Where each payload starts, and the preview level that decides which
    // channels are read.
    previewLevel_ = -2;
    std::vector<int64_t> positions(channels_.size());
    bool hasVertices = false;
    int32_t maps = 0;
    for (size_t i = 0; i < channels_.size(); ++i) {
      MeshChannel& channel = channels_[i];
      hasVertices |= channel.id == ChannelId::kVertices;
      positions[i] = stream.GetPosition();
      // An empty table is no table, as every empty channel is none.
      const bool previewTable = channel.id == ChannelId::kPreviewLevels && !isEmptyChannel(channel);
      if (previewTable && channel.elementSize != kPreviewRecordBytes) {
        return ErrorCode("KUtils::MeshVoxel::load", -1, "Preview levels of %u bytes", channel.elementSize);
      }
      // The payloads are passed over in this pass, except for the preview table, which is needed
      // now to decide what to read.
      if (ErrorCode error = readChannelData(stream, channel, !previewTable)) return error;
      if (previewTable) {
        // The number of records in the table; it hides the outer flag of the same name within this
        // block.
        const int32_t levels = static_cast<int32_t>(channel.numElements);
        previewLevelCount_ = levels;
        float first = 0.0f;
        std::memcpy(&first, channel.data, 4);
        // With thresholds 8, 16 and 32, a value of 1 is below 0.25 * 8 = 2 and takes the full
        // mesh. A value of 5 takes level 0, 20 takes level 2, and 100, past every threshold, stays
        // with the last level set below.
        if (0.25f * first > selectionValue) {
          usePreviewLevel_ = false;
          previewLevel_ = -1;
        } else {
          previewLevel_ = levels - 1;
          for (int32_t j = 0; j < levels; ++j) {
            float threshold;
            std::memcpy(&threshold, channel.data + static_cast<size_t>(j) * kPreviewRecordBytes, 4);
            if (selectionValue < threshold) {
              previewLevel_ = j;
              break;
            }
          }
          usePreviewLevel_ = true;
        }
      }
      if (isMapVertices(channel.id) && channel.id >= ChannelId::kMapVertices) {
        // The highest map id sets the count, so gaps are counted too: if the last map is the
        // third, maps is 3 even when the second is absent.
        maps = std::max(maps, channel.id - ChannelId::kMapVertices + 1);
      }
    }
    // The table asked for the full mesh, but the file has no vertices for it, so the first preview
    // level is used instead.
    if (!hasVertices && previewLevel_ == -1 && previewLevelCount_ > 0) {
      previewLevel_ = 0;
      usePreviewLevel_ = true;
    }
    levels = usesLevels(getChannel(ChannelId::kVertices), viewObject != nullptr, requestedLevel);
    // The position just past the payloads, where the checksums begin; the second pass seeks about
    // and has to come back here.
    const int64_t payloadEnd = stream.GetPosition();

    std::vector<bool> kept(channels_.size());
    uint64_t total = 0;
    for (size_t i = 0; i < channels_.size(); ++i) {
      const uint16_t id = channels_[i].id;
      // A chosen preview decides first. Otherwise a load by resolution levels leaves the base
      // geometry to MeshVoxelLevels, and a plain load takes everything except the level channels.
      if (usePreviewLevel_) {
        kept[i] = keptInPreview(id, previewLevel_, previewLevelCount_, maps);
      } else {
        kept[i] = levels ? !isBaseGeometry(id) : !isLevelChannel(id);
      }
      kept[i] = kept[i] && !isUnreadChannel(id);
      // Summed with the same rounding that advances the offset below, so the total is exactly the
      // room the kept channels take in the shared buffer.
      if (kept[i]) total += roundUp8(channels_[i].payloadSize());
    }
    // Every channel kept, summed before any is inflated.
    const uint64_t budget = meshFileInflationBudget(fileBytes);
    if (total > budget) {
      size_t largest = 0;
      for (size_t i = 0; i < channels_.size(); ++i)
        if (kept[i] && channels_[i].payloadSize() > channels_[largest].payloadSize()) largest = i;
      return ErrorCode("KUtils::MeshVoxel::load", -1,
                       "The voxel's channels inflate to %llu bytes (mesh channel %u, %s, to %u), more than the %llu "
                       "a file of %llu bytes may hold",
                       static_cast<unsigned long long>(total), channels_[largest].id, channelName(channels_[largest].id),
                       channels_[largest].payloadSize(), static_cast<unsigned long long>(budget),
                       static_cast<unsigned long long>(fileBytes));
    }
    // The budget above is the voxel's own; this one is shared with the other voxels of the same
    // load, and its separate error code lets a caller tell the two apart.
    if (drawn && !drawn->fits(total)) {
      return ErrorCode("KUtils::MeshVoxel::load", kPastLoadBudget,
                       "The voxel's channels inflate to %llu bytes, more than its load has left of its file's %llu",
                       static_cast<unsigned long long>(total), static_cast<unsigned long long>(drawn->limit()));
    }
    // Channels left in the file (another preview level, the resolution
    // levels) are not the voxel's to write again.
    readInPart_ = usePreviewLevel_ || levels || std::find(kept.begin(), kept.end(), false) != kept.end();
    uint64_t offset = 0;
    // The loop below writes the kept channels from `offset` on, so when any are kept, decode has
    // to leave a shared buffer with room for `total` bytes after it.
    if (levels) {
      LevelLoadSettings settings{requestedLevel, lodFactor, viewFlag};
      if (ErrorCode error = MeshVoxelLevels(*this, stream, positions).decode(total, offset, settings)) return error;
    } else if (total) {
      runtime_->sharedBuffer.reset(static_cast<uint8_t*>(Memory::allocate(total)));
      if (!runtime_->sharedBuffer) return ErrorCode("KUtils::MeshVoxel::load", -1, "Out of memory");
    }
    for (size_t i = 0; i < channels_.size(); ++i) {
      if (!kept[i]) continue;
      MeshChannel& channel = channels_[i];
      // The preview table may still hold the payload read in the first pass; it is released before
      // its pointer is replaced by one into the shared buffer.
      channel.release();
      channel.data = runtime_->sharedBuffer.get() + offset;
      offset += roundUp8(channel.payloadSize());
      if (ErrorCode error = stream.Seek(positions[i])) return error;
      if (ErrorCode error = readChannelData(stream, channel, false)) return error;
    }
    if (ErrorCode error = stream.Seek(payloadEnd)) return error;
    std::vector<uint32_t> checksums(channels_.size());
    if (count) {
      if (ErrorCode error = stream.ReadBuffer(checksums.data(), count * 4)) return error;
    }
    // Dropping, sorting and checking go in this order: checkChannels finds the hair channels
    // through getChannel, and so tests the same duplicate that later readers get.
    dropEmptyChannels();
    sortChannels();
    return checkChannels();
  }();
  // Whatever was read before the failure is freed, so a caller sees an empty voxel and not half a
  // table. The frame, view and selection value are kept.
  if (inner) {
    freeData();
    ErrorCode error;
    ErrorCode::wrap(error, inner, "KUtils::MeshVoxel::load", inner.getErrorCode(0), "Error loading mesh voxel");
    return error;
  }

  MeshChannel* vertices = getChannel(ChannelId::kVertices);
  const MeshChannel* velocities = getChannel(ChannelId::kVelocities);
  // Preview and level loads are not moved, nor is a fraction too small to matter.
  if (!usePreviewLevel_ && !levels && vertices && velocities && vertices->hasData() && velocities->hasData() &&
      std::fabs(frameFraction) > 1e-6f) {
    const uint32_t n = std::min(vertices->numElements, velocities->numElements);
    auto* position = reinterpret_cast<float*>(vertices->data);
    const auto* velocity = reinterpret_cast<const float*>(velocities->data);
    // A velocity is the way covered in one frame: position 1, velocity 2 and fraction 0.5 give 2.
    // The vertices are changed in place, so a later save writes the moved positions.
    for (uint32_t i = 0; i < 3 * n; ++i) position[i] = std::fma(velocity[i], frameFraction, position[i]);
  }
  return {};
}

void MeshVoxel::dropEmptyChannels() {
  // The payload is released inside the predicate because remove_if moves later records over the
  // removed ones, after which their pointers could no longer be found.
  const auto empty = std::remove_if(channels_.begin(), channels_.end(), [](MeshChannel& channel) {
    if (!isEmptyChannel(channel)) return false;
    channel.release();
    return true;
  });
  channels_.erase(empty, channels_.end());
}

ErrorCode MeshVoxel::checkChannels() const {
  for (const MeshChannel& channel : channels_) {
    // Channels left in the file stay in the table as headers without data, and there is nothing in
    // them to check.
    if (!channel.data) continue;
    const uint32_t wanted = expectedElementSize(channel.id);
    // Map vertices may have elements of 16 bytes besides their usual size. An expected size of 0
    // means the id has no fixed size, and it passes.
    const bool mapColours = isMapVertices(channel.id) && channel.elementSize == 16;
    if (wanted && channel.elementSize != wanted && !mapColours) {
      return ErrorCode("KUtils::MeshVoxel::load", -1, "Mesh channel %u has elements of %u bytes, not %u", channel.id,
                       channel.elementSize, wanted);
    }
  }
  // Hair points, widths and vectors are held to the points the strands
  // count: no more is drawn.
  if (const MeshChannel* strands = getChannel(ChannelId::kHairStrandCounts); strands && strands->data) {
    uint64_t points = 0;
    for (uint32_t k = 0; k < strands->numElements; ++k) {
      int32_t strand = 0;
      std::memcpy(&strand, strands->data + 4 * uint64_t{k}, 4);
      if (strand < 0) return ErrorCode("KUtils::MeshVoxel::load", -1, "Hair strand %u has %d points", k, strand);
      // Strands of 3 and 4 points allow 7 hair points, widths or vectors; an eighth is refused,
      // while fewer pass. Negative counts are refused above because the cast would turn them into
      // huge sums.
      points += static_cast<uint64_t>(strand);
    }
    for (const uint16_t id : {ChannelId::kHairVertices, ChannelId::kHairWidths, ChannelId::kHairVectors}) {
      const MeshChannel* channel = getChannel(id);
      if (channel && channel->data && channel->numElements > points) {
        return ErrorCode("KUtils::MeshVoxel::load", -1, "Mesh channel %u (%s) holds %u elements, its strands %llu",
                         id, channelName(id), channel->numElements, static_cast<unsigned long long>(points));
      }
    }
  }
  // Every triangle channel indexes the vertex-like channels that name it,
  // and the triangles of channel 1 index the vertices of channel 0.
  for (const MeshChannel& triangles : channels_) {
    if (!triangles.data || !(triangles.id == ChannelId::kTriangles || triangles.id == ChannelId::kNormalTriangles ||
                             isMapTriangles(triangles.id))) {
      continue;
    }
    // The smallest vertex-like channel decides. If channels of 10 and 8 elements share these
    // triangles, index 7 passes and 8 is refused. The starting value stands for triangles that
    // nothing refers to, which are skipped.
    uint32_t limit = UINT32_MAX;
    for (const MeshChannel& vertices : channels_) {
      const bool indexed = vertices.indexChannelId == triangles.id &&
                           (vertices.id == ChannelId::kVertices || vertices.id == ChannelId::kNormals ||
                            vertices.id == ChannelId::kVelocities || isMapVertices(vertices.id));
      if (vertices.data &&
          (indexed || (triangles.id == ChannelId::kTriangles && vertices.id == ChannelId::kVertices))) {
        limit = std::min(limit, vertices.numElements);
      }
    }
    if (limit == UINT32_MAX) continue;
    const auto* index = reinterpret_cast<const int32_t*>(triangles.data);
    // Counted in 64 bits, as three corners per triangle can exceed a 32-bit count.
    for (uint64_t i = 0; i < 3 * uint64_t{triangles.numElements}; ++i) {
      if (index[i] < 0 || static_cast<uint32_t>(index[i]) >= limit) {
        return ErrorCode("KUtils::MeshVoxel::load", -1, "Triangle %llu of mesh channel %u names vertex %d of %u",
                         static_cast<unsigned long long>(i / 3), triangles.id, index[i], limit);
      }
    }
  }
  return {};
}

// The block is the channel count, then the headers, the payloads and the checksums, each group in
// the same channel order, which load relies on. A voxel with no filled channels becomes a lone
// count of 0, and load accepts that.
ErrorCode MeshVoxel::save(PStream& stream) {
  ErrorCode inner = [&]() -> ErrorCode {
    if (readInPart_) {
      return ErrorCode("KUtils::MeshVoxel::save", -1,
                       "Voxel %d was read in part (a preview level or one resolution level): saved, it would lose "
                       "the rest",
                       voxelIndex);
    }
    // A channel without elements is written as absent: readers see no
    // channel rather than one that every index overruns.
    std::vector<MeshChannel*> written;
    for (MeshChannel& channel : channels_) {
      if (!isEmptyChannel(channel)) written.push_back(&channel);
    }
    const int32_t count = static_cast<int32_t>(written.size());
    if (ErrorCode error = stream.WriteBuffer(&count, 4)) return error;
    for (int32_t i = 0; i < count; ++i) {
      MeshChannel& channel = *written[i];
      // Set before the header is packed, since the flag has to reach the file with it for a reader
      // to know how the payload is stored. The flag stays on the channel in memory.
      if (channel.payloadSize() > kCompressAbove) channel.flags |= MeshChannel::kCompressed;
      uint8_t header[kChannelHeaderBytes];
      packChannelHeader(channel, header);
      if (ErrorCode error = stream.WriteBuffer(header, sizeof header)) {
        ErrorCode wrapped;
        ErrorCode::wrap(wrapped, error, "KUtils::MeshVoxel::save", error.getErrorCode(0),
                        "Error writing mesh channel %i", i);
        return wrapped;
      }
    }
    for (int32_t i = 0; i < count; ++i) {
      if (ErrorCode error = writeChannelData(stream, *written[i], i)) return error;
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t sum = written[i]->checksum();
      if (ErrorCode error = stream.WriteBuffer(&sum, 4)) {
        ErrorCode wrapped;
        ErrorCode::wrap(wrapped, error, "KUtils::MeshVoxel::save", error.getErrorCode(0),
                        "Error writing checksum for channel %i", i);
        return wrapped;
      }
    }
    return {};
  }();
  ErrorCode error;
  if (inner)
    ErrorCode::wrap(error, inner, "KUtils::MeshVoxel::save", inner.getErrorCode(0), "Error writing mesh voxel");
  return error;
}

}  // namespace KUtils
