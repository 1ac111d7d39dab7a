#include "meshfiles/mesh_levels.h"

#include <algorithm>

#include "kutils/memory.h"
#include "meshfiles/klmesh_format.h"
#include "meshfiles/mesh_channel_ids.h"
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
      if (id >= kMapVertices && id <= kMapVertices + kMaxMapChannels) return id;
      return -1;
  }
}

}  // namespace

ErrorCode MeshVoxelLevels::decode(uint64_t& total, uint64_t& offset, const LevelLoadSettings& settings) {
  std::vector<MeshChannel>& channels = voxel_.channels_;
  const MeshChannel* vertices = voxel_.getChannel(kVertices);
  const int32_t asked = *settings.requestedLevel;
  if (asked < 0) return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Level %d asked for", asked);
  const int32_t level = std::min(asked, static_cast<int32_t>(levelCount(*vertices)) - 1);

  // Each replaced base record takes its level's element count; where the
  // level is read from, per record.
  std::vector<size_t> source(channels.size(), SIZE_MAX);
  for (size_t i = 0; i < channels.size(); ++i) {
    const int32_t wanted = levelChannelOf(channels[i].id, level);
    if (wanted < 0) continue;
    const auto found = std::find_if(channels.begin(), channels.end(),
                                    [wanted](const MeshChannel& channel) { return channel.id == wanted; });
    if (found == channels.end()) {
      return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Level %d lacks channel %d", level, wanted);
    }
    if (found->elementSize != channels[i].elementSize) {
      return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Level channel %d has elements of %u bytes, not %u",
                       wanted, found->elementSize, channels[i].elementSize);
    }
    source[i] = static_cast<size_t>(found - channels.begin());
    std::swap(channels[i].numElements, found->numElements);
    // The base record now describes the level's payload as the file stores it.
    channels[i].flags = (channels[i].flags & ~MeshChannel::kCompressed) | (found->flags & MeshChannel::kCompressed);
    total += roundUp8(channels[i].payloadSize());
  }

  if (total) {
    voxel_.runtime_->sharedBuffer.reset(static_cast<uint8_t*>(Memory::allocate(total)));
    if (!voxel_.runtime_->sharedBuffer) return ErrorCode("KUtils::MeshVoxel::decodeLevels", -1, "Out of memory");
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    if (source[i] == SIZE_MAX) continue;
    MeshChannel& channel = channels[i];
    channel.release();
    channel.data = voxel_.runtime_->sharedBuffer.get() + offset;
    offset += roundUp8(channel.payloadSize());
    if (ErrorCode error = stream_.Seek(positions_[source[i]])) return error;
    if (ErrorCode error = readChannelData(stream_, channel, false)) return error;
  }
  return {};
}

}  // namespace KUtils
