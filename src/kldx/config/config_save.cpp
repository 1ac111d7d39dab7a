/*
 * Builds a scene configuration in memory and turns it into JSON text or a file. The save calls
 * hand their work to section functions that write either into the root document or into a separate
 * "changes" object. Both objects draw on the document's allocator, so the second can be moved into
 * the first at the end. Importing records positions that the material section reads, so imports
 * have to be added before materials. Either output call first finishes the document, after which
 * no section may be added.
 */
#include "kldx/config/config_save.h"

#include "kldx/config/json_helpers.h"
#include "kldx/config/scene_config_camera_keys.h"
#include "props/scene_props.h"

namespace kldx {

namespace {

// Calls the getter that matches each key's kind through a member pointer on the properties. The
// members land in the file in the order of the key table.
void addCameraKeys(rapidjson::Value& object, std::span<const CameraKey> keys, const SceneProps& props,
                   JsonAllocator& allocator) {
  for (const CameraKey& key : keys) {
    switch (key.kind) {
      case CameraKey::Number:
        // The value is cast to float, so digits beyond float precision do not reach the file.
        addJsonFloat(object, key.member, static_cast<float>((props.*key.getNumber)()), allocator);
        break;
      case CameraKey::Flag:
        // Flags are stored as the integers 1 and 0, not as JSON booleans.
        addJsonInt(object, key.member, (props.*key.getFlag)() ? 1 : 0, allocator);
        break;
      case CameraKey::Int:
        addJsonInt(object, key.member, (props.*key.getInt)(), allocator);
        break;
    }
  }
}

class ConfigSaveImpl final : public ConfigSave {
 public:
  // A new RapidJSON value is null, and AddMember requires an object, so both are made objects
  // before a section can add to them.
  ConfigSaveImpl() {
    m_doc.SetObject();
    m_changes.SetObject();
  }

  void saveRoot(const KUtils::CharString& mainScenePath, bool loopAnimation) override {
    // An empty path leaves out both members, so the loop flag is not written on its own.
    if (mainScenePath.length() == 0) return;
    addJsonString(m_doc, "root_filename", mainScenePath, allocator());
    addJsonBool(m_doc, "root_loop_animation", loopAnimation, allocator());
  }

  void saveCamera(const SceneProps& props, const KUtils::Transform& transform, float rollAngle, bool defaultsOnly,
                  const QImage& thumbnail) override {
    rapidjson::Value camera(rapidjson::kObjectType);
    if (!defaultsOnly) {
      rapidjson::Value dof(rapidjson::kObjectType);
      addCameraKeys(dof, cameraDofKeys(), props, allocator());
      // AddMember moves its value: "dof" is null after this line and must be complete before it.
      camera.AddMember("dof", dof, allocator());
    }
    addCameraKeys(camera, cameraLeadKeys(), props, allocator());
    addJsonTransform(camera, "transform", transform, allocator());
    addJsonFloat(camera, "roll_angle", rollAngle, allocator());
    addCameraKeys(camera, cameraClipKeys(), props, allocator());
    addCameraKeys(camera, cameraSettingKeys(), props, allocator());
    // QColor gives each component as a fraction from 0 to 1. Alpha is not passed on.
    const QColor balance = props.camWhiteBalance();
    jsonAddColor(camera, "white_balance",
                 KUtils::Color{static_cast<float>(balance.redF()), static_cast<float>(balance.greenF()),
                               static_cast<float>(balance.blueF())},
                 allocator());
    addJsonThumbnail(camera, thumbnail, allocator());
    // The finished camera is moved in last, because the local value is empty afterwards.
    m_doc.AddMember("camera", camera, allocator());
  }

  void saveOptions(const SceneProps& scene, const AppProps& app, const PropertyList& renderer,
                   const PropertyList& post, const AnimationEditorState& state) override {
    addOptionSections(m_doc, scene, app, renderer, post, state, allocator());
  }

  void saveCameras(std::span<const SavedCameraRecord> cameras) override {
    rapidjson::Value array(rapidjson::kArrayType);
    addSavedCameras(array, cameras, allocator());
    m_doc.AddMember("cameras", array, allocator());
  }

  void saveCameraGroups(std::span<const CameraGroupEntry> groups) override {
    if (groups.empty()) return;
    rapidjson::Value array(rapidjson::kArrayType);
    addCameraGroups(array, groups, allocator());
    m_doc.AddMember("camera_groups", array, allocator());
  }

