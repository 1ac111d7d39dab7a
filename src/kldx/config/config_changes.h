#pragma once
// The scene changes a configuration keeps for the application to replay:
// appended imports ("changes"."imports"), moved objects and pivots
// ("transforms", "pivots"), shown or hidden objects ("visibility") and
// deleted objects ("deleted"). Each record names its object by reference.

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kldx/config/config_object_refs.h"
#include "kldx/config/json_helpers.h"
#include "kutils/strings/charstring.h"
#include "kutils/maths/vector.h"

namespace kldx {

// One scene file or asset-library package appended to the main scene.
struct SceneImportRecord {
  KUtils::CharString fileName;  // or the package reference "id:number"
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
  int32_t rootNode = -1;  // the import's root object
  bool ambrel = false;    // from the asset library
  bool ambrelTriplanar = false;
  bool loopAnimation = false;
  int32_t partsFlags = 0;  // the application's, kept unchanged
  int32_t sourceSceneId = -1;
  int32_t fileSceneIndex = -1;  // "scene_idx" as read
  KUtils::CharString rootName;  // "root" as read
};

struct ModifiedTransform {
  int32_t objectId = -1;
  KUtils::Transform transform{KUtils::Matrix::identity(), {}};
};

struct ModifiedPivot {
  int32_t objectId = -1;
  KUtils::Vector pivot{};
};

struct ModifiedVisibility {
  int32_t objectId = -1;
  bool visible = true;
};

struct DeletedObjectRecord {
  int32_t objectId = -1;
  KUtils::CharString fullName;  // when it was deleted; the writer's only
};

// Each object element of `array` with its path ("changes.imports[2]");
// elements of another kind are reported and skipped.
void forEachObjectElement(const rapidjson::Value& array, const std::string& path,
                          const std::function<void(const rapidjson::Value&, const std::string&)>& visit);
// The same for the array "changes"."<name>", when the document has one.
void forEachChangeRecord(const rapidjson::Value& doc, const char* name,
                         const std::function<void(const rapidjson::Value&, const std::string&)>& visit);

// Writers, each adding its member to "changes" when its list is not empty
// ("deleted" then also when every record is skipped).
// Also records each source scene's first import position (source-scene id
// -> position), by which materials name their scene.
void addImportChanges(rapidjson::Value& changes, std::span<const SceneImportRecord> imports,
                      const SceneObjectDirectory& objects, std::unordered_map<int32_t, int32_t>& importPositions,
                      JsonAllocator& allocator);
void addTransformChanges(rapidjson::Value& changes, std::span<const ModifiedTransform> transforms,
                         std::span<const ModifiedPivot> pivots, const SceneObjectDirectory& objects,
                         JsonAllocator& allocator);
void addVisibilityChanges(rapidjson::Value& changes, std::span<const ModifiedVisibility> visibility,
                          const SceneObjectDirectory& objects, JsonAllocator& allocator);
// A record whose full name the scene holds again is not written.
void addDeletedChanges(rapidjson::Value& changes, std::span<const DeletedObjectRecord> deleted,
                       const SceneObjectDirectory& objects, JsonAllocator& allocator);

// Readers of the document's "changes", appending to the lists.
void loadImportChanges(const rapidjson::Value& doc, std::vector<SceneImportRecord>& imports);
void loadTransformChanges(const rapidjson::Value& doc, std::vector<ModifiedTransform>& transforms,
                          std::vector<ModifiedPivot>& pivots, const SceneObjectDirectory& objects,
                          ObjectRefFinder& finder);
void loadVisibilityChanges(const rapidjson::Value& doc, std::vector<ModifiedVisibility>& visibility,
                           const SceneObjectDirectory& objects, ObjectRefFinder& finder);
void loadDeletedChanges(const rapidjson::Value& doc, std::vector<DeletedObjectRecord>& deleted,
                        const SceneObjectDirectory& objects, ObjectRefFinder& finder);

}  // namespace kldx
