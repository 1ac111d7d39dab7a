/*
 * Writes and reads the "changes" records for imports, transforms, pivots, visibility and deleted
 * objects. Each writer turns a list of records into a JSON array and hands it to addChangeArray,
 * which attaches it under its name. The loaders go the other way through forEachChangeRecord,
 * which finds the named array and passes its object elements, with their paths, to a callback that
 * fills one record. Apart from imports, a loaded record is kept only when its object reference
 * resolves in the scene and its value, if the kind has one, can be read.
 */
#include "kldx/config/config_changes.h"

#include <functional>

#include "kldx/config/config_member_reader.h"
#include "kldx/config/scene_config_paths.h"
#include "kldx/render_log.h"

namespace kldx {

// Calls visit synchronously in array order, so callbacks may capture locals by reference. The path
// keeps the element's index in the file: when element 1 is a string, elements 0 and 2 are visited
// as "[0]" and "[2]", and the warning names "[1]".
void forEachObjectElement(const rapidjson::Value& array, const std::string& path,
                          const std::function<void(const rapidjson::Value&, const std::string&)>& visit) {
  for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
    const std::string elementPath = path + "[" + std::to_string(i) + "]";
    if (array[i].IsObject()) {
      visit(array[i], elementPath);
    } else {
      logWarning("Configuration member %s has an unexpected type; skipped", elementPath.c_str());
    }
  }
}

// The name serves both as the key to look up and as part of the reported path, so "pivots" gives
// "changes.pivots[0]" for its first element. Without "changes" or the named array, visit is never
// called and the caller's list stays as it was.
void forEachChangeRecord(const rapidjson::Value& doc, const char* name,
                         const std::function<void(const rapidjson::Value&, const std::string&)>& visit) {
  const rapidjson::Value* changes = MemberReader(doc, "").object("changes");
  if (!changes) return;
  const MemberReader reader(*changes, "changes");
  if (const rapidjson::Value* records = reader.array(name)) forEachObjectElement(*records, reader.childPath(name), visit);
}

namespace {

// StringRef stores the pointer without copying the text, so name must outlive the document; the
// callers here pass string literals. AddMember moves the array into changes and leaves the
// caller's value null, so nothing may be added to it afterwards.
void addChangeArray(rapidjson::Value& changes, const char* name, rapidjson::Value& array, JsonAllocator& allocator) {
  changes.AddMember(rapidjson::StringRef(name), array, allocator);
}

}  // namespace

// The position in the list is the import's identity in the file. Imports with source scene ids 7,
// 9 and 7 are written with "scene_idx" 0, 1 and 2, while importPositions receives 7 -> 0 and 9 ->
// 1. The fileSceneIndex and rootName of a loaded record are not written back; the index and the
// root's present name replace them.
void addImportChanges(rapidjson::Value& changes, std::span<const SceneImportRecord> imports,
                      const SceneObjectDirectory& objects, std::unordered_map<int32_t, int32_t>& importPositions,
                      JsonAllocator& allocator) {
  if (imports.empty()) return;
  rapidjson::Value array(rapidjson::kArrayType);
  for (size_t i = 0; i < imports.size(); ++i) {
    const SceneImportRecord& record = imports[i];
    rapidjson::Value object(rapidjson::kObjectType);
    addJsonInt(object, "scene_idx", static_cast<int32_t>(i), allocator);
    addJsonString(object, "filename", record.fileName, allocator);
    addJsonString(object, "root", objects.name(record.rootNode), allocator);
    addJsonTransform(object, "transform", record.transform, allocator);
    addJsonBool(object, "ambrel", record.ambrel, allocator);
    // The triplanar setting is written for asset-library imports alone.
    if (record.ambrel) addJsonBool(object, "ambrel_triplanar", record.ambrelTriplanar, allocator);
    addJsonBool(object, "loop_animation", record.loopAnimation, allocator);
    addJsonInt(object, "parts_flags", record.partsFlags, allocator);
    // PushBack moves the object into the array, which is why each pass builds a new one.
    array.PushBack(object, allocator);
    // try_emplace leaves an existing entry alone, so a scene imported twice stays under its first
    // position, and so does an entry the caller put in beforehand.
    importPositions.try_emplace(record.sourceSceneId, static_cast<int32_t>(i));
  }
  addChangeArray(changes, "imports", array, allocator);
}

// The two lists are written independently: an object both moved and given a new pivot appears once
// in each array, with its own reference in both.
void addTransformChanges(rapidjson::Value& changes, std::span<const ModifiedTransform> transforms,
                         std::span<const ModifiedPivot> pivots, const SceneObjectDirectory& objects,
                         JsonAllocator& allocator) {
  if (!transforms.empty()) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (const ModifiedTransform& record : transforms) {
      rapidjson::Value object(rapidjson::kObjectType);
      addObjectRef(object, record.objectId, objects, allocator);
      addJsonTransform(object, "transform", record.transform, allocator);
      array.PushBack(object, allocator);
    }
    addChangeArray(changes, "transforms", array, allocator);
  }
  if (!pivots.empty()) {
    rapidjson::Value array(rapidjson::kArrayType);
    for (const ModifiedPivot& record : pivots) {
      rapidjson::Value object(rapidjson::kObjectType);
      addObjectRef(object, record.objectId, objects, allocator);
      // The pivot is an array of the vector's components, the form that jsonGetPoint takes on
      // loading.
      rapidjson::Value pivot(rapidjson::kArrayType);
      appendJsonVector(pivot, record.pivot, allocator);
      object.AddMember("pivot", pivot, allocator);
      array.PushBack(object, allocator);
    }
    addChangeArray(changes, "pivots", array, allocator);
  }
}

