// Material files: a material asset's text made into plug-ins and converted,
// and the material a scene's `MtlKLmat` plug-in names.
#include <kelo/scene.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kldx/params/plugin_queries.h"
#include "kldx/params/kelo_plugin_map.h"
#include "kldx/materials/klmat_plugins.h"
#include "kldx/materials/klmat_triplanar.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/render_log.h"
#include "assets/klmat_parser.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/files/outside_file.h"
#include "kutils/files/path_text.h"
#include "kutils/plugin_host/plugin_manager.h"
#include "kldx/scene/loading/scene_conversion.h"
#include "kldx/services/scene_services.h"

namespace kldx {

namespace {

// A plug-in manager of its own whose plug-ins go with it.
struct KLMatManagerRelease {
  void operator()(PluginManager* manager) const {
    manager->deleteAllPlugins();
    KUtils::deletePluginManager(manager);
  }
};
using KLMatManager = std::unique_ptr<PluginManager, KLMatManagerRelease>;

// The highest instance id the manager has handed out.
uint64_t lastKLMatInstanceId(PluginManager& manager) {
  struct Highest final : EnumPluginsCallback {
    uint64_t id = 0;
    int32_t visit(Plugin* instance) override {
      id = std::max(id, instance->instanceId());
      return 1;
    }
  } highest;
  manager.enumPlugins(&highest);
  return highest.id;
}

// The first plug-in made after instance id `after` that is a material.
Plugin* firstKLMatMaterialAfter(PluginManager& manager, uint64_t after) {
  struct First final : EnumPluginsCallback {
    uint64_t after = 0;
    Plugin* found = nullptr;
    int32_t visit(Plugin* instance) override {
      if (instance->instanceId() > after && instance->getInterface(KUtils::kMaterialInterfaceId)) found = instance;
      return found ? 0 : 1;
    }
  } first;
  first.after = after;
  manager.enumPlugins(&first);
  return first.found;
}

// The text of a material file a scene names, read in chunks of 4095 bytes
// each kept up to its first zero byte; empty for a file that cannot be read.
std::string readKLMatText(const std::string& path) {
  std::string bytes;
  if (!KUtils::readOutsideFile(path.c_str(), KUtils::kMaxConfigFileBytes, bytes).empty()) return {};
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 4095) {
    const std::string_view chunk = std::string_view(bytes).substr(at, 4095);
    text.append(chunk.substr(0, chunk.find('\0')));
  }
  return text;
}

}  // namespace

std::string SceneConversion::resolveScenePath(const LoadContext& context, const char* path) const {
  if (!path || !*path) return {};
  // A file no resolver finds is read as written.
  const AdvancedPathResolver& resolver = context.asset ? *context.asset->pathResolver : scene_.records.pathResolver;
  const KUtils::CharString found = resolver.resolve(path);
  return found.length() > 0 ? found.ptr() : KUtils::toNativePath(path);
}

KUtils::ErrorCode SceneConversion::loadKLMatAsset(KUtils::ErrorCode& error, LoadContext& context, const char* assetName,
                                                  const std::string& text, const KLMatImportOptions& options,
                                                  const std::string& documentPath) {
  error = {};
  // Destroyed in reverse: the creation scene, the manager with its
  // plug-ins, then their parameters.
  KLMatParamFactory factory;
  KLMatManager manager(KUtils::newLocalPluginManager(scene_.hubData.pluginManager));
  if (!manager) return error;
  std::unique_ptr<KUtils::KeloScene> creation;
  uint64_t probe = 0;
  const bool triPlanar = options.materialAsset && options.triPlanar;
  if (triPlanar) {
    creation = std::make_unique<KUtils::KeloScene>(manager.get(), nullptr, 0);
    // The file's plug-ins are made after the probe's instance id.
    if (Plugin* made = creation->newPlugin2("RenderChannelColor", nullptr)) {
      probe = made->instanceId();
      creation->deletePlugin(made, 1);
    } else {
      probe = lastKLMatInstanceId(*manager);
    }
  }
  KUtils::ErrorCode parseError;
  createPluginsFromKLMatString(parseError, factory, text, *manager, klmatParser ? *klmatParser : defaultKLMatParser(),
                               documentPath);
  if (parseError) {
    logError("Error parsing asset klmat: %s", parseError.toString().ptr());
    return error;
  }
  if (triPlanar) {
    if (Plugin* material = firstKLMatMaterialAfter(*manager, probe)) {
      const float size = 0.01f / scene_.settings.metresPerUnit * options.triPlanarSize;
      wrapTopLevelTexturesInTexTriPlanar(*creation, factory, *material, size);
      markTriPlanarSceneName(*material, factory);
    }
  }
  loadKLScene(context, manager.get(), assetName);
  recordKLMatMaterials(context, *manager);
  return error;
}

void SceneConversion::recordKLMatMaterials(LoadContext& context, PluginManager& plugins) {
  MaterialManager* materials = scene_.materialConverter();
  if (!context.asset || !materials) return;
  // The manager hands out the ids the conversion made for these plug-ins.
  const PluginConversionContext conversion = materialConversion(context);
  KeloPluginMap map;
  map.fillFromPlugman(&plugins);
  KeloPluginMap::PluginTable found;
  map.getInstances(found, KUtils::kMaterialInterfaceId);
  for (KUtils::KeloPlugin* plugin : found) {
    const int32_t id = materials->addMaterialFromPlugin(plugin, conversion);
    if (materials->getMaterial(id)) context.asset->klmatMaterials.emplace("/" + std::string(pluginName(plugin)), id);
  }
}

int32_t SceneConversion::loadKLMatMaterial(LoadContext& context, const KUtils::KeloPlugin& plugin) {
  int32_t result = MaterialManager::NoneId;
  const KUtils::CharString filename = readStringParamByName(&plugin, "filename", 0, 0.0);
  const KUtils::CharString mtlname = readStringParamByName(&plugin, "mtlname", 0, 0.0);
  const std::string key = mtlname.length() > 0 ? "/" + std::string(mtlname.ptr()) : std::string();
  const std::string path = resolveScenePath(context, filename.ptr());
  const std::string text = readKLMatText(path);
  MaterialManager* manager = scene_.materialConverter();
  if (!text.empty() && manager) {
    LoadContext file(LoadContext::kMaterials);
    const std::shared_ptr<LoadedAsset> asset = scene_.assets.getLoadedAsset(path.c_str());
    file.setAsset(asset, KUtils::CharString(pluginName(&plugin)));
    const auto cached = key.empty() ? asset->klmatMaterials.end() : asset->klmatMaterials.find(key);
    if (cached != asset->klmatMaterials.end() && manager->getMaterial(cached->second)) {
      result = cached->second;
    } else {
      KUtils::ErrorCode error;
      loadKLMatAsset(error, file, key.c_str(), text, {}, path);
      if (!error && !file.materials.empty()) {
        if (key.empty()) {
          result = file.materials.front();
        } else if (const auto found = asset->klmatMaterials.find(key); found != asset->klmatMaterials.end()) {
          result = found->second;
        }
      }
    }
  }
  if (result == MaterialManager::NoneId) {
    logWarning("Failed to read KLmat material '%s' from file '%s' (plugin '%s')", key.c_str(),
               filename.ptr() ? filename.ptr() : "", pluginName(&plugin));
  }
  return result;
}

}  // namespace kldx
