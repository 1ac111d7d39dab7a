/*
 * Loads a configuration document and hands its sections to the scene on request. loadFile or parse
 * fills the document and finishParse settles its version; after that each load method reads one
 * section, most of them by passing the document to that section's own function. The version, the
 * object reference finder and the material index map are shared by the sections, so results of
 * earlier calls carry over into later ones. The caller chooses the order: imports come before
 * material names, and material names before whatever refers to materials.
 */
#include "kldx/config/config_load.h"

#include <QColor>

#include <initializer_list>
#include <span>
#include <string>

#include "kldx/config/config_save.h"
#include "kldx/config/config_member_reader.h"
#include "kldx/config/json_helpers.h"
#include "kldx/config/scene_config_camera_keys.h"
#include "kldx/config/scene_config_paths.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"

namespace kldx {

namespace {

// The document is a JSON object at all times between calls, and the member lookups rely on that.
// The constructor sets it up, and finishParse restores it after a failed load or when the parsed
// root is something else, such as an array.
class ConfigLoadImpl final : public ConfigLoad {
 public:
  ConfigLoadImpl() { m_doc.SetObject(); }

  KUtils::ErrorCode loadFile(const char* path) override {
    m_fileName = path ? path : "";
    return finishParse(loadRapidJSONDocFromFile(m_doc, path));
  }

  KUtils::ErrorCode parse(const char* text) override { return finishParse(loadRapidJSONDocFromCStr(m_doc, text)); }

  // Only reports that the file's version is above kConfigVersion. Nothing is refused here, so the
  // caller decides whether to go on.
  bool isNewerVersion() const override { return m_version > kNewestVersion; }
  int version() const override { return m_version; }

  // A missing "root_filename" leaves the caller's path as it is, while one of the wrong kind
  // clears it.
  void loadRoot(KUtils::CharString& mainScenePath, bool& loopAnimation) override {
    if (const rapidjson::Value* root = jsonGetMember(m_doc, "root_filename")) {
      if (root->IsString()) {
        mainScenePath.assign(root->GetString(), static_cast<int>(root->GetStringLength()));
      } else {
        top().warnKind("root_filename");
        mainScenePath.clear();
      }
    }
    // The fallback looks at the path, so it must follow the path's assignment above. When the file
    // names no root, the decision rests on the path the caller passed in.
    if (!top().get("root_loop_animation", loopAnimation, jsonGetBool)) {
      loopAnimation = isMeshCacheFile(mainScenePath.ptr());
    }
  }

  // Without a "camera" object nothing is touched, not even the clipping flag that is otherwise
  // reset below. With one, the nested "dof" values go in first and the camera's own keys after
  // them.
  void loadCamera(SceneProps& props, KUtils::Transform& transform, float& rollAngle) override {
    const rapidjson::Value* camera = top().object("camera");
    if (!camera) return;
    const MemberReader reader(*camera, "camera");
    if (const rapidjson::Value* dof = reader.object("dof")) {
      const MemberReader dofReader(*dof, reader.childPath("dof"));
      dofReader.applyCameraKeys(cameraDofKeys(), props);
      // Accepted here as well; the camera-level value, read later, wins.
      dofReader.applyCameraKey(cameraFocusDistanceKey(), props);
    }
    reader.applyCameraKeys(cameraLeadKeys(), props);
    reader.applyCameraKeys(cameraSettingKeys(), props);
    // White balance is handled apart from the key tables because the file holds a colour that has
    // to become a QColor.
    if (KUtils::Color balance; reader.get("white_balance", balance, jsonGetColor)) {
      props.setCamWhiteBalance(QColor::fromRgbF(balance.r, balance.g, balance.b));
    }
    reader.get("transform", transform, jsonGetTransform);
    reader.get("roll_angle", rollAngle, jsonGetFloat);
    // Clipping stays on only when the file says so.
    props.setCamClipEnabled(false);
    // Must follow the reset above; in the other order, clipping read from the file would be
    // switched off again.
    reader.applyCameraKeys(cameraClipKeys(), props);
  }

  void loadOptions(PropertyList& renderer, PropertyList& post, bool isDefaults) override {
    loadOptionSections(m_doc, m_version, isDefaults, renderer, post);
  }

  void loadAdditionalOptions(SceneProps& scene, AppProps& app, AnimationEditorState& state) override {
    loadAdditionalOptionSection(m_doc, scene, app, state);
  }

