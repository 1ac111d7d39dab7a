/*
 * Builds a scene of plug-ins from JSON text and keeps it editable. A read goes from file to text
 * to parsed entries; plug-ins are made first, then their references are resolved and values
 * attached, and the result is adopted by the scene in one step. The scene holds two lists:
 * plugins_, destroyed through the manager, and values_, owned here while plug-in parameter lists
 * merely point at them. Deleting or replacing a plug-in therefore has to mend the references held
 * in the remaining values, and plug-ins go before the values they point at.
 */
#include "kelo/scene.h"

#include "kelo/usd_support.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "scene_file.h"
#include "kutils/files/outside_file.h"
#include "usd_support_scenes.h"

namespace KUtils {

namespace {

constexpr int32_t kSceneErrorCode = 1;

// Points every reference of a value at its plug-in (null for entries that
// made none).
void resolveRefs(KeloValue& value, const std::vector<Plugin*>& made) {
  for (KeloValueRef& ref : value.refs) {
    if (ref.entry >= 0) ref.plugin = made[static_cast<size_t>(ref.entry)];
    // Marks the reference as resolved, so its index cannot be applied again to a different table.
    ref.entry = -1;
  }
  for (KeloValue& item : value.items) resolveRefs(item, made);
}

void dropRefsTo(KeloValue& value, const PluginBase* plugin) {
  for (KeloValueRef& ref : value.refs) {
    if (ref.plugin == plugin) ref.plugin = nullptr;
  }
  for (KeloValue& item : value.items) dropRefsTo(item, plugin);
}

// Unlike dropRefsTo, keeps the references alive by moving them to another plug-in, nested items
// included.
void redirectRefs(KeloValue& value, const PluginBase* from, PluginBase* to) {
  for (KeloValueRef& ref : value.refs) {
    if (ref.plugin == from) ref.plugin = to;
  }
  for (KeloValue& item : value.items) redirectRefs(item, from, to);
}

template <class T>
T load(const void* value) {
  // Copies bytes instead of casting the pointer, since the caller's buffer may not be aligned for
  // T.
  T out;
  std::memcpy(&out, value, sizeof(T));
  return out;
}

}  // namespace

// Returns how many bytes a raw value of this type takes, or -1 if the type has no raw form, the
// value is null or the buffer is too short. A colour needs 12 bytes: with 16 available the result
// is 12, with 8 it is -1.
int64_t paramValueSize(int32_t type, const void* value, size_t available) {
  int64_t size = -1;
  switch (type) {
    case kParamInt:
    case kParamBool:
    case kParamFloat: size = 4; break;
    case kParamDouble:
    case kParamPlugin: size = 8; break;
    case kParamVector:
    case kParamColor: size = 12; break;
    case kParamAColor: size = 16; break;
    case kParamMatrix: size = 36; break;
    case kParamString: {
      // The search stops at the end of the buffer, so an unterminated string gives -1. The
      // terminator counts: "ab" with 3 bytes available gives 3, with 2 it gives -1.
      const void* end = value ? std::memchr(value, 0, available) : nullptr;
      return end ? static_cast<const char*>(end) - static_cast<const char*>(value) + 1 : -1;
    }
    default: return -1;
  }
  return value && static_cast<size_t>(size) <= available ? size : -1;
}

KeloScene::KeloScene(PluginManager* manager, void*, int) : manager_(manager) {}

KeloScene::~KeloScene() { freeMem(); }

PluginManager* KeloScene::getPluginManager() { return manager_; }

const KeloParseError& KeloScene::getLastError() const { return lastError_; }

void KeloScene::setError(const char* file, int line, std::string message) {
  lastError_ = {file ? file : "", line, std::move(message)};
}

// Through the extended read, so that scenes reading files of their own kind read them here too.
ErrorCode KeloScene::readFile(const char* path, ProgressCallback* progress, int flags, void*) {
  return readFileEx(path, nullptr, nullptr, flags, progress);
}

ErrorCode KeloScene::readFileEx(const char* path, ScenePluginFilter* filter, const char*, int,
                                ProgressCallback* progress) {
  return read(path, progress, filter);
}

ErrorCode KeloScene::read(const char* path, ProgressCallback* progress, ScenePluginFilter* filter) {
  if (!path) {
    setError("", 0, "no file named");
    return ErrorCode("KeloScene::readFile", kSceneErrorCode, "no file named");
  }
  std::string text;
  // A scene is a JSON object: a file that starts otherwise (a sparse or a
  // foreign file a peer named) is refused by its first bytes.
  if (const std::string failure = KUtils::readOutsideFile(path, KUtils::kMaxSceneFileBytes, text,
                                                          &KUtils::startsAsJsonObject, "a scene (a JSON object)");
      !failure.empty()) {
    setError(path, 0, "cannot read " + std::string(path) + ": " + failure);
    return ErrorCode("KeloScene::readFile", kSceneErrorCode, "cannot read %s: %s", path, failure.c_str());
  }
  return parse(text.data(), text.size(), path, progress, filter);
}

ErrorCode KeloScene::readText(const char* text, size_t size, const char* fileName, ProgressCallback* progress) {
  return parse(text, size, fileName, progress, nullptr);
}

// Shared by file and text reads. A failure leaves plugins_ and values_ as they were, because
// nothing is adopted until all entries are made; a success appends, so a second read adds to the
// scene.
ErrorCode KeloScene::parse(const char* text, size_t size, const char* fileName, ProgressCallback* progress,
                           ScenePluginFilter* filter) {
  // Progress counts bytes, or KiB for files beyond what an int holds.
  const bool kib = size > (size_t{2} << 30);
  // A 3 GiB text is counted as 3145728 KiB, which fits an int where the byte count would not.
  const int total = static_cast<int>(kib ? size >> 10 : size);
  if (progress) {
    progress->setSteps(total);
    progress->setProgress(0);
  }
  std::vector<kelo::ParsedEntry> entries;
  kelo::SceneFault fault;
  if (!kelo::parseSceneText(text ? text : "", text ? size : 0, manager_, progress, filter, entries, fault)) {
    setError(fileName, fault.line, fault.message);
    return ErrorCode("KeloScene::readFile", kSceneErrorCode, "%s:%d: %s", fileName ? fileName : "", fault.line,
                     fault.message.c_str());
  }
  // Indexed like entries, so that a reference's entry number finds its plug-in; entries without a
  // description stay null.
  std::vector<Plugin*> made(entries.size(), nullptr);
  // All plug-ins are made before any value is resolved, so an entry may refer to one that comes
  // later in the text.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].desc) continue;
    made[i] = create(entries[i].desc, entries[i].name ? entries[i].name->c_str() : nullptr, 0);
    if (!made[i]) {
      // Undoes the partial work: the plug-ins made so far are not in plugins_ yet, so nothing else
      // would delete them.
      for (Plugin* p : made) {
        if (p) manager_->deletePlugin(p);
      }
      const std::string message = "cannot make a plug-in of type " + entries[i].type;
      setError(fileName, 0, message);
      return ErrorCode("KeloScene::readFile", kSceneErrorCode, "%s", message.c_str());
    }
  }
  std::vector<Plugin*> kept;
  std::vector<std::unique_ptr<FactoryParamValue>> values;
  for (size_t i = 0; i < entries.size(); ++i) {
    KeloPluginInterface* iface = getKeloPluginInterface(made[i]);
    for (auto& value : entries[i].params) {
      // References must be resolved before setParameter hands the value to the plug-in.
      for (auto& key : value->editKeys()) resolveRefs(key.value, made);
      if (iface) iface->setParameter(value.get());
      // Moving the unique_ptr leaves the object where it is, so the pointer just given to the
      // plug-in stays valid. Values of an entry without a plug-in are kept as well.
      values.push_back(std::move(value));
    }
    if (made[i]) kept.push_back(made[i]);
  }
  adopt(std::move(kept), std::move(values));
  if (progress) progress->setProgress(total);
  return {};
}

