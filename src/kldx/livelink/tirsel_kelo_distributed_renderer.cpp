/*
 * Applies the scene changes a live link host sends to a shared KeloScene and keeps id sets that
 * tell the consumer what is new, changed or deleted. A session runs from activate() to
 * deactivate(); in between, applyPreRenderSceneChanges() decodes a buffer and passes its changes
 * one by one to apply(). The consumer asks hasNewSessionScene() and hasChangesToTake() when to
 * read the sets. The state is guarded by lock_, which one thread takes more than once, so it has
 * to be recursive.
 */
#include "kldx/livelink/tirsel_kelo_distributed_renderer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kldx/params/param_readers.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "kutils/plugin_host/plugin_manager.h"

namespace kldx {

namespace {

constexpr const char* kCameraTypeNames[] = {"CameraPhysical", "RenderView",      "SettingsCameraDof",
                                            "SettingsCamera", "SettingsOutput",  "CameraFilmTransform"};
// A fog's gizmos are read with its fog: a moved gizmo reloads the fog.
constexpr const char* kEnvironmentTypeNames[] = {"SettingsEnvironment", "LightDome", "EnvironmentFog",
                                                 "UVWGenEnvironment", "EnvFogMeshGizmo"};
// The host's id of its decal type, and ours.
constexpr uint64_t kHostDecalTypeId = 0x2F08DB7CBD;
constexpr uint64_t kDecalTypeId = 0x08DB7CBD;

// A null plug-in or a type without a name counts as no match, so callers can pass the result of
// findPlugin() directly.
bool isType(const Plugin* plugin, const char* typeName) {
  const char* name = plugin ? KUtils::getPluginTypeName(plugin) : nullptr;
  return name && std::strcmp(name, typeName) == 0;
}

// Lowest byte first: 05 01 followed by six zero bytes gives 261. The caller must have checked that
// 8 bytes are there.
uint64_t readU64(std::span<const uint8_t> data) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(value); ++i) value |= static_cast<uint64_t>(data[i]) << (8 * i);
  return value;
}

}  // namespace

TirselKeloDistributedRenderer::TirselKeloDistributedRenderer(KUtils::KeloScene& scene) : scene_(scene) {
  sequenceData_.setDefaults();
  frameData_.setDefaults();
  // This also empties the scene that was passed in, so the renderer has to be built before the
  // scene is filled.
  resetState();
  PluginManager* manager = scene_.getPluginManager();
  auto typeIdOf = [&](const char* name) -> uint64_t {
    PluginDesc* desc = manager ? manager->getPluginDescByName(name) : nullptr;
    // A type the manager does not know gives 0 and is left out of the lists below, so the plug-in
    // libraries must be loaded before this constructor runs.
    return desc ? desc->getPluginID() : 0;
  };
  for (const char* name : kCameraTypeNames) {
    if (uint64_t id = typeIdOf(name)) cameraTypes.push_back(id);
  }
  for (const char* name : kEnvironmentTypeNames) {
    if (uint64_t id = typeIdOf(name)) environmentTypes.push_back(id);
  }
  currentFrameType = typeIdOf("SettingsCurrentFrame");
}

TirselKeloDistributedRenderer::~TirselKeloDistributedRenderer() = default;

PluginInterface* TirselKeloDistributedRenderer::getInterface(uint64_t id) const {
  if (id == KUtils::kDistRendSetActiveInterfaceId) {
    // The cast to the interface picks the right base part of the object; the const_cast is needed
    // because the method is const but hands out a usable pointer.
    return const_cast<KUtils::DistributedRendererSetActiveInterface*>(
        static_cast<const KUtils::DistributedRendererSetActiveInterface*>(this));
  }
  return PluginBase::getInterface(id);
}

KUtils::KeloSequenceData* TirselKeloDistributedRenderer::getSequenceData(const void*, size_t) {
  return &sequenceData_;
}

KUtils::KeloFrameData* TirselKeloDistributedRenderer::getFrameData(const void*, size_t) { return &frameData_; }

KUtils::KeloImageData* TirselKeloDistributedRenderer::getImageData() { return &frameData_.imageData; }

