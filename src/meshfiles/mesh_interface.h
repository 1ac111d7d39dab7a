#pragma once
// The mesh file interface: a file has frames, each frame voxels (chunks of
// geometry with a bounding box and kind flags) that are loaded on demand,
// shared by every caller that asks for them and released when they are
// done. MeshInterface is what any voxel source answers and can write out as
// a mesh cache file; MeshFile adds opening, closing, settings and lookups.
// The virtual operations keep the interface's slot order.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/streams/pstream.h"
#include "meshfiles/preview_objects.h"

namespace KUtils {

class InflationBudget;
class MeshSetsData;
class MeshViewObject;
class MeshVoxel;

// Minimum x, y, z, maximum x, y, z.
using MeshBox = std::array<float, 6>;
inline constexpr MeshBox kEmptyMeshBox = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};

// Voxel flags.
inline constexpr uint32_t kVoxelMesh = 0x1;
inline constexpr uint32_t kVoxelPreview = 0x2;
inline constexpr uint32_t kVoxelHair = 0x4;
inline constexpr uint32_t kVoxelParticles = 0x10;
inline constexpr uint32_t kVoxelHasInstances = 0x20000000;
inline constexpr uint32_t kVoxelIsInstance = 0x40000000;
inline constexpr uint32_t kVoxelHidden = 0x80000000;

// The 16-byte value an object resolver gives for an object name.
using MeshObjectRecord = std::array<uint8_t, 16>;

// Turns the object names of a mesh file into the caller's values.
class MeshObjectResolver {
 public:
  virtual ~MeshObjectResolver() = default;
  virtual MeshObjectRecord resolveObject(const char* name) = 0;
};

// Receives the errors of voxel loads that the short operations answer null to,
// and what a voxel's build left out while still giving the voxel.
class MeshErrorSink {
 public:
  virtual ~MeshErrorSink() = default;
  virtual void voxelLoadFailed(const ErrorCode& error) = 0;
  virtual void voxelWarning(const char* /*text*/) {}
};

// One frame of a write: the table entries of its voxels.
struct MeshWriteEntry {
  MeshBox box;
  uint32_t flags;
  uint64_t offset;
};

// The 36 bytes of a voxel table entry: offset, box, flags.
MeshWriteEntry unpackTableEntry(const uint8_t* bytes);

struct MeshWriteContext {
  std::vector<std::vector<MeshWriteEntry>> frames;
  PStream* stream = nullptr;
  uint64_t tableOffsetPosition = 0;
};

class MeshInterface : public PluginBase {
 public:
  virtual int32_t getNumFrames() const { return 1; }
  virtual void setCurrentFrame(float /*time*/) {}
  virtual int32_t getNumVoxels() const = 0;
  virtual MeshBox getVoxelBBox(int32_t /*index*/, int32_t /*ignored*/) const { return kEmptyMeshBox; }
  virtual MeshBox getVoxelBBox(int32_t index) const = 0;
  virtual uint32_t getVoxelFlags(int32_t index) const = 0;
  // Null on failure; the callers of these three hold the voxel until they
  // release it.
  virtual MeshVoxel* getVoxel(int32_t /*index*/, int32_t /*ignored*/, uint64_t* /*footprintOut*/,
                              const MeshViewObject* /*view*/) {
    return nullptr;
  }
  virtual MeshVoxel* getVoxel(int32_t index, uint64_t* footprintOut, const MeshViewObject* /*view*/) {
    return getVoxel(index, footprintOut);
  }
  virtual MeshVoxel* getVoxel(int32_t index, uint64_t* footprintOut) = 0;
  virtual void releaseVoxel(int32_t /*index*/, uint64_t* /*footprintOut*/) {}
  virtual void releaseVoxel(MeshVoxel* voxel, uint64_t* footprintOut) = 0;
  virtual void setKeepReleased(bool /*keep*/) {}

