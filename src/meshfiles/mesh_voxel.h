#pragma once
// One voxel of a mesh file in memory: a table of channels whose payloads
// normally share one buffer. Loaded from and saved to voxel blocks of the
// mesh cache format.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kutils/errors/error_code.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/streams/pstream.h"
#include "kutils/maths/vector.h"
#include "meshfiles/mesh_channel.h"

namespace KUtils {

struct SubdivisionParams;
class InflationBudget;
class ThreadManager;

// The camera a mesh file's voxels are loaded for: it rates each voxel (a
// value compared with the preview levels' thresholds) and tells the view
// that the multi-resolution levels are assembled for.
class MeshViewObject {
 public:
  virtual ~MeshViewObject() = default;
  // The value of a voxel whose box has this centre (x, y, z, unused).
  virtual float selectionValue(const float centre[4]) const = 0;
  // The view for `viewFlag`: two angles a and b whose ratio's tangent
  // scales the levels' demand, and the camera position (x, y, z, unused).
  virtual void viewParameters(uint8_t viewFlag, float& a, float& b, float position[4]) const = 0;

 protected:
  MeshViewObject() = default;
};

// The per-voxel block the voxel owns: its lock, the user data handed on by
// its mesh file and the buffer its channels share.
struct MeshVoxelRuntime {
  struct BufferRelease {
    void operator()(uint8_t* buffer) const;
  };
  std::mutex lock;
  void* userData = nullptr;
  bool keepReleased = false;
  std::unique_ptr<uint8_t, BufferRelease> sharedBuffer;
};

class MeshVoxel : public PluginBase {
 public:
  // The sphere-tree holder and the other work areas of the run-time block
  // are not kept: nothing reads them.
  MeshVoxel();
  ~MeshVoxel() override;

  // Reads the voxel block at the stream's position. On success the kept
  // channels are in the shared buffer and the table is sorted. Channels
  // that would inflate past what `drawn` has left are not read: the error
  // is kPastLoadBudget.
  ErrorCode load(PStream& stream, float frameFraction, const int32_t* requestedLevel, const float* lodFactor,
                 const uint8_t* viewFlag, InflationBudget* drawn = nullptr);
  static constexpr int32_t kPastLoadBudget = -7;
  // Writes the voxel block at the stream's position; sets the compressed
  // bit of every channel of more than 16 bytes first. A voxel loaded
  // without some of its block's channels is refused: its block would lose
  // them.
  ErrorCode save(PStream& stream);

  // The channel with this id, or null: the last of equal ids in a sorted
  // table, the first in an unsorted one.
  MeshChannel* getChannel(uint16_t id);
  const MeshChannel* getChannel(uint16_t id) const;
  void sortChannels();
  void setUserData(void* data) { runtime_->userData = data; }
  void* userData() const { return runtime_->userData; }
  void setKeepReleased(bool keep);
  // The voxel's transform at x (0 to 1) across the frame interval, from
  // the samples of channel 47; false outside 0 to 1 or without samples.
  bool getTransform(float x, Transform& out) const;
  // Refines the voxel's mesh with its map channels and velocities and
  // stores the result in its channels; nothing without channels 0 and 1.
  void subdivide(const SubdivisionParams& params, ThreadManager* manager);
  // Back to the unloaded state (no channels, no frame).
  void reset();
  // Frees the shared buffer, every owned payload and the table.
  void freeData();
  // Bytes the voxel holds: per channel its payload and 24, plus 1568.
  uint64_t getMemoryFootprint() const;

  // The channel table. Records appended here own their payloads
  // (MeshChannel::init); the voxel frees them.
  std::vector<MeshChannel>& channels() { return channels_; }
  const std::vector<MeshChannel>& channels() const { return channels_; }
  // Replaces the table; `sorted` is cleared.
  void setChannels(std::vector<MeshChannel> channels);

  bool sorted() const { return sorted_; }
  bool usePreviewLevel() const { return usePreviewLevel_; }
  int32_t previewLevel() const { return previewLevel_; }
  int32_t previewLevelCount() const { return previewLevelCount_; }
  int32_t voxelIndex = 0;
  int32_t frameIndex = static_cast<int32_t>(0x80000000u);
  const MeshViewObject* viewObject = nullptr;
  float selectionValue = 0.0f;

 private:
  friend class MeshVoxelLevels;
  void releaseChannels();
  // Removes the channels without elements: an empty channel reads as a
  // missing one (caches written before empty channels were left out hold
  // such channels).
  void dropEmptyChannels();
  // Refuses channels whose element sizes or indices the voxel's readers
  // cannot take (the file comes from outside).
  ErrorCode checkChannels() const;

  std::unique_ptr<MeshVoxelRuntime> runtime_;
  bool usePreviewLevel_ = false;
  int32_t previewLevel_ = -1;
  int32_t previewLevelCount_ = 0;
  bool readInPart_ = false;
  std::vector<MeshChannel> channels_;
  bool sorted_ = false;
};

// A channel of no elements (or of elements of no bytes): absent in a file.
inline bool isEmptyChannel(const MeshChannel& channel) { return !channel.numElements || !channel.elementSize; }

// What the channels of a file of `fileBytes` bytes may inflate to: a
// compressed payload may claim a thousand times its bytes, while a mesh's
// channels rarely inflate to a tenth of that. Each voxel is held to it, and
// so is the sum of the voxels a load of the file draws.
uint64_t meshFileInflationBudget(uint64_t fileBytes);

// Rounds a payload size up to the 8-byte steps of the shared buffer.
inline uint64_t roundUp8(uint64_t size) { return (size + 7) & ~uint64_t{7}; }

}  // namespace KUtils
