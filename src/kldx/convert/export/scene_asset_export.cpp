/*
 * Prepares a scene for transfer: it finds the files its plugin parameters load, gives them flat
 * names without folders, and writes the scene out. collectSceneAssets() changes the parameters of
 * the loaded scene, so it has to run before exportSceneFile() if the written scene is to carry the
 * new names. Both work on the scene of a SceneExportJob and do nothing useful without one;
 * release() hands that scene over for deletion once the job is done with it.
 */
#include "scene_asset_export.h"

#include <kelo/parameter_list.h>
#include <kelo/scene.h>
#include <kelo/scene_exporter.h>
#include <kelo/ui_guides.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "kldx/params/kelo_plugin_map.h"
#include "kldx/params/param_readers.h"
#include "kldx/render_log.h"
#include "kldx/services/scene_services.h"
#include "kutils/system/environment.h"
#include "kutils/files/path_text.h"
#include "kutils/strings/string_builder.h"
#include "kutils/files/temp_files.h"

namespace kldx {

namespace {

// The text before the last '/' or '\', and the text after it.
struct AssetPathParts {
  // Both parts are views into the path that was split, which has to outlive them.
  std::string_view folder;
  std::string_view fileName;
};

AssetPathParts splitAssetPath(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  // A bare file name has an empty folder. "tex/wood.png" splits into "tex" and "wood.png".
  if (separator == std::string_view::npos) return {{}, path};
  return {path.substr(0, separator), path.substr(separator + 1)};
}

// Lower-case hex SHA-256 of the bytes; empty when the digest fails.
std::string assetFolderDigest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first, so 0x3a gives "3a".
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 15];
  }
  return hex;
}

// Whether a parameter's UI guides mark a file the parameter loads, decided
// once per guides text (the descriptions own the texts for the whole walk).
class FileAssetGuides {
 public:
  bool marksFileAsset(const char* guidesText) {
    // The key is the address, not the text, so equal texts at two addresses are parsed separately.
    // The entry starts as false, which remains the answer if no guides object can be made.
    const auto [found, inserted] = byText_.try_emplace(guidesText, false);
    if (!inserted) return found->second;
    const std::unique_ptr<KUtils::KeloUIGuides, void (*)(KUtils::KeloUIGuides*)> guides(
        KUtils::newDefaultKeloUIGuides(nullptr), &KUtils::deleteDefaultKeloUIGuides);
    if (!guides) return false;
    guides->parse(guidesText);
    // A parameter that names a file to save is left out, as that file is a result of the scene and
    // not something it needs.
    found->second = guides->getFileAssetCount() > 0 && guides->getFileAssetOp() != KUtils::kFileAssetSave;
    return found->second;
  }

 private:
  std::unordered_map<const char*, bool> byText_;
};

KUtils::KeloKeyframeParamInterface* assetKeyframes(KUtils::KeloPluginParameter& param) {
  PluginInterface* iface = param.getInterface(KUtils::kKeyframeInterfaceId);
  return iface && !KUtils::isKindMarker(iface) ? static_cast<KUtils::KeloKeyframeParamInterface*>(iface) : nullptr;
}

// Null for a parameter that offers no way to write its value.
KUtils::KeloSettableParamInterface* assetSetter(KUtils::KeloPluginParameter& param) {
  PluginInterface* iface = param.getInterface(KUtils::kSettableParamInterfaceId);
  return iface && !KUtils::isKindMarker(iface) ? static_cast<KUtils::KeloSettableParamInterface*>(iface) : nullptr;
}

// The value of a file parameter at `time`: listed, and renamed in the
// parameter, when it names an existing file.
void collectAssetValue(KUtils::KeloPluginParameter& param, double time, const std::string& sceneFolder,
                       SceneAssetList& list) {
  const char* value = param.getString(0, time);
  if (!value || !*value) return;
  // Expansion works on this copy; the parameter's own text is still needed below.
  KUtils::CharString path(value);
  KUtils::expandEnvironmentVariables(path);
  if (!path.ptr() || !*path.ptr()) return;
  if (KUtils::isRelativePath(path.ptr()) && !sceneFolder.empty()) {
    path = KUtils::joinPath(sceneFolder.c_str(), path.ptr());
  }
  // Also ends the search for a relative path when the scene's folder is unknown, since it could
  // not be joined to anything.
  if (!KUtils::isAbsolutePath(path.ptr()) || !fileExists(path.ptr())) return;
  // Without a setter the scene goes on using its own text, so the list has to carry that as the
  // name.
  std::string name = value;
  if (KUtils::KeloSettableParamInterface* setter = assetSetter(param)) {
    KUtils::StringBuilder flat;
    makeFlatAssetName(path.ptr(), flat);
    name = flat.ptr() ? flat.ptr() : "";
    // Written at the time it was read, so an animated file name changes key by key. A second
    // collection would then find the flat names in place of the paths.
    setter->setString(name.c_str(), 0, time);
  }
  // Nothing removes duplicates: two parameters that load one file by the same path give two
  // entries with the same name.
  list.push_back({path.ptr(), std::move(name)});
}

}  // namespace