  // Older files keep cameras in separate members, "camera_slot0" to "camera_slot11", and newer
  // ones in the "cameras" array. Both are read and appended, the slots first. The defaults are
  // taken from props at the time of the call, so the view camera must be loaded beforehand if
  // saved cameras are to fall back on the file's own settings.
  void loadCameras(std::vector<SavedCameraRecord>& cameras, const SceneProps& props) override {
    const CameraSettings defaults = viewCameraSettings(props);
    const auto metersScale = static_cast<float>(props.renderMetersScale());
    for (int slot = 0; slot < kLegacyCameraSlots; ++slot) {
      const std::string name = "camera_slot" + std::to_string(slot);
      if (const rapidjson::Value* camera = top().object(name.c_str())) {
        cameras.push_back(cameraConfigFromJSON(*camera, defaults, metersScale, name));
      }
    }
    const rapidjson::Value* array = top().array("cameras");
    // The null test is part of the loop condition, so a document without "cameras" runs no pass.
    for (rapidjson::SizeType i = 0; array && i < array->Size(); ++i) {
      const std::string path = "cameras[" + std::to_string(i) + "]";
      if ((*array)[i].IsObject()) {
        cameras.push_back(cameraConfigFromJSON((*array)[i], defaults, metersScale, path));
      } else {
        logWarning("Configuration member %s has an unexpected type; skipped", path.c_str());
      }
    }
  }

  // Without the array the listing is not touched, so it keeps the groups it had.
  void loadCameraGroups(CameraGroupListing& listing) override {
    if (const rapidjson::Value* groups = top().array("camera_groups")) {
      listing.setGroupEntries(cameraGroupsFromJSON(*groups));
    }
  }

  void loadAnimation(Timeline& timeline, TimelineServices& app, const SceneObjectDirectory& objects) override {
    loadAnimationSection(m_doc, timeline, app, objects, m_objectRefs, m_fileName);
  }

  void loadRenderTasks(RenderQueueing& queue, const RenderTaskServices& app) override {
    loadRenderTaskSection(m_doc, queue, app);
  }

  void loadImports(std::vector<SceneImportRecord>& imports) override { loadImportChanges(m_doc, imports); }

  // Fills the map that new objects, material assignments and scene states use to resolve their
  // material indices, so it has to run before them. It takes the list from loadImports, because a
  // material names its scene by import position.
  void loadMaterialNames(int32_t mainSceneId, std::span<const SceneImportRecord> imports,
                         const SceneMaterialCatalog& catalog) override {
    m_materials.load(m_doc, mainSceneId, imports, catalog);
  }

  Material* resolveMaterialIndex(const rapidjson::Value& record, const char* key,
                                 const SceneMaterialCatalog& catalog) const override {
    return m_materials.resolve(record, key, m_version, catalog, "");
  }

  // Comes after loadMaterialNames, whose map it uses, and before the sections that refer to the
  // new objects.
  void loadNewObjects(std::vector<int32_t>& created, SceneObjectCreation& scene,
                      const SceneMaterialCatalog& catalog) override {
    loadNewObjectsSection(m_doc, created, scene, m_materials, m_version, catalog, m_objectRefs);
  }

  void loadMaterials(std::vector<MaterialAssignmentRecord>& table, const SceneMaterialCatalog& catalog,
                     const SceneObjectDirectory& objects) override {
    loadMaterialAssignmentSection(m_doc, table, m_materials, m_version, catalog, objects, m_objectRefs);
  }

  // Reads assignments from an array the caller supplies, but still resolves them with this
  // document's version, material map and reference finder. The kldx:: qualifier selects the free
  // function; without it the name would find this method.
  void readMaterialAssignments(std::vector<MaterialAssignmentRecord>& table, const rapidjson::Value& array,
                               const SceneMaterialCatalog& catalog, const SceneObjectDirectory& objects) override {
    kldx::readMaterialAssignments(array, "", table, m_materials, m_version, catalog, objects, m_objectRefs);
  }

  void loadSceneGraph(Graph& graph, SceneGraphRelinking& scene, std::span<const int32_t> created,
                      const SceneObjectDirectory& objects) override {
    loadSceneGraphSection(m_doc, graph, scene, created, objects, m_objectRefs);
  }

  // References are looked up in objects as it stands during the call, so imported and newly
  // created objects must be in it already. The same holds for visibility, lights, object changes
  // and deletions.
  void loadTransforms(std::vector<ModifiedTransform>& transforms, std::vector<ModifiedPivot>& pivots,
                      const SceneObjectDirectory& objects) override {
    loadTransformChanges(m_doc, transforms, pivots, objects, m_objectRefs);
  }

  void loadVisibility(std::vector<ModifiedVisibility>& visibility, const SceneObjectDirectory& objects) override {
    loadVisibilityChanges(m_doc, visibility, objects, m_objectRefs);
  }

  // The version goes along because sun values in files up to version 10 need converting.
  int loadLights(const SceneLightAccess& lights, const SceneObjectDirectory& objects) override {
    return loadLightChangesSection(m_doc, m_version, lights, objects, m_objectRefs);
  }

  int loadObjectChanges(const ScenePropertyObjects& scene, const SceneObjectDirectory& objects) override {
    return loadObjectChangesSection(m_doc, scene, objects, m_objectRefs);
  }