// Without a buffer the call asks for the size, 4 bytes; with one it writes a single 32-bit 1.
int TirselKeloDistributedRenderer::sequenceParamsSize(void* buffer) {
  if (!buffer) return 4;
  const int32_t one = 1;
  std::memcpy(buffer, &one, sizeof(one));
  return 1;
}

int TirselKeloDistributedRenderer::frameParamsSize(void* buffer) { return buffer ? 1 : 8; }

void TirselKeloDistributedRenderer::activate() {
  std::lock_guard guard(lock_);
  active = true;
  // The count is what marks a new session: resetState() leaves it alone, and hasNewSessionScene()
  // compares it with the count already consumed.
  ++activations;
  resetState();
}

void TirselKeloDistributedRenderer::deactivate() {
  std::lock_guard guard(lock_);
  active = false;
  resetState();
}

// Puts the indexes, flags and change sets back to the start of a session. The session counters and
// `active` are left to the callers.
void TirselKeloDistributedRenderer::resetState() {
  sceneReceived = false;
  endIndex = 0;
  processedIndex = 0;
  changeComplete = false;
  resetScene();
  cameraChanged = environmentChanged = frameChanged = false;
  currentFrame = kNoFrame;
  currentFramePlugin = kNoPlugin;
  newPlugins.clear();
  deletedPlugins.clear();
  changedPlugins.clear();
  pendingNames.clear();
}

// Also runs in the middle of a session for AC_CLEAR_SCENE, which is why the indexes and the new,
// changed and deleted sets are not touched here. The node map, selection and hover go with the
// scene because they refer to its plug-ins by id.
void TirselKeloDistributedRenderer::resetScene() {
  std::lock_guard guard(lock_);
  scene_.freeMem();
  if (PluginManager* manager = scene_.getPluginManager()) manager->setLastPluginId(0);
  nodeMap_.clear();
  selection.clear();
  hoveredPlugin = kNoPlugin;
  appendedFile = KUtils::CharString();
}

// True from the moment a session's first scene is complete until it is consumed, for example with
// 2 activations of which 1 is consumed.
bool TirselKeloDistributedRenderer::hasNewSessionScene() const {
  std::lock_guard guard(lock_);
  return active && consumedActivations < activations && sceneReceived && changeComplete;
}

bool TirselKeloDistributedRenderer::hasChangesToTake() const {
  std::lock_guard guard(lock_);
  // While a new session's scene waits to be taken whole, its changes are not offered separately.
  return active && sceneReceived && changeComplete && processedIndex < endIndex && !hasNewSessionScene();
}

bool TirselKeloDistributedRenderer::isCameraType(uint64_t typeId) const {
  return std::find(cameraTypes.begin(), cameraTypes.end(), typeId) != cameraTypes.end();
}

bool TirselKeloDistributedRenderer::isEnvironmentType(uint64_t typeId) const {
  return std::find(environmentTypes.begin(), environmentTypes.end(), typeId) != environmentTypes.end();
}

// Call this before inserting `plugin` into cameraPlugins: it takes out the SettingsOutput already
// listed, so the latest one stands alone. The older plug-in stays in the scene.
void TirselKeloDistributedRenderer::keepOneSettingsOutput(Plugin* plugin) {
  if (!isType(plugin, "SettingsOutput")) return;
  for (uint64_t id : cameraPlugins) {
    if (isType(scene_.findPlugin(id), "SettingsOutput")) {
      cameraPlugins.erase(id);
      // Erasing ends the walk, as the loop's iterator is no longer valid.
      return;
    }
  }
}

void TirselKeloDistributedRenderer::applyPreRenderSceneChanges(const void* buffer, size_t size, int) {
  if (!buffer) return;
  // The buffer is checked whole before the lock: it reads only the bytes.
  const std::optional<ChangeBuffer> changes =
      readChangeBuffer(std::span(static_cast<const uint8_t*>(buffer), size));
  // A buffer that cannot be read leaves the scene and the indexes as they were.
  if (!changes) return;
  std::lock_guard guard(lock_);
  endIndex = changes->endIndex;
  // Stays false until AC_CHANGE_COMPLETE arrives, so changes spread over several buffers are not
  // taken half done.
  changeComplete = false;
  for (const Change& change : changes->changes) apply(change);
}

