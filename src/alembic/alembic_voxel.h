#pragma once
// The voxels of an Alembic file: a light object per archive object that
// builds its mesh voxel on demand, its bounds cache and the read data it
// shares with the voxels that instance it; and the preview voxel that
// stands for the whole file.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "alembic/counted_handle.h"
#include "kutils/strings/charstring.h"
#include "meshfiles/mesh_interface.h"
#include "meshfiles/mesh_voxel.h"

namespace KUtils {

class AlembicMeshFile;
struct AbcObjectEntry;

// The read data of a voxel, shared with the voxels that instance it.
struct AlembicVoxelSharedData {
  virtual ~AlembicVoxelSharedData() = default;
  std::vector<int32_t> channelEntries;
  std::vector<CharString> uvChannels;
  std::vector<CharString> colourSets;
  std::vector<CharString> vectorAttributes;
  std::vector<CharString> floatAttributes;
  // The values of the object's "shop_materialpath" attribute.
  std::vector<CharString> materialPaths;
  // Its string attributes with values: names and, in the same order, the
  // values of each.
  std::vector<std::string> stringAttributeNames;
  std::vector<std::vector<std::string>> stringAttributeValues;
  std::vector<CharString> faceSetNames;
};

class AlembicVoxel {
 public:
  // Read flags.
  static constexpr uint32_t kStaticPositions = 0x001;
  static constexpr uint32_t kStaticTransforms = 0x002;
  static constexpr uint32_t kSchemaVelocities = 0x004;
  static constexpr uint32_t kParticleOption = 0x080;
  static constexpr uint32_t kHomogeneousTopology = 0x040;
  static constexpr uint32_t kHasVelocities = 0x100;

  // With a source voxel, its flags and shared data are taken over.
  AlembicVoxel(AlembicMeshFile& owner, const AlembicVoxel* source);
  virtual ~AlembicVoxel() = default;
  AlembicVoxel(const AlembicVoxel&) = delete;
  AlembicVoxel& operator=(const AlembicVoxel&) = delete;

  // The kind word with the voxel's kind bit.
  virtual uint32_t getKindFlags() const = 0;
  virtual MeshBox getBounds(double time, float span) = 0;
  // The voxel's mesh voxel at a time, with motion over `step` seconds,
  // owned by the caller; null when it cannot be built (kinds without a
  // build answer null).
  virtual MeshVoxel* build(int32_t /*index*/, double /*time*/, float /*step*/) { return nullptr; }
  virtual int32_t getSubsetCount() const { return 1; }
  virtual int32_t getPrimitiveCount(double /*time*/) { return 0; }
  virtual int32_t getFaceSetCount() const { return 0; }
  virtual CharString getFaceSetName(int32_t /*index*/) const { return {}; }

  // Map channels: the vector attributes, then the colour sets, grouped
  // three single floats to a set (red, green, blue) unless the sample mode
  // is non-zero.
  int32_t getMapChannelCount() const;
  // A vector attribute's or separate set's name; a grouped set's
  // "r_A; g_B; b_C; " of its attributes. Empty beyond the count.
  CharString getMapChannelName(int32_t k) const;

  AlembicMeshFile& owner() const { return owner_; }
  const CountedHandle<AlembicVoxelSharedData>& sharedData() const { return shared_; }
  uint32_t flags = 3;
  const AbcObjectEntry* entry = nullptr;
  int32_t objectNumber = -1;
  // The file-wide number of the voxel's first material id (its first face
  // set), the material id of faces nothing else names.
  int32_t materialIdBase = -1;
  // The 1-based ordinal among the file's numbered voxels: the object id of
  // objects that store none.
  int32_t defaultObjectId = -1;
  int32_t previewSetsIndex = -1;
  int32_t velocitySource = 0;
  uint32_t kindWord = 0;
  int32_t sourceVoxelIndex = -1;
  std::vector<int32_t> instances;
  int32_t sampleMode = 0;
  int32_t objectKinds = 15;
  int32_t useVisibility = 1;

 protected:
  // Bounds already computed, by time and span (-0 as +0).
  std::map<std::pair<double, float>, MeshBox> boundsCache_;

 private:
  AlembicMeshFile& owner_;
  CountedHandle<AlembicVoxelSharedData> shared_;
};

// The material ids of an object's face sets: the number a name ends in
// (after the object's full path or short name when it starts with one),
// else `base` + its index. Numbers that look counted from 1 (a leading 0,
// or digits not right after the object's name outside a "Max_MaterialID_"
// name) count from 0 instead unless some number was 0.
std::vector<int32_t> faceSetMaterialIds(const std::vector<CharString>& names, const char* fullPath,
                                        const char* shortName, int32_t base);

// "set:" and the face set's name: the map channel of a face set.
CharString faceSetChannelName(const char* name);

// The voxel of the whole file: its bounds enclose every mesh, hair and
// particle voxel.
class AlembicPreview final : public AlembicVoxel {
 public:
  explicit AlembicPreview(AlembicMeshFile& owner) : AlembicVoxel(owner, nullptr) {}
  uint32_t getKindFlags() const override { return kVoxelPreview; }
  MeshBox getBounds(double time, float span) override;
  // A bounded sample of the visible meshes in world space at `time`
  // (triangles, face information, the objects' preview sets), the file's
  // sets data and its extra text.
  MeshVoxel* build(int32_t index, double time, float step) override;
};

// The primitives at a time of the voxels of a kind that are not
// instances: each once when not hidden and once more per instance that is
// not hidden.
int64_t countPrimitives(const AlembicMeshFile& file, uint32_t kind, double time);

}  // namespace KUtils
