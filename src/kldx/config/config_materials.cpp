/*
 * Writes material assignments as integer indices beside a table that says where each index came
 * from, and on loading turns those indices back into pointers to the scene's materials. A load
 * fills MaterialIndexMap first, once the imports carry their source-scene ids, because the
 * assignment readers resolve each index through that map. Both readers share one routine per
 * element and differ in where their array comes from and when they empty the table. The map and
 * the records hold plain pointers and own nothing, so the materials must outlive them.
 */
#include "kldx/config/config_materials.h"

#include <algorithm>

#include "kldx/config/config_member_reader.h"
#include "kldx/render_log.h"

namespace kldx {

namespace {

// Files up to this version have no "material_names": their indices are the
// scene's own material ids.
constexpr int kLastUnnamedMaterialVersion = 2;
// The scene index that stands for the main scene. Imports enter the lookup only with an index of 0
// or more, so -1 never collides with one.
constexpr int32_t kMainSceneSource = -1;

int32_t materialIndexOf(const Material* material, const SceneMaterialCatalog& catalog) {
  return material ? catalog.entry(*material).index : -1;
}

}  // namespace

void addMaterialAssignments(rapidjson::Value& object, const char* name,
                            std::span<const MaterialAssignmentRecord> assignments,
                            const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                            JsonAllocator& allocator) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const MaterialAssignmentRecord& record : assignments) {
    rapidjson::Value element(rapidjson::kObjectType);
    addObjectRef(element, record.objectId, objects, allocator);
    if (record.assigned) addJsonInt(element, "mtl_index", materialIndexOf(record.assigned, catalog), allocator);
    // The direct material is written only when it differs from the assigned one: with both at
    // index 7 the element holds just "mtl_index" 7, while direct 4 and assigned 7 give both
    // members.
    if (record.direct && record.direct != record.assigned) {
      addJsonInt(element, "mtl_index_direct", materialIndexOf(record.direct, catalog), allocator);
    }
    array.PushBack(element, allocator);
  }
  object.AddMember(rapidjson::Value(name, allocator), array, allocator);
}

void addMaterialSections(rapidjson::Value& changes, std::span<const Material* const> materialSet,
                         std::span<const MaterialAssignmentRecord> assignments,
                         const std::unordered_map<int32_t, int32_t>& importPositions,
                         const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                         JsonAllocator& allocator) {
  if (!materialSet.empty()) {
    std::vector<SceneMaterialCatalog::Entry> entries;
    for (const Material* material : materialSet) {
      if (material) entries.push_back(catalog.entry(*material));
    }
    // Stable, so two entries of one index keep the set's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    rapidjson::Value array(rapidjson::kArrayType);
    for (const SceneMaterialCatalog::Entry& entry : entries) {
      rapidjson::Value element(rapidjson::kObjectType);
      addJsonInt(element, "mtl_index", entry.index, allocator);
      // The first source that fits wins: an import, then the main scene, then a file path. With
      // `importPositions` holding 12 -> 0, a material from source scene 12 gets "scene_idx" 0 and
      // no path.
      if (const auto position = importPositions.find(entry.sourceSceneId); position != importPositions.end()) {
        addJsonInt(element, "scene_idx", position->second, allocator);
      } else if (catalog.isMainSceneAsset(entry.sourceSceneId)) {
        addJsonInt(element, "scene_idx", kMainSceneSource, allocator);
      } else if (const KUtils::CharString path = catalog.assetFilePath(entry.sourceSceneId); path.length() > 0) {
        addJsonString(element, "scene_filepath", path, allocator);
      } else {
        // Skips the element before it is pushed, so no index without a source reaches the file.
        // The array is still added below, even if it ends up empty.
        continue;
      }
      addJsonString(element, "name", entry.name, allocator);
      addJsonString(element, "internal_name", entry.internalName, allocator);
      array.PushBack(element, allocator);
    }
    changes.AddMember("material_names", array, allocator);
  }
  if (!assignments.empty()) addMaterialAssignments(changes, "materials", assignments, catalog, objects, allocator);
}

