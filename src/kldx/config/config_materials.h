#pragma once
// Material assignments in a configuration. A material is written as its
// index at saving time ("mtl_index"); "material_names" says for each index
// which material it was (its source scene, name and internal name), so a
// load maps the file's indices to the materials of the scene as it is now.

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kldx/config/config_changes.h"
#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"
#include "kutils/strings/charstring.h"

namespace kldx {

class Material;

// What the material sections ask of the scene's materials and loaded assets.
class SceneMaterialCatalog {
 public:
  struct Entry {
    int32_t index = -1;          // the material's id in the material manager
    int32_t sourceSceneId = -1;  // the loaded scene asset it came from
    KUtils::CharString name;
    KUtils::CharString internalName;  // in its source scene
  };

  virtual Entry entry(const Material& material) const = 0;
  // The asset is the main scene.
  virtual bool isMainSceneAsset(int32_t assetId) const = 0;
  // The file path of a loaded scene asset; empty for none or no such asset.
  virtual KUtils::CharString assetFilePath(int32_t assetId) const = 0;
  // The loaded scene asset of a path as the file wrote it, resolved the way
  // the main scene resolves its paths; -1 when none is loaded.
  virtual int32_t findLoadedAsset(const KUtils::CharString& path) const = 0;
  virtual Material* findMaterialByName(int32_t sourceSceneId, const KUtils::CharString& name) const = 0;
  virtual Material* findMaterialById(int32_t id) const = 0;

 protected:
  ~SceneMaterialCatalog() = default;
};

// One user-changed material assignment; either material may be null.
struct MaterialAssignmentRecord {
  int32_t objectId = -1;
  Material* direct = nullptr;    // on the object itself
  Material* assigned = nullptr;  // for the object and all below it
  friend bool operator==(const MaterialAssignmentRecord&, const MaterialAssignmentRecord&) = default;
};

// Adds "material_names" for the material set (when not empty), in index
// order, naming each source by its import position (`importPositions`:
// source-scene id -> position), as the main scene, or by its file path; a
// material with no such source is left out. Then "materials" when there are
// assignments.
void addMaterialSections(rapidjson::Value& changes, std::span<const Material* const> materialSet,
                         std::span<const MaterialAssignmentRecord> assignments,
                         const std::unordered_map<int32_t, int32_t>& importPositions,
                         const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                         JsonAllocator& allocator);
// One assignment array under `name` (also for the scene states' tables).
void addMaterialAssignments(rapidjson::Value& object, const char* name,
                            std::span<const MaterialAssignmentRecord> assignments,
                            const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                            JsonAllocator& allocator);

// The file's material indices resolved to the scene's materials; it lives
// as long as the loader.
class MaterialIndexMap {
 public:
  // Rebuilds the map from "changes"."material_names" when the document has
  // "changes"; imports name their sources by their file scene index once
  // the application has replayed them. `mainSceneId` -1 when there is none.
  void load(const rapidjson::Value& doc, int32_t mainSceneId, std::span<const SceneImportRecord> imports,
            const SceneMaterialCatalog& catalog);
  // The material of the integer member `key`: through the map, or for files
  // of version 2 and older (which have no names) the material of that id.
  Material* resolve(const rapidjson::Value& record, const char* key, int version,
                    const SceneMaterialCatalog& catalog, const std::string& path) const;

 private:
  std::unordered_map<int32_t, Material*> m_materials;
};

// Fills the table from "changes"."materials" (emptied first when the
// document has "changes"); records whose object is not found, or whose two
// materials resolve to nothing, are dropped.
void loadMaterialAssignmentSection(const rapidjson::Value& doc, std::vector<MaterialAssignmentRecord>& table,
                                   const MaterialIndexMap& materials, int version, const SceneMaterialCatalog& catalog,
                                   const SceneObjectDirectory& objects, ObjectRefFinder& finder);
// The same for a given assignment array: the table is emptied, and stays
// empty when `array` is no array.
void readMaterialAssignments(const rapidjson::Value& array, const std::string& path,
                             std::vector<MaterialAssignmentRecord>& table, const MaterialIndexMap& materials,
                             int version, const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects,
                             ObjectRefFinder& finder);

}  // namespace kldx