  void saveAnimation(const Timeline& timeline, int32_t width, int32_t height,
                     const SceneObjectDirectory& objects) override {
    addAnimationSection(m_doc, timeline, width, height, objects, allocator());
  }

  void saveSceneStates(const SceneStatesContent& content, const SubStatePropertyOwners& owners,
                       const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects) override {
    addSceneStatesSection(m_doc, content, owners, catalog, objects, allocator());
  }

  void saveRenderTasks(const RenderQueueing& queue) override { addRenderTaskSection(m_doc, queue, allocator()); }

  void addImports(std::span<const SceneImportRecord> imports, const SceneObjectDirectory& objects) override {
    // Also fills m_importPositions, which addMaterials uses to refer to import sources by
    // position.
    addImportChanges(m_changes, imports, objects, m_importPositions, allocator());
  }

  void addNewObjects(Graph& graph, std::span<const Material* const> baseMaterials, const ScenePropertyObjects& scene,
                     const SceneObjectDirectory& objects, const SceneMaterialCatalog& catalog) override {
    addNewObjectsSection(m_doc, graph, baseMaterials, scene, objects, catalog, allocator());
  }

  void addSceneGraph(Graph& graph, const SceneObjectDirectory& objects) override {
    addSceneGraphSection(m_doc, graph, objects, allocator());
  }

  void addTransforms(std::span<const ModifiedTransform> transforms, std::span<const ModifiedPivot> pivots,
                     const SceneObjectDirectory& objects) override {
    addTransformChanges(m_changes, transforms, pivots, objects, allocator());
  }

  void addVisibility(std::span<const ModifiedVisibility> visibility, const SceneObjectDirectory& objects) override {
    addVisibilityChanges(m_changes, visibility, objects, allocator());
  }

  int addLightChanges(const SceneLightAccess& lights, const SceneObjectDirectory& objects) override {
    return addLightChangesSection(m_changes, lights, objects, allocator());
  }

  int addObjectChanges(const ScenePropertyObjects& scene, const SceneObjectDirectory& objects) override {
    return addObjectChangesSection(m_changes, scene, objects, allocator());
  }

  void addMaterials(std::span<const Material* const> materialSet, std::span<const MaterialAssignmentRecord> assignments,
                    const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects) override {
    // Uses the positions collected so far; called before addImports, it would get an empty map.
    addMaterialSections(m_changes, materialSet, assignments, m_importPositions, catalog, objects, allocator());
  }

  void addDeleted(std::span<const DeletedObjectRecord> deleted, const SceneObjectDirectory& objects) override {
    addDeletedChanges(m_changes, deleted, objects, allocator());
  }

  KUtils::CharString saveToString() override {
    // Finishing happens once, so text and file can both be produced from one saver, in either
    // order, with the same content.
    finish();
    KUtils::CharString text;
    jsonValueToString(text, m_doc);
    return text;
  }

  KUtils::ErrorCode saveToFile(const char* path) override {
    finish();
    return saveRapidJSONDocToFile(path, m_doc);
  }

 private:
  // The one memory pool for m_doc and m_changes. RapidJSON moves values without copying, so a
  // value from another allocator could not be attached in finish.
  JsonAllocator& allocator() { return m_doc.GetAllocator(); }

  // Attaches the scene changes (when any section added one) and the version,
  // once.
  void finish() {
    // A second pass would add a duplicate "version", since AddMember does not look for existing
    // names, and would count the members of m_changes after it was moved away and became null.
    if (m_finished) return;
    m_finished = true;
    // With no changes recorded, the file has no "changes" member at all.
    if (m_changes.MemberCount() > 0) m_doc.AddMember("changes", m_changes, allocator());
    addJsonInt(m_doc, "version", kConfigVersion, allocator());
  }

  // Declared before m_changes so that the pool holding the changes is destroyed after them.
  rapidjson::Document m_doc;
  rapidjson::Value m_changes;
  // Source-scene id -> position of its first import in "imports".
  std::unordered_map<int32_t, int32_t> m_importPositions;
  bool m_finished = false;
};

}  // namespace

std::unique_ptr<ConfigSave> createConfigSaver() { return std::make_unique<ConfigSaveImpl>(); }

}  // namespace kldx