void TirselKeloDistributedRenderer::apply(const Change& change) {
  switch (change.code) {
    case AC_PLUGIN_DELETED: pluginDeleted(change.pluginId); break;
    case AC_NEW_PLUGIN:
      if (auto name = leadingText(change.data)) newPlugin(change.pluginId, change.typeId, *name);
      break;
    case AC_PARAMVALUE_CHANGED: paramChanged(change.pluginId, change.data); break;
    case AC_CLEAR_SCENE: resetScene(); break;
    case AC_CHANGE_COMPLETE:
      changeComplete = true;
      // A complete change also means that the scene was sent. The frame is read at this point
      // because the parameter changes before it have been applied.
      [[fallthrough]];
    case AC_SCENE_SENT:
      sceneReceived = true;
      updateCurrentFrame();
      break;
    case AC_PLUGIN_REPLACED: pluginReplaced(change.pluginId, change.data); break;
    case AC_APPEND_FILE:
      if (auto path = leadingText(change.data)) appendFile(*path);
      break;
    default: break;
  }
}

void TirselKeloDistributedRenderer::pluginDeleted(uint64_t id) {
  if (Plugin* plugin = scene_.findPlugin(id)) {
    // Remembered so that a plug-in re-created under this name before the
    // scene took the changes continues this one.
    const char* name = plugin->getPluginName();
    // Left out for a plug-in that is still new, since the consumer has nothing to continue, and
    // for one whose name leads to another plug-in. The first id kept for a name stays.
    if (name && !newPlugins.contains(id) && scene_.findPlugin(name) == plugin) pendingNames.try_emplace(name, id);
    const uint64_t typeId = KUtils::getPluginTypeHandle(plugin);
    if (isCameraType(typeId)) {
      cameraPlugins.erase(id);
      cameraChanged = true;
    } else if (isEnvironmentType(typeId)) {
      environmentPlugins.erase(id);
      environmentChanged = true;
    }
  }
  newPlugins.erase(id);
  changedPlugins.erase(id);
  deletedPlugins.insert(id);
  // Comes last because the name and type above are read from the plug-in.
  scene_.deletePlugin(id, 1);
}

// Makes a plug-in, or continues an older one of the same name. If "box" was 7, was deleted and now
// returns as 12, pendingNames gives 7; the node moves to 12, 7 leaves the deleted set and 12 is
// listed as changed. The consumer sees one change in place of a deletion and a creation.
void TirselKeloDistributedRenderer::newPlugin(uint64_t id, uint64_t typeId, std::string_view name) {
  const std::string text(name);
  uint64_t oldId = kNoPlugin;
  if (Plugin* existing = scene_.findPlugin(text.c_str())) {
    oldId = existing->instanceId();
  } else if (auto pending = pendingNames.find(text); pending != pendingNames.end()) {
    oldId = pending->second;
    pendingNames.erase(pending);
  } else {
    newPlugins.insert(id);
  }
  if (oldId != kNoPlugin) {
    remapPluginId(oldId, id);
    // If the older plug-in was itself still new, the remap has moved its entry to this id, and it
    // stays just new.
    if (!newPlugins.contains(id)) changedPlugins.insert(id);
  }
  // Must come before the plug-in is made, since the scene is asked for our type id.
  if (typeId == kHostDecalTypeId) typeId = kDecalTypeId;
  Plugin* plugin = scene_.newPluginWithoutParams(typeId, text.c_str(), id);
  if (!plugin) return;
  if (isCameraType(typeId)) {
    keepOneSettingsOutput(plugin);
    cameraPlugins.insert(id);
    cameraChanged = true;
  } else if (isEnvironmentType(typeId)) {
    environmentPlugins.insert(id);
    environmentChanged = true;
  } else if (typeId == currentFrameType) {
    currentFramePlugin = id;
  }
}

