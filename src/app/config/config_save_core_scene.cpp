/*
 * Answers what a configuration save asks about the objects, lights, materials, assets and
 * transforms of a live scene. Lookups go to the transform tree, the node graph, the asset table or
 * the material manager, and questions about names go to a directory over the same scene. Materials
 * are identified by the manager's records but handed out by the edit role. Scene and edit role are
 * held by reference and must outlive the adapter.
 */
#include "app/config/config_save_core_scene.h"

#include <cstring>

#include "app/editing/object_hierarchy.h"
#include "app/scene/scene_tree_directory.h"
#include "graph/kldx_graph.h"
#include "kldx/lights/light_properties.h"
#include "kldx/materials/material_manager.h"
#include "kldx/convert/geometry/load_context.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_edit_role.h"

namespace {

constexpr int32_t kSavedLightKind = 1;

bool sameText(const KUtils::CharString& text, const KUtils::CharString& other) {
  // Two empty texts do not match, so an asset without a path or a material without a name is not
  // found by searching for an empty one.
  return text.length() > 0 && other.length() > 0 && std::strcmp(text.ptr(), other.ptr()) == 0;
}

class CoreConfigSaveScene final : public ConfigSaveScene {
 public:
  CoreConfigSaveScene(kldx::Scene& scene, kldx::SceneEditRole& edits)
      : scene_(scene), tree_(scene.tree), graph_(scene.nodeGraph), edits_(edits), directory_(scene) {}

  kldx::Graph& graph() override { return graph_; }

  // SceneObjectDirectory
  bool isNewObject(int32_t id) const override { return directory_.isNewObject(id); }
  KUtils::CharString name(int32_t id) const override { return directory_.name(id); }
  KUtils::CharString fullName(int32_t id) const override { return directory_.fullName(id); }
  std::optional<int32_t> findByFullName(const KUtils::CharString& fullName) const override {
    return directory_.findByFullName(fullName);
  }

  // ScenePropertyObjects
  std::vector<int32_t> objectHierarchy() const override {
    std::vector<int32_t> ids;
    visitObjectHierarchy(
        graph_,
        [&ids](int32_t id) {
          ids.push_back(id);
          // The callback answers true for each object, so none is filtered out here.
          return true;
        },
        {}, kldx::kRootId, std::nullopt);
    return ids;
  }
  int32_t objectKind(int32_t id) const override {
    const kldx::MovableObject* object = tree_.getObject(id);
    return object ? object->kind() : NoObject;
  }
  // Decided by the graph alone: an object with outgoing connections counts as a clone.
  bool isClone(int32_t id) const override { return directory_.hasOutgoingConnections(id); }
  kldx::PropertyList* objectProperties(int32_t id) const override {
    kldx::MovableObject* object = tree_.getObject(id);
    return object ? object->properties() : nullptr;
  }

  // SceneLightAccess
  std::vector<int32_t> collectLights() const override {
    std::vector<int32_t> ids;
    // Lights are the nodes whose connections lead into the light list node, so their ids stand on
    // the outgoing side of each link.
    kldx::Graph::ConnectionIterator listed(graph_, {kldx::Graph::kLightList, 0, nullptr}, kldx::Graph::kIn, false);
    while (const kldx::Graph::Connection* link = listed.next()) ids.push_back(link->key.out.nodeId);
    return ids;
  }
  kldx::PropertyList* lightProperties(int32_t id) const override {
    kldx::MovableObject* object = tree_.getObject(id);
    // An unknown id and an object of another kind both give null, so callers need no check of
    // their own for the kind.
    return object && object->kind() == kSavedLightKind ? object->properties() : nullptr;
  }