void KeloScene::adopt(std::vector<Plugin*> plugins, std::vector<std::unique_ptr<FactoryParamValue>> values) {
  plugins_.insert(plugins_.end(), plugins.begin(), plugins.end());
  std::move(values.begin(), values.end(), std::back_inserter(values_));
}

// Makes a plug-in without listing it in plugins_; the caller does that, which lets parse discard a
// half-made scene. Returns null without a manager or description, so an unknown type ends here.
Plugin* KeloScene::create(PluginDesc* desc, const char* name, uint64_t id) {
  if (!manager_ || !desc) return nullptr;
  uint64_t instanceId = id;
  Plugin* plugin = manager_->newPlugin(desc->getPluginID(), nullptr, &instanceId);
  if (!plugin) return nullptr;
  if (name) plugin->setPluginName(name);
  return plugin;
}

Plugin* KeloScene::newPlugin(uint64_t typeId, const char* name) { return newPluginWithoutParams(typeId, name, 0); }

Plugin* KeloScene::newPlugin2(const char* typeName, const char* name) {
  return newPluginWithoutParams2(typeName, name, 0);
}

Plugin* KeloScene::newPluginWithoutParams(uint64_t typeId, const char* name, uint64_t id) {
  Plugin* plugin = create(manager_ ? manager_->getPluginDescById(typeId) : nullptr, name, id);
  if (plugin) plugins_.push_back(plugin);
  return plugin;
}