void TirselKeloDistributedRenderer::paramChanged(uint64_t id, std::span<const uint8_t> data) {
  // A new plug-in is read whole anyway, and a deleted one has nothing left to update.
  if (!newPlugins.contains(id) && !deletedPlugins.contains(id)) changedPlugins.insert(id);
  const auto name = leadingText(data);
  if (!name) return;
  // After the name: the value type (i32), then the value, all inside the data.
  const size_t typeAt = name->size() + 1;
  if (data.size() < typeAt + 4) return;
  int32_t valueType = 0;
  // Copied because the offset follows the name's length and need not be aligned.
  std::memcpy(&valueType, data.data() + typeAt, sizeof(valueType));
  const std::span<const uint8_t> value = data.subspan(typeAt + 4);
  // A negative size means that no valid value of this type lies within the remaining bytes.
  if (value.empty() || KUtils::paramValueSize(valueType, value.data(), value.size()) < 0) return;
  const std::string text(*name);
  scene_.indirectParamValueChange(id, text.c_str(), value.data(), valueType);
}

// The change carries the new id; the old one is in the first 8 bytes of the data.
void TirselKeloDistributedRenderer::pluginReplaced(uint64_t id, std::span<const uint8_t> data) {
  if (data.size() < sizeof(uint64_t)) return;
  const uint64_t oldId = readU64(data);
  remapPluginId(oldId, id);
  // remapPluginId() does not cover these two sets, so the id is moved here.
  for (PluginIdSet* set : {&cameraPlugins, &environmentPlugins}) {
    if (set->erase(oldId)) set->insert(id);
  }
  scene_.replacePlugin(oldId, id);
}

void TirselKeloDistributedRenderer::appendFile(std::string_view path) {
  appendedFile = KUtils::CharString(path.data(), static_cast<int>(path.size()));
  (void)scene_.readFile(appendedFile.ptr(), nullptr, 1, nullptr);
  // The tracked ids are collected again from the whole scene, because the file may have brought in
  // cameras, environments or a current-frame plug-in that no change announced.
  cameraPlugins.clear();
  environmentPlugins.clear();
  currentFramePlugin = kNoPlugin;
  struct EnumTrackedPlugins final : EnumPluginsCallback {
    TirselKeloDistributedRenderer& renderer;
    explicit EnumTrackedPlugins(TirselKeloDistributedRenderer& r) : renderer(r) {}
    int32_t visit(Plugin* plugin) override {
      const uint64_t typeId = KUtils::getPluginTypeHandle(plugin);
      if (renderer.isCameraType(typeId)) {
        renderer.keepOneSettingsOutput(plugin);
        renderer.cameraPlugins.insert(plugin->instanceId());
      } else if (renderer.isEnvironmentType(typeId)) {
        renderer.environmentPlugins.insert(plugin->instanceId());
      } else if (typeId == renderer.currentFrameType) {
        // The file's frame is the host's until a change moves it.
        renderer.currentFramePlugin = plugin->instanceId();
      }
      return 1;
    }
  } visitor(*this);
  scene_.enumPlugins(&visitor);
}

// Carries a plug-in's records over to a new id. The old id also leaves the deleted set, as the
// plug-in lives on and must not be reported as gone.
void TirselKeloDistributedRenderer::remapPluginId(uint64_t oldId, uint64_t newId) {
  nodeMap_.rekey(oldId, newId);
  for (PluginIdSet* set : {&newPlugins, &changedPlugins}) {
    if (set->erase(oldId)) set->insert(newId);
  }
  deletedPlugins.erase(oldId);
}

void TirselKeloDistributedRenderer::updateCurrentFrame() {
  int32_t value = 0;
  // Without a current-frame plug-in, or when it cannot be found, the frame is 0.
  if (currentFramePlugin != kNoPlugin) {
    const RendererPlugin* plugin = rendererPluginOf(scene_.findPlugin(currentFramePlugin));
    value = plugin ? readIntParam(plugin, findParamIndex(plugin, "current_frame"), 0, 0.0) : 0;
  }
  // The flag is raised here but not lowered, so going from 5 to 6 and back to 5 still counts as a
  // change.
  if (value != currentFrame) frameChanged = true;
  currentFrame = value;
}

}  // namespace kldx