  void loadDeleted(std::vector<DeletedObjectRecord>& deleted, const SceneObjectDirectory& objects) override {
    loadDeletedChanges(m_doc, deleted, objects, m_objectRefs);
  }

  void loadSceneStates(PropertyList& postOptions, PropertyList& rendererOptions, SceneStateModelEditing& model,
                       const SceneLightAccess& lights, const SceneObjectDirectory& objects,
                       const SceneMaterialCatalog& catalog) override {
    const SceneStateReading reading{postOptions, rendererOptions, lights, objects, m_materials, catalog, m_version};
    // The callback lets the states section rename old states without knowing the rule. It works on
    // a std::string, so the name goes to a CharString and back; the length test avoids building a
    // string from whatever ptr() returns for an empty name.
    loadSceneStatesSection(m_doc, model, reading, m_objectRefs, [this](std::string& name) {
      KUtils::CharString mapped(name.c_str());
      mapLegacyStateName(mapped);
      name = mapped.length() > 0 ? mapped.ptr() : "";
    });
  }

  // Up to version 8 the two names had each other's meaning, so they are exchanged: in a version 8
  // file "DEFAULT" becomes "ORIGINAL SCENE" and the reverse, while version 9 keeps both. A file
  // without a version counts as 0 and is mapped too. Applying it twice restores the old name, so
  // each name must pass through once.
  void mapLegacyStateName(KUtils::CharString& name) const override {
    if (m_version > kLastSwappedStateNames) return;
    const KUtils::CharString defaultName("DEFAULT");
    const KUtils::CharString originalName("ORIGINAL SCENE");
    // The second test has to be an else branch; as a separate if, it would turn a name just
    // changed to "ORIGINAL SCENE" back into "DEFAULT".
    if (name == defaultName) {
      name = originalName;
    } else if (name == originalName) {
      name = defaultName;
    }
  }

 private:
  static constexpr int kNewestVersion = kConfigVersion;
  static constexpr int kLastSwappedStateNames = 8;
  static constexpr int kLegacyCameraSlots = 12;

  // The settings block of the view camera, the defaults of saved cameras.
  static CameraSettings viewCameraSettings(const SceneProps& props) {
    CameraSettings settings;
    // Each key holds member pointers that pair a field of the settings with its getter in
    // SceneProps. A key with a number is copied as float, and one with an integer goes by its
    // kind, a flag becoming 1 or 0. A new key in any of these tables is picked up here without
    // further code.
    for (const std::span<const CameraKey> keys :
         {cameraDofKeys(), cameraLeadKeys(), cameraClipKeys(), cameraSettingKeys()}) {
      for (const CameraKey& key : keys) {
        if (key.number) settings.*key.number = static_cast<float>((props.*key.getNumber)());
        if (key.integer && key.kind == CameraKey::Flag) settings.*key.integer = (props.*key.getFlag)() ? 1 : 0;
        if (key.integer && key.kind == CameraKey::Int) settings.*key.integer = (props.*key.getInt)();
      }
    }
    // White balance is in none of the key tables, so it is copied by hand, as fractions from 0 to
    // 1.
    const QColor balance = props.camWhiteBalance();
    settings.whiteBalance[0] = static_cast<float>(balance.redF());
    settings.whiteBalance[1] = static_cast<float>(balance.greenF());
    settings.whiteBalance[2] = static_cast<float>(balance.blueF());
    return settings;
  }

  MemberReader top() const { return MemberReader(m_doc, ""); }

  // Both ways of loading end here. The version is reset first, so a loader used again does not
  // keep the previous file's number, and a document without "version" counts as 0 and gets every
  // conversion for old files.
  KUtils::ErrorCode finishParse(KUtils::ErrorCode error) {
    m_version = 0;
    if (error) {
      logError("%s", error.toString().ptr());
      // A failed load applies nothing.
      m_doc.SetObject();
      return error;
    }
    if (!m_doc.IsObject()) {
      logWarning("Configuration document is not an object; nothing applied");
      // A root of another kind is reported, but the load still succeeds, as an empty
      // configuration. The replacement also has to come before the version is read, since that
      // looks up a member.
      m_doc.SetObject();
    }
    top().get("version", m_version, jsonGetInt);
    return error;
  }

  rapidjson::Document m_doc;
  std::string m_fileName;  // empty for parsed text
  int32_t m_version = 0;
  // One finder serves every section that refers to objects, for as long as the loader lives.
  ObjectRefFinder m_objectRefs;
  MaterialIndexMap m_materials;
};

}  // namespace

// The caller owns the loader. Before anything is loaded it acts as an empty configuration of
// version 0.
std::unique_ptr<ConfigLoad> createConfigLoader() { return std::make_unique<ConfigLoadImpl>(); }

}  // namespace kldx