Plugin* KeloScene::newPluginWithoutParams2(const char* typeName, const char* name, uint64_t id) {
  Plugin* plugin = create(manager_ && typeName ? manager_->getPluginDescByName(typeName) : nullptr, name, id);
  if (plugin) plugins_.push_back(plugin);
  return plugin;
}

int KeloScene::deletePlugin(uint64_t id, int deleteValues) { return deletePlugin(findPlugin(id), deleteValues); }

// Returns 1 if the plug-in was deleted and 0 if it is null or not in this scene; a plug-in of
// another scene is left alone.
int KeloScene::deletePlugin(Plugin* plugin, int) {
  auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
  if (!plugin || it == plugins_.end()) return 0;
  plugins_.erase(it);
  // The plug-in's list only points at its values: drop those it holds.
  KeloPluginInterface* iface = getKeloPluginInterface(plugin);
  KeloParameterList* list = iface ? iface->getParameterList() : nullptr;
  // Collected while the plug-in still exists, since its parameter list cannot be asked after
  // deletion.
  std::vector<KeloPluginParameter*> held;
  if (list) {
    struct Collect final : EnumParamsCallback {
      std::vector<KeloPluginParameter*>& out;
      explicit Collect(std::vector<KeloPluginParameter*>& o) : out(o) {}
      int visit(KeloPluginParameter* p) override {
        out.push_back(p);
        return 1;
      }
    } collect(held);
    list->enumParams(&collect);
  }
  manager_->deletePlugin(plugin);
  // Frees the values only after the plug-in that pointed at them is gone. Matching by address
  // leaves parameters owned elsewhere untouched.
  std::erase_if(values_, [&](const std::unique_ptr<FactoryParamValue>& v) {
    return std::find(held.begin(), held.end(), v.get()) != held.end();
  });
  // Values of other plug-ins may still refer to the deleted one; they get null instead of a
  // dangling pointer.
  for (auto& value : values_) {
    for (auto& key : value->editKeys()) dropRefsTo(key.value, plugin);
  }
  return 1;
}

int KeloScene::enumPlugins(EnumPluginsCallback* callback) {
  int visited = 0;
  // Walks a copy, so a callback that adds to the scene does not invalidate the iteration; plug-ins
  // added meanwhile are not visited.
  for (Plugin* p : std::vector<Plugin*>(plugins_)) {
    // Counted before the callback runs, so the plug-in that stops the walk is included: stopping
    // at the second of five returns 2.
    ++visited;
    if (callback && !callback->visit(p)) break;
  }
  return visited;
}

Plugin* KeloScene::findPlugin(uint64_t id) {
  auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](Plugin* p) { return p->instanceId() == id; });
  return it == plugins_.end() ? nullptr : *it;
}

// With duplicate names the one listed first wins; unnamed plug-ins never match.
Plugin* KeloScene::findPlugin(const char* name) {
  if (!name) return nullptr;
  auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](Plugin* p) {
    return p->getPluginName() && std::strcmp(p->getPluginName(), name) == 0;
  });
  return it == plugins_.end() ? nullptr : *it;
}