void SceneExportJob::release() {
  // Deletion is left to the background; the pointer is cleared right after, so a second release()
  // finds no scene to delete.
  if (scene && core) core->sceneDeletion.deleteInBackground(core->threadManager, scene);
  scene = nullptr;
  scenePath.clear();
}

void collectSceneAssets(SceneExportJob& job, SceneAssetList& list) {
  if (!job.scene) return;
  KeloPluginMap plugins;
  plugins.fillFromPlugman(job.scene->getPluginManager());
  KeloPluginMap::PluginTable all;
  plugins.getInstances(all, KUtils::kKeloPluginInterfaceId);
  // An own copy, as splitAssetPath() returns views.
  const std::string sceneFolder(splitAssetPath(job.scenePath.ptr() ? job.scenePath.ptr() : "").folder);
  FileAssetGuides guides;
  for (KUtils::KeloPlugin* plugin : all) {
    const KUtils::KeloParameterListDesc* defs = paramListDescOf(plugin);
    KUtils::KeloParameterList* params = plugin ? plugin->getParameterList() : nullptr;
    if (!defs || !params) continue;
    for (int i = 0; i < defs->getNumParamDefs(); ++i) {
      const KUtils::KeloParamDef* def = defs->getParamDef(i);
      // The guides are parsed from `meta`, so a string parameter without it cannot be marked as a
      // file.
      if (!def || def->type != KUtils::kParamString || !def->meta) continue;
      KUtils::KeloPluginParameter* param = params->getParam(i);
      if (!param || !guides.marksFileAsset(def->meta)) continue;
      // An animated parameter can name a different file at each key, so every key's value is
      // looked at. One without keyframes is read once, at time 0.
      if (KUtils::KeloKeyframeParamInterface* keys = assetKeyframes(*param)) {
        const int count = keys->getNumKeys();
        for (int k = 0; k < count; ++k) collectAssetValue(*param, keys->getKeyTime(k), sceneFolder, list);
      } else {
        collectAssetValue(*param, 0.0, sceneFolder, list);
      }
    }
  }
}

// An empty `outputPath` asks for a temporary file, and the chosen path is handed back through it.
bool exportSceneFile(const SceneExportJob& job, KUtils::CharString& outputPath, KUtils::ProgressCallback* progress) {
  if (!job.scene) return false;
  if (!outputPath.ptr() || !*outputPath.ptr()) {
    const std::string_view fileName = splitAssetPath(job.scenePath.ptr() ? job.scenePath.ptr() : "").fileName;
    // The last dot counts: "shot.v2.abc" gives the stem "shot.v2" and the suffix ".abc", so the
    // temporary file keeps the scene's extension.
    const size_t dot = fileName.rfind('.');
    const std::string stem(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
    const std::string suffix(dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot));
    const std::string prefix = std::string(KUtils::getTempFolder()) + stem + "_";
    KUtils::CharString created;
    if (!KUtils::createUniqueFile(created, prefix.c_str(), suffix.c_str())) {
      logInfo("Scene export %s. Output location: %s", "failed", prefix.c_str());
      return false;
    }
    // Assigned after the file exists, so a failed creation leaves the caller's path empty.
    outputPath = created;
  }

  // `settings` and `params` are handed over by address. Declared before the exporter, they are
  // destroyed after it.
  KUtils::KeloSettingsHolder settings(&KUtils::getKLSceneTitleString, &KUtils::getVersionString);
  KUtils::KeloParams params;
  params.setDefaults();
  const KUtils::SceneInfoWithPlugMan info(job.scene->getPluginManager(), &params, &settings);
  const std::unique_ptr<KUtils::KeloPluginsExporterBase, void (*)(KUtils::KeloPluginsExporterBase*)> exporter(
      KUtils::KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, outputPath.ptr(), 1, progress),
      &KUtils::KeloPluginsExporterBase::deleteKeloPluginsExporter);
  // A missing exporter counts as a failed export and is logged like one.
  const bool exported = exporter && exporter->exportScene(1, 0.0, -1e28, std::numeric_limits<double>::max(), 0) != 0;
  logInfo("Scene export %s. Output location: %s", exported ? "success" : "failed", outputPath.ptr());
  return exported;
}

// stat() follows symbolic links, so a link to a regular file passes. A null path gives false.
bool fileExists(const char* path) {
  struct stat info {};
  // Regular files only: a device or pipe a scene names would never end.
  return path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The digest of the folder text keeps files of the same name apart: "/a/wood.png" and
// "/b/wood.png" get different prefixes, while files from one folder share theirs. The text is
// hashed as it stands, so two spellings of one folder give two names. A null path is treated as
// empty.
void makeFlatAssetName(const char* path, KUtils::StringBuilder& builder) {
  const AssetPathParts parts = splitAssetPath(path ? path : "");
  const std::string digest = assetFolderDigest(parts.folder);
  const std::string fileName(parts.fileName);
  builder.appendFormat("%s_%s", digest.c_str(), fileName.c_str());
}

}  // namespace kldx