  // SceneMaterialCatalog
  Entry entry(const kldx::Material& material) const override {
    Entry result;
    // The index is filled even when the manager has no record; the source scene and both names
    // then keep their defaults.
    result.index = material.id;
    if (const kldx::MaterialManager::MaterialEx* record = recordOf(material.id)) {
      result.sourceSceneId = record->ownerAsset;
      result.name = record->sceneName;
      result.internalName = record->pluginName;
    }
    return result;
  }
  bool isMainSceneAsset(int32_t assetId) const override {
    return scene_.sceneAsset && scene_.sceneAsset->assetId == assetId;
  }
  KUtils::CharString assetFilePath(int32_t assetId) const override {
    const auto found = scene_.loadedAssetsById.find(assetId);
    // An unknown id and an entry without an asset both give an empty path.
    return found != scene_.loadedAssetsById.end() && found->second ? found->second->path : KUtils::CharString();
  }
  // Loaded assets are matched by the path as they were loaded from.
  int32_t findLoadedAsset(const KUtils::CharString& path) const override {
    for (const auto& [id, asset] : scene_.loadedAssetsById) {
      // If two assets share a path, the first one in the table's order is returned.
      if (asset && sameText(asset->path, path)) return id;
    }
    return -1;
  }
  kldx::Material* findMaterialByName(int32_t sourceSceneId, const KUtils::CharString& name) const override {
    kldx::MaterialManager* manager = scene_.materialConverter();
    if (!manager) return nullptr;
    // The first pass compares scene names over all materials, the second internal names. If
    // material 2 has the internal name "Oak" and material 5 of the same source the scene name
    // "Oak", the search for "Oak" returns 5.
    for (const bool byInternalName : {false, true}) {
      for (int32_t id = 0; id < manager->materialCount(); ++id) {
        const kldx::MaterialManager::MaterialEx* record = manager->getMaterial(id);
        // An id below the count can lack a record and is skipped. The source must match too, since
        // different files may use the same material name.
        if (record && record->ownerAsset == sourceSceneId &&
            sameText(byInternalName ? record->pluginName : record->sceneName, name))
          return edits_.material(id);
      }
    }
    return nullptr;
  }
  kldx::Material* findMaterialById(int32_t id) const override {
    // The record is checked first, so the edit role is asked only for ids the manager knows.
    return recordOf(id) ? edits_.material(id) : nullptr;
  }

  // SubStatePropertyOwners
  std::optional<int32_t> owningLight(const kldx::Property& property) const override {
    for (const int32_t id : collectLights()) {
      const kldx::PropertyOwner* light = tree_.getObject(id);
      // Owners are compared by address. The null test matters: a listed id without an object would
      // otherwise match a property that has no owner.
      if (light && light == property.owner()) return id;
    }
    return std::nullopt;
  }
  bool isSunLight(int32_t id) const override {
    const kldx::PropertyList* light = lightProperties(id);
    const kldx::Property* type = light ? light->find("type") : nullptr;
    // A missing light, an object of another kind or a light without a "type" property all give
    // false.
    return type && type->value().asInt() == kldx::LightSun;
  }

  // ObjectTransformReadout
  KUtils::Transform currentTransform(int32_t id) const override { return tree_.getTransform(id); }
  KUtils::Transform storedLocalTransform(int32_t id) const override {
    // An id-keyed tree is not asked for a local transform; identity stands in for it.
    if (tree_.idKeyed()) return {KUtils::Matrix::identity(), {}};
    return tree_.getLocalTransform(id);
  }
  bool sceneMarked(int32_t id) const override { return isClone(id); }
  KUtils::Vector pivot(int32_t id) const override { return tree_.getPivot(id); }

 private:
  const kldx::MaterialManager::MaterialEx* recordOf(int32_t id) const {
    kldx::MaterialManager* manager = scene_.materialConverter();
    // The scene may have no material manager; its materials then count as unknown instead of
    // causing a null access.
    return manager ? manager->getMaterial(id) : nullptr;
  }

  kldx::Scene& scene_;
  kldx::TransformTree& tree_;
  kldx::Graph& graph_;
  kldx::SceneEditRole& edits_;
  const SceneTreeDirectory directory_;
};

}  // namespace

std::unique_ptr<ConfigSaveScene> makeCoreConfigSaveScene(kldx::Scene& scene, kldx::SceneEditRole& edits) {
  return std::make_unique<CoreConfigSaveScene>(scene, edits);
}