  // The current frame as a complete single-frame mesh cache file. Writers
  // report their first error; a successful write's bytes are the format's.
  virtual ErrorCode writeMeshFile(PStream& stream);
  virtual ErrorCode saveMeshFile(const char* fileName);
  // The union of the boxes of the voxels neither hidden nor preview.
  virtual MeshBox getBBox();
  // Frame-by-frame writing: beginWrite, per frame writeVoxel calls and
  // newFrame before the next frame, endWrite once. An append reads the
  // file's table and writes its blocks and table after it, the table offset
  // last, so that a write that stops half way leaves the old file readable.
  virtual std::unique_ptr<MeshWriteContext> beginWrite(PStream& stream, bool append, ErrorCode& error);
  virtual ErrorCode writeVoxel(MeshVoxel& voxel, const MeshBox& box, uint32_t voxelFlags, MeshWriteContext& context);
  virtual void newFrame(MeshWriteContext& context);
  virtual ErrorCode endWrite(std::unique_ptr<MeshWriteContext> context);

  // 1 for a mesh cache file, 2 for an Alembic file.
  virtual int32_t getMeshFileKind() const { return 0; }
  virtual MeshObjectRecord getObjectRecord(int32_t /*objectKey*/) { return {}; }
  virtual int32_t getMapChannelIndex(const char* /*name*/) const { return -1; }
  virtual int32_t getMapChannelIndex(const char* /*name*/, int32_t /*kind*/) const { return -1; }
};

class MeshFile : public MeshInterface {
 public:
  // Opens the first name of the list through init(path).
  virtual ErrorCode init(const std::vector<CharString>& fileNames);
  virtual ErrorCode init(const char* path) = 0;
  virtual void close() = 0;
  virtual void setSelectionValues(const MeshViewObject* view) = 0;
  virtual void setVisibilityMask(const MeshBitSet& /*mask*/) {}
  virtual void setPreviewTriangleMask(const MeshBitSet& /*mask*/) {}
  virtual void setPreviewHairMask(const MeshBitSet& /*mask*/) {}
  virtual void setVoxelUserData(void* /*data*/) {}
  virtual void setPreviewParticleMask(const MeshBitSet& /*mask*/) {}
  virtual void getPreviewValue(float* /*out*/) {}
  virtual void setObjectResolver(MeshObjectResolver* /*resolver*/) {}
  virtual void setRequestedLevel(const int32_t* /*level*/) {}
  virtual void setLodFactor(const float* /*factor*/) {}
  virtual void setViewFlag(const uint8_t* /*flag*/) {}
  // A value the caller keeps with the file.
  virtual void setTag(const int32_t* /*tag*/) {}
  virtual int32_t* getTag() = 0;
  virtual void setIndexRemap(const std::vector<int32_t>& /*remap*/) {}
  virtual int32_t remapIndex(int32_t index) const { return index; }
  virtual void setErrorSink(MeshErrorSink* /*sink*/) {}
  // What the voxels this file gives may inflate to in all, shared with
  // other readers of the same load; null: each voxel's own bound.
  virtual void setInflationBudget(InflationBudget* /*budget*/) {}
  // A list of 16-byte records the caller keeps with the file.
  virtual int32_t getNumRecords() const = 0;
  virtual MeshObjectRecord getRecord(int32_t index) const = 0;
  virtual void setRecords(const std::vector<MeshObjectRecord>& records) = 0;
  // The sets data an Alembic file answers; a mesh cache file has none here.
  virtual MeshSetsData* getSetsData() { return nullptr; }
  // Primitives of the current frame's voxels whose flags meet `kindMask`,
  // instances counted.
  virtual uint32_t getPrimitiveCount(uint32_t /*kindMask*/) { return 0; }
};

// Tells whether a mesh file carries velocities.
class MeshFileHasVelocitiesChannelInterface : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceId = 0x2023061201;
  uint64_t getInterfaceID() const override { return kInterfaceId; }
  PluginBase* getOwner() const override { return nullptr; }
  const char* getInterfaceName() const override { return "LARGE_CONST(0x2023061201)"; }
  virtual ErrorCode checkHasVelocities(bool& hasVelocities) = 0;
};

// 0 for a mesh cache file (extension "klmesh", none or empty), 1 for
// "abc", -1 for a null name and any other extension (case-sensitive).
int32_t getMeshFileType(const char* fileName);
// An unopened mesh file object of the name's kind, or null.
std::unique_ptr<MeshFile> newDefaultMeshFile(const char* fileName);

}  // namespace KUtils
