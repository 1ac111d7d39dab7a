#pragma once
// The in-memory form of an opened archive: the file's bytes, its time
// samplings and the tree of objects and properties with the places of
// their samples. Built and checked whole when the file opens, so that the
// reader objects over it only index into checked data.
#include <memory>
#include <string>
#include <vector>

#include "Alembic/Abc/Base.h"

namespace Alembic {
namespace AbcCoreOgawa {

using namespace Alembic::AbcCoreAbstract;

// The payload of one data block: its position in the file and its size.
struct DataSpan {
  uint64_t position = 0;
  uint64_t size = 0;
};

struct PropertyData {
  PropertyHeader header;
  uint32_t numSamples = 0;
  uint32_t firstChanged = 0;
  uint32_t lastChanged = 0;
  bool homogeneous = false;
  bool scalarLike = false;
  // Stored samples: scalars one block each (16-byte key, then the value),
  // arrays two (values with key, then dimensions).
  std::vector<DataSpan> samples;
  // The bytes of the file the samples are in.
  const uint8_t* file = nullptr;
  // Sub-properties of a compound, in header order.
  std::vector<std::unique_ptr<PropertyData>> children;

  // The stored sample that sample `index` repeats (the file stores runs of
  // equal samples once).
  size_t storedIndex(index_t index) const;
  bool isConstant() const { return firstChanged == 0; }
  const PropertyData* child(const std::string& name) const;
};

struct ObjectData {
  ObjectHeader header;
  std::unique_ptr<PropertyData> properties;  // a compound, never null
  std::vector<std::unique_ptr<ObjectData>> children;
  const ObjectData* parent = nullptr;
  Digest propertiesHash;
  Digest childrenHash;
  // For an instance, the object it stands for (resolved when the archive
  // opens) and the path it names.
  const ObjectData* instanceSource = nullptr;
  std::string instanceSourcePath;

  const ObjectData* child(const std::string& name) const;
};

struct ArchiveData {
  std::string fileName;
  std::vector<uint8_t> bytes;
  int32_t libraryVersion = 0;
  MetaData metaData;
  std::vector<TimeSamplingPtr> timeSamplings;
  std::vector<index_t> maxSamples;
  std::unique_ptr<ObjectData> top;
  // The archives a layered archive was made of, which hold its bytes.
  std::vector<std::shared_ptr<const ArchiveData>> layers;
};

// Reads and checks a whole Ogawa archive. On failure returns null and sets
// `error`. Never throws for any content of `bytes`.
std::shared_ptr<ArchiveData> readOgawaArchive(std::string fileName, std::vector<uint8_t> bytes, std::string& error);

// Points every instance below `object` at the object its path names; false
// with `error` set when a path does not resolve, leads through too many
// instances or names the instance itself or one of its ancestors.
bool resolveInstances(const ArchiveData& archive, ObjectData& object, std::string& error);

// One archive of several, later layers over earlier ones: objects and
// compounds of the same path merge, a later simple property replaces an
// earlier one of the same name. Null with `error` set when the merged
// instances do not resolve.
std::shared_ptr<ArchiveData> layerArchives(const std::vector<std::shared_ptr<const ArchiveData>>& layers,
                                           std::string& error);

}  // namespace AbcCoreOgawa
}  // namespace Alembic