void KeloScene::freeMem() {
  // Deletes in reverse order of listing, and before values_ is cleared, because the plug-ins'
  // parameter lists point into those values.
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) manager_->deletePlugin(*it);
  plugins_.clear();
  values_.clear();
}

// Either renumbers the old plug-in or, when newId is already taken in this scene, merges it into
// the holder of that id. Returns 0 if oldId is unknown or both ids are equal.
int KeloScene::replacePlugin(uint64_t oldId, uint64_t newId) {
  Plugin* old = findPlugin(oldId);
  if (!old || oldId == newId) return 0;
  Plugin* replacement = findPlugin(newId);
  if (!replacement) {
    manager_->setPluginId(old, newId);
    return 1;
  }
  // Must run before the deletion, which would otherwise set these references to null.
  for (auto& value : values_) {
    for (auto& key : value->editKeys()) redirectRefs(key.value, old, replacement);
  }
  return deletePlugin(old, 1);
}

// Sets one parameter from raw bytes laid out as valueType says; the caller must supply enough of
// them, as no length is passed. Returns 1 when the value was set.
int KeloScene::indirectParamValueChange(uint64_t id, const char* name, const void* value, int32_t valueType) {
  Plugin* plugin = findPlugin(id);
  KeloPluginInterface* iface = getKeloPluginInterface(plugin);
  // Relies on the order of the type constants: the range runs from kParamInt to kParamPlugin, with
  // transforms taken out.
  const bool hasChangeForm = valueType >= kParamInt && valueType <= kParamPlugin && valueType != kParamTransform;
  if (!iface || !name || !value || !hasChangeForm) return 0;
  // A value this scene made is written in place; any other is replaced.
  KeloPluginParameter* held = iface->getParameter(name);
  auto own = std::find_if(values_.begin(), values_.end(),
                          [&](const std::unique_ptr<FactoryParamValue>& v) { return v.get() == held; });
  FactoryParamValue* param =
      own != values_.end() ? own->get() : FactoryParamValue::newParamValue(plugin, values_, name);
  if (!param) return 0;
  const auto* floats = static_cast<const float*>(value);
  switch (valueType) {
    case kParamInt: param->setInt(load<int32_t>(value), 0, 0.0); break;
    // A bool arrives as a 4-byte integer, matching the size paramValueSize gives for it.
    case kParamBool: param->setBool(load<int32_t>(value), 0, 0.0); break;
    case kParamFloat: param->setFloat(load<float>(value), 0, 0.0); break;
    case kParamDouble: param->setDouble(load<double>(value), 0, 0.0); break;
    case kParamVector: param->setVector(load<Vector>(floats), 0, 0.0); break;
    case kParamColor: param->setColor(load<Color>(floats), 0, 0.0); break;
    case kParamAColor: param->setAColor(load<AColor>(floats), 0, 0.0); break;
    case kParamMatrix: param->setMatrix(load<Matrix>(floats), 0, 0.0); break;
    case kParamString: param->setString(static_cast<const char*>(value), 0, 0.0); break;
    // The raw value is an 8-byte instance id, not a pointer; an id not found in this scene sets a
    // null object.
    case kParamPlugin: param->setObject(findPlugin(load<uint64_t>(value)), nullptr, 0, 0.0); break;
    default: return 0;
  }
  return 1;
}

// The caller owns the result and gives it back through keloDeleteDefaultKeloScene. A null path
// gives an empty scene; a failed read gives null, and the unique_ptr frees the scene with whatever
// it holds.
KeloScene* keloNewDefaultKeloScene(const char* path, PluginManager* manager, void* parser, int flags,
                                   ProgressCallback* progress) {
  if (keloIsUsdSceneFile(path))
    if (KeloScene* usd = newUsdSupportScene(manager)) return usd;
  auto scene = std::make_unique<KeloScene>(manager, parser, flags);
  if (path && scene->readFile(path, progress, 1, nullptr)) return nullptr;
  return scene.release();
}

void keloDeleteDefaultKeloScene(KeloScene* scene) {
  // USD scenes are released by the code that made them; plain delete is for the rest.
  if (!deleteUsdSupportScene(scene)) delete scene;
}

}  // namespace KUtils
