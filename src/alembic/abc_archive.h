#pragma once
// An opened Alembic archive shared by the mesh files that read it, and the
// tables of the objects that matter: names, kinds and transform chains.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <Alembic/Abc/All.h>
#include <Alembic/AbcGeom/All.h>

#include "alembic/counted_handle.h"
#include "kutils/strings/charstring.h"

namespace KUtils {

// Object kinds by schema title.
enum AbcObjectKind : int32_t {
  kAbcOther = 0,
  kAbcTransform = 1,
  kAbcPolyMesh = 2,
  kAbcSubD = 3,
  kAbcCurves = 4,
  kAbcPoints = 5,
};
int32_t objectKind(const Alembic::Abc::MetaData& metaData);

struct AbcObjectEntry {
  int32_t kind = kAbcOther;
  // Geometry kinds only: the object, its short name and its full path.
  Alembic::Abc::IObject object;
  CharString name;
  CharString fullName;
  // A transform's own index in the transform array; a geometry's parent's.
  int32_t transformIndex = -1;
  // The visibility record that governs the object, -1 for none.
  int32_t visibilityIndex = -1;
  // The entry and the entries below it, which follow it in the table.
  int32_t subtreeSize = 1;
};

struct AbcTransformObject {
  Alembic::AbcGeom::IXformSchema schema;
  int32_t parentIndex = -1;
};

// A visibility property kept open, and the record governing its object's
// parent (the chain an inherited visibility follows).
struct AbcVisibilityRecord {
  Alembic::Abc::ICharProperty property;
  int32_t parentIndex = -1;
};

class AbcObjectTables {
 public:
  // Adds `object` below the entry `parentEntry` (-1 for the root); the new
  // entry's index, or -1 when nothing was added (a path already present,
  // or an object neither the root, a geometry nor a transform with
  // children).
  int32_t addObject(const Alembic::Abc::IObject& object, int32_t parentEntry);
  // The entry of a normalised full path, or null.
  const AbcObjectEntry* find(const std::string& path) const;

  std::vector<AbcVisibilityRecord> visibility;
  std::vector<AbcTransformObject> transforms;
  std::vector<AbcObjectEntry> entries;

 private:
  std::unordered_map<std::string, int32_t> names_;
};

// A full path with slashes, a leading slash, no runs of separators and no
// trailing one.
std::string normalizeObjectPath(const std::string& path);

struct AbcArchiveRecord {
  virtual ~AbcArchiveRecord() = default;
  const AbcObjectEntry* findEntry(const std::string& name) const { return tables.find(name); }

  Alembic::Abc::IArchive archive;
  // 0 HDF5, 1 Ogawa, 2 layered, 3 unknown.
  int32_t coreType = 3;
  // The reader's message when the archive did not open.
  CharString error;
  AbcObjectTables tables;
  // Walks the archive into the tables once, whichever mesh file sharing
  // the record asks first.
  void walkOnce();

 private:
  std::once_flag walked_;
};

// Opens the listed files as one archive, layered when several exist;
// `coreType` receives the core type found. Null (core type 3) when none of
// the names is an existing file; the record holds an invalid archive when
// they did not open.
CountedHandle<AbcArchiveRecord> openArchive(const std::vector<CharString>& fileNames, int32_t& coreType);

// Walks `object` and its descendants depth first into the record's tables,
// children of an object that was not added going below the previous
// parent, and keeps each object's visibility property. The number of
// objects added; the walk stops at a cap on the objects it visits.
int32_t walkObjects(AbcArchiveRecord& record, const Alembic::Abc::IObject& object, int32_t parentEntry,
                    int32_t parentVisibility);

// True when the object's visibility, or the first one up its chain that is
// not deferred, says hidden at `time`.
bool isHiddenAt(const AbcArchiveRecord& record, const AbcObjectEntry& entry, double time);

}  // namespace KUtils
