// Opening archives, the archive walk and the object tables.
#include "alembic/abc_archive.h"

#include <Alembic/AbcCoreFactory/All.h>

#include "kutils/files/file_utils.h"

namespace KUtils {
namespace {

// Objects visited by one walk before it stops: instances can make a small
// file name very many objects.
constexpr int64_t kMaxWalkedObjects = int64_t(1) << 20;

// Opens a list of files as one Alembic archive and flattens its object tree into the record's
// entry, transform and visibility tables. The walk runs depth first and links rows by index: an
// entry to its transform and visibility rows, and those to the rows above them. Path lookups and
// the hidden test read these tables, so a walk has to fill them first.
int32_t walk(AbcArchiveRecord& record, const Alembic::Abc::IObject& object, int32_t parentEntry,
             int32_t parentVisibility, int64_t& visited) {
  // The count is shared by the whole recursion, so past the cap each remaining call returns at
  // once, and objects already added stay in the tables.
  if (!object.valid() || ++visited > kMaxWalkedObjects) return 0;
  int32_t visibility = parentVisibility;
  const Alembic::Abc::ICharProperty property = Alembic::AbcGeom::GetVisibilityProperty(object);
  if (property.valid() && property.getNumSamples() > 0) {
    // Recorded before the object is added, and even when it is not, so that a skipped object's own
    // visibility still governs its descendants.
    record.tables.visibility.push_back({property, parentVisibility});
    visibility = static_cast<int32_t>(record.tables.visibility.size()) - 1;
  }
  const int32_t entry = record.tables.addObject(object, parentEntry);
  int32_t added = 0;
  if (entry >= 0) {
    record.tables.entries[static_cast<size_t>(entry)].visibilityIndex = visibility;
    ++added;
  }
  for (size_t i = 0; i < object.getNumChildren(); ++i)
    added += walk(record, object.getChild(i), entry >= 0 ? entry : parentEntry, visibility, visited);
  // Set after the children return, as the count includes them: a root over one transform holding
  // one mesh gets 3, the transform 2 and the mesh 1. The entry is reached by index again because
  // the recursion can grow the vector and move its elements.
  if (entry >= 0) record.tables.entries[static_cast<size_t>(entry)].subtreeSize = added;
  return added;
}

}  // namespace

int32_t objectKind(const Alembic::Abc::MetaData& metaData) {
  const std::string schema = metaData.get("schema");
  if (schema == "AbcGeom_Xform_v3") return kAbcTransform;
  if (schema == "AbcGeom_PolyMesh_v1") return kAbcPolyMesh;
  if (schema == "AbcGeom_SubD_v1") return kAbcSubD;
  if (schema == "AbcGeom_Curve_v2") return kAbcCurves;
  if (schema == "AbcGeom_Points_v1") return kAbcPoints;
  return kAbcOther;
}

// `a\b//c/` becomes `/a/b/c`, and an empty path becomes `/`. The table keys are built here, so a
// path to look up must have the same form.
std::string normalizeObjectPath(const std::string& path) {
  std::string normal;
  normal.reserve(path.size() + 1);
  for (const char c : path) {
    const char slash = c == '\\' ? '/' : c;
    // Runs of separators collapse, after the first character.
    if (slash == '/' && normal.size() > 1 && normal.back() == '/') continue;
    normal.push_back(slash);
  }
  if (normal.empty() || normal.front() != '/') normal.insert(normal.begin(), '/');
  if (normal.size() >= 2 && normal.back() == '/') normal.pop_back();
  return normal;
}

int32_t AbcObjectTables::addObject(const Alembic::Abc::IObject& object, int32_t parentEntry) {
  const std::string path = normalizeObjectPath(object.getFullName());
  if (names_.contains(path)) return -1;
  const int32_t kind = objectKind(object.getMetaData());
  const bool geometry = kind >= kAbcPolyMesh && kind <= kAbcPoints;
  const bool transform = kind == kAbcTransform && object.getNumChildren() > 0;
  // With a negative parent any kind is accepted, which lets the archive's top object become entry
  // 0 without being a geometry or a transform.
  if (parentEntry >= 0 && !geometry && !transform) return -1;
  const int32_t parentTransform =
      parentEntry >= 0 && parentEntry < static_cast<int32_t>(entries.size())
          ? entries[static_cast<size_t>(parentEntry)].transformIndex
          : -1;
  AbcObjectEntry entry;
  entry.kind = kind;
  if (geometry) {
    entry.object = object;
    entry.name = CharString(object.getName().c_str());
    entry.fullName = CharString(object.getFullName().c_str());
    entry.transformIndex = parentTransform;
  } else if (transform) {
    // Taken before the push, so it is the new transform's own index.
    entry.transformIndex = static_cast<int32_t>(transforms.size());
    transforms.push_back({Alembic::AbcGeom::IXform(object).getSchema(), parentTransform});
  }
  const auto index = static_cast<int32_t>(entries.size());
  entries.push_back(std::move(entry));
  names_.emplace(path, index);
  return index;
}

// The path is looked up as given. The pointer leads into the entry vector, so adding another
// object can invalidate it.
const AbcObjectEntry* AbcObjectTables::find(const std::string& path) const {
  const auto found = names_.find(path);
  return found == names_.end() ? nullptr : &entries[static_cast<size_t>(found->second)];
}

CountedHandle<AbcArchiveRecord> openArchive(const std::vector<CharString>& fileNames, int32_t& coreType) {
  CountedHandle<AbcArchiveRecord> record(new AbcArchiveRecord);
  // The factory takes the layers last first; names of no existing file
  // are skipped.
  std::vector<std::string> names;
  for (auto name = fileNames.rbegin(); name != fileNames.rend(); ++name)
    if (name->ptr() && *name->ptr() && pathExists(name->ptr())) names.emplace_back(name->ptr());
  if (names.empty()) {
    coreType = 3;
    return {};
  }
  Alembic::AbcCoreFactory::IFactory factory;
  // With this policy a failed open leaves an invalid archive and a logged message instead of
  // throwing, which the validity check below depends on.
  factory.setPolicy(Alembic::Abc::ErrorHandler::kQuietNoopPolicy);
  Alembic::AbcCoreFactory::IFactory::CoreType found = Alembic::AbcCoreFactory::IFactory::kUnknown;
  record->archive = factory.getArchive(names, found);
  record->coreType = found;
  coreType = found;
  if (!record->archive.valid()) record->error = CharString(record->archive.getErrorHandler().getErrorLog().c_str());
  return record;
}

int32_t walkObjects(AbcArchiveRecord& record, const Alembic::Abc::IObject& object, int32_t parentEntry,
                    int32_t parentVisibility) {
  int64_t visited = 0;
  return walk(record, object, parentEntry, parentVisibility, visited);
}

// Concurrent callers wait until the first has filled the tables. An archive that did not open also
// uses up the one call and leaves them empty.
void AbcArchiveRecord::walkOnce() {
  std::call_once(walked_, [this] {
    if (archive.valid()) walkObjects(*this, archive.getTop(), -1, -1);
  });
}

bool isHiddenAt(const AbcArchiveRecord& record, const AbcObjectEntry& entry, double time) {
  const auto& records = record.tables.visibility;
  // Rows made by one walk point to earlier rows, so the index falls until the chain ends. A mesh
  // with -1 under a transform with 0 is hidden; a chain of only negative values counts as visible.
  for (int32_t at = entry.visibilityIndex; at >= 0 && at < static_cast<int32_t>(records.size());
       at = records[static_cast<size_t>(at)].parentIndex) {
    const auto& property = records[static_cast<size_t>(at)].property;
    const int8_t value = property.getValue(Alembic::Abc::ISampleSelector(time, Alembic::Abc::ISampleSelector::kNearIndex));
    if (value >= 0) return value == 0;
  }
  return false;
}

}  // namespace KUtils