void MaterialIndexMap::load(const rapidjson::Value& doc, int32_t mainSceneId,
                            std::span<const SceneImportRecord> imports, const SceneMaterialCatalog& catalog) {
  if (!jsonGetMember(doc, "changes")) return;
  m_materials.clear();
  std::unordered_map<int32_t, int32_t> sources;  // file scene index -> source-scene id
  for (const SceneImportRecord& record : imports) {
    // An import without a source-scene id gets no entry, so the materials that name it end in the
    // warning below. Of two records with the same file index the later one counts.
    if (record.fileSceneIndex >= 0 && record.sourceSceneId != -1) {
      sources[record.fileSceneIndex] = record.sourceSceneId;
    }
  }
  if (mainSceneId != -1) sources[kMainSceneSource] = mainSceneId;

  forEachChangeRecord(doc, "material_names", [&](const rapidjson::Value& element, const std::string& path) {
    const MemberReader reader(element, path);
    int32_t fileIndex = 0;
    if (!reader.get("mtl_index", fileIndex, jsonGetInt)) return;
    int32_t source = -1;
    // A "scene_idx" that is present decides alone: if it is no integer or names an unknown scene,
    // the source stays -1 and "scene_filepath" is not tried.
    if (int32_t sceneIndex = 0; jsonGetMember(element, "scene_idx")) {
      if (reader.get("scene_idx", sceneIndex, jsonGetInt)) {
        const auto found = sources.find(sceneIndex);
        source = found != sources.end() ? found->second : -1;
      }
    } else if (KUtils::CharString filePath; reader.get("scene_filepath", filePath, jsonGetString)) {
      source = catalog.findLoadedAsset(filePath);
    }
    KUtils::CharString name;
    KUtils::CharString internalName;
    reader.get("name", name, jsonGetString);
    reader.get("internal_name", internalName, jsonGetString);
    if (source == -1) {
      logWarning("Could not find source scene for material '%s' !", name.length() > 0 ? name.ptr() : "");
      return;
    }
    // The lookup is by name because ids may differ between the saved and the present scene; the
    // internal name is the second try. If import 0 became source scene 31, an element with
    // "mtl_index" 5 and "scene_idx" 0 searches scene 31 and stores the material under 5. A later
    // element with the same index replaces it.
    Material* material = catalog.findMaterialByName(source, name);
    if (!material) material = catalog.findMaterialByName(source, internalName);
    if (material) {
      m_materials[fileIndex] = material;
    } else {
      logWarning("Could not find material '%s' !", name.length() > 0 ? name.ptr() : "");
    }
  });
}

Material* MaterialIndexMap::resolve(const rapidjson::Value& record, const char* key, int version,
                                    const SceneMaterialCatalog& catalog, const std::string& path) const {
  int32_t index = -1;
  // A negative index means no material and must stop here, before the lookup by id below.
  if (!MemberReader(record, path).get(key, index, jsonGetInt) || index < 0) return nullptr;
  if (const auto found = m_materials.find(index); found != m_materials.end()) return found->second;
  // The map is asked first whatever the version. When index 9 is not in it, a version 2 file gets
  // the scene's material with id 9, but a version 3 file gets null, since there 9 has a meaning
  // only through the file's own table.
  return version <= kLastUnnamedMaterialVersion ? catalog.findMaterialById(index) : nullptr;
}

namespace {

void appendMaterialAssignment(const rapidjson::Value& element, const std::string& path,
                              std::vector<MaterialAssignmentRecord>& table, const MaterialIndexMap& materials,
                              int version, const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                              ObjectRefFinder& finder) {
  const std::optional<int32_t> id = finder.find(element, objects, path);
  if (!id) return;
  // The initialisers follow the field order of the record: object id, direct, assigned. Swapping
  // the last two would compile and silently exchange the roles.
  MaterialAssignmentRecord record{*id, materials.resolve(element, "mtl_index_direct", version, catalog, path),
                                  materials.resolve(element, "mtl_index", version, catalog, path)};
  if (record.direct || record.assigned) table.push_back(record);
}

}  // namespace

void loadMaterialAssignmentSection(const rapidjson::Value& doc, std::vector<MaterialAssignmentRecord>& table,
                                   const MaterialIndexMap& materials, int version, const SceneMaterialCatalog& catalog,
                                   const SceneObjectDirectory& objects, ObjectRefFinder& finder) {
  // Without "changes" the caller's table keeps its records; it is emptied only when the document
  // has something to say about changes.
  if (!jsonGetMember(doc, "changes")) return;
  table.clear();
  forEachChangeRecord(doc, "materials", [&](const rapidjson::Value& element, const std::string& path) {
    appendMaterialAssignment(element, path, table, materials, version, catalog, objects, finder);
  });
}

void readMaterialAssignments(const rapidjson::Value& array, const std::string& path,
                             std::vector<MaterialAssignmentRecord>& table, const MaterialIndexMap& materials,
                             int version, const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                             ObjectRefFinder& finder) {
  // Emptied before the kind check, so a value that is no array still clears what the table held.
  table.clear();
  if (!array.IsArray()) return;
  forEachObjectElement(array, path, [&](const rapidjson::Value& element, const std::string& elementPath) {
    appendMaterialAssignment(element, elementPath, table, materials, version, catalog, objects, finder);
  });
}

}  // namespace kldx