// The flag is written for shown objects as well as hidden ones, so a record can also turn an
// object back on when it is replayed.
void addVisibilityChanges(rapidjson::Value& changes, std::span<const ModifiedVisibility> visibility,
                          const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  if (visibility.empty()) return;
  rapidjson::Value array(rapidjson::kArrayType);
  for (const ModifiedVisibility& record : visibility) {
    rapidjson::Value object(rapidjson::kObjectType);
    addObjectRef(object, record.objectId, objects, allocator);
    addJsonBool(object, "visible", record.visible, allocator);
    array.PushBack(object, allocator);
  }
  addChangeArray(changes, "visibility", array, allocator);
}

// A deleted record carries the object reference and no value; being in the list is the whole
// message. The full name is used here for the check and is not written as a member of its own.
void addDeletedChanges(rapidjson::Value& changes, std::span<const DeletedObjectRecord> deleted,
                       const SceneObjectDirectory& objects, JsonAllocator& allocator) {
  if (deleted.empty()) return;
  rapidjson::Value array(rapidjson::kArrayType);
  for (const DeletedObjectRecord& record : deleted) {
    // An object of that name is back in the scene: nothing to delete.
    if (objects.findByFullName(record.fullName)) continue;
    rapidjson::Value object(rapidjson::kObjectType);
    addObjectRef(object, record.objectId, objects, allocator);
    array.PushBack(object, allocator);
  }
  addChangeArray(changes, "deleted", array, allocator);
}

// No object lookup happens here, because the imports have yet to be appended; the root is kept by
// name instead. The records leave with rootNode and sourceSceneId still at -1.
void loadImportChanges(const rapidjson::Value& doc, std::vector<SceneImportRecord>& imports) {
  forEachChangeRecord(doc, "imports", [&](const rapidjson::Value& element, const std::string& path) {
    const MemberReader reader(element, path);
    SceneImportRecord record;
    // Without a file name there is nothing to import, so the element is dropped and later ones
    // move up in the list. If the second of three elements is dropped, the list has positions 0
    // and 1, but fileSceneIndex still holds the file's 0 and 2.
    if (!reader.get("filename", record.fileName, jsonGetString) || record.fileName.length() == 0) return;
    reader.get("scene_idx", record.fileSceneIndex, jsonGetInt);
    reader.get("root", record.rootName, jsonGetString);
    reader.get("transform", record.transform, jsonGetTransform);
    reader.get("ambrel", record.ambrel, jsonGetBool);
    reader.get("ambrel_triplanar", record.ambrelTriplanar, jsonGetBool);
    // This fallback depends on the file name, so "filename" has to be read first.
    if (!reader.get("loop_animation", record.loopAnimation, jsonGetBool)) {
      record.loopAnimation = isMeshCacheFile(record.fileName.ptr());
    }
    reader.get("parts_flags", record.partsFlags, jsonGetInt);
    imports.push_back(record);
  });
}

// Transforms and pivots are resolved through the same finder but land in separate lists, so a bad
// pivot does not cost the object its transform.
void loadTransformChanges(const rapidjson::Value& doc, std::vector<ModifiedTransform>& transforms,
                          std::vector<ModifiedPivot>& pivots, const SceneObjectDirectory& objects,
                          ObjectRefFinder& finder) {
  forEachChangeRecord(doc, "transforms", [&](const rapidjson::Value& element, const std::string& path) {
    const std::optional<int32_t> id = finder.find(element, objects, path);
    ModifiedTransform record;
    // The value is read before id is tested, so the reader examines the member even when the
    // object was not found.
    if (MemberReader(element, path).get("transform", record.transform, jsonGetTransform) && id) {
      record.objectId = *id;
      transforms.push_back(record);
    }
  });
  forEachChangeRecord(doc, "pivots", [&](const rapidjson::Value& element, const std::string& path) {
    const std::optional<int32_t> id = finder.find(element, objects, path);
    ModifiedPivot record;
    if (MemberReader(element, path).get("pivot", record.pivot, jsonGetPoint) && id) {
      record.objectId = *id;
      pivots.push_back(record);
    }
  });
}

// The record starts as visible, yet an element without a readable "visible" is dropped rather than
// taken as a request to show the object.
void loadVisibilityChanges(const rapidjson::Value& doc, std::vector<ModifiedVisibility>& visibility,
                           const SceneObjectDirectory& objects, ObjectRefFinder& finder) {
  forEachChangeRecord(doc, "visibility", [&](const rapidjson::Value& element, const std::string& path) {
    const std::optional<int32_t> id = finder.find(element, objects, path);
    ModifiedVisibility record;
    if (MemberReader(element, path).get("visible", record.visible, jsonGetBool) && id) {
      record.objectId = *id;
      visibility.push_back(record);
    }
  });
}

void loadDeletedChanges(const rapidjson::Value& doc, std::vector<DeletedObjectRecord>& deleted,
                        const SceneObjectDirectory& objects, ObjectRefFinder& finder) {
  forEachChangeRecord(doc, "deleted", [&](const rapidjson::Value& element, const std::string& path) {
    if (const std::optional<int32_t> id = finder.find(element, objects, path)) {
      // The full name stays empty, as it is not read from the file.
      deleted.push_back(DeletedObjectRecord{*id, {}});
    }
  });
}

}  // namespace kldx
