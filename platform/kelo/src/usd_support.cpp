#include "kelo/usd_support.h"

#include "kelo/module_path.h"
#include "usd_support_scenes.h"

#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <string>

namespace KUtils {

namespace {

// The started USD support's entries; all null when it is not available.
struct UsdSupportEntries {
  KeloUsdSupportNewScene newScene = nullptr;
  KeloUsdSupportDeleteScene deleteScene = nullptr;
  KeloUsdSupportListDependencies listDependencies = nullptr;
  KeloUsdSupportListPreviewObjects listPreviewObjects = nullptr;
  KeloUsdSupportWriteExportedStage writeExportedStage = nullptr;
  std::string error;
};

UsdSupportEntries startUsdSupport(ProgressCallback* log) {
  UsdSupportEntries entries;
  const std::string path =
      moduleDirectory(reinterpret_cast<const void*>(&keloInitUSDSupport)) + "/usdsupport/libkelo_usdsupport.so";
  // Kept loaded for the life of the process: the scenes it makes outlive any caller.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = ::dlerror();
    entries.error = reason ? reason : "cannot load " + path;
    return entries;
  }
  const auto start = reinterpret_cast<KeloUsdSupportStart>(::dlsym(library, "keloUsdSupportStart"));
  const auto newScene = reinterpret_cast<KeloUsdSupportNewScene>(::dlsym(library, "keloUsdSupportNewScene"));
  const auto deleteScene = reinterpret_cast<KeloUsdSupportDeleteScene>(::dlsym(library, "keloUsdSupportDeleteScene"));
  const auto listDependencies =
      reinterpret_cast<KeloUsdSupportListDependencies>(::dlsym(library, "keloUsdSupportListDependencies"));
  const auto listPreviewObjects =
      reinterpret_cast<KeloUsdSupportListPreviewObjects>(::dlsym(library, "keloUsdSupportListPreviewObjects"));
  const auto writeExportedStage =
      reinterpret_cast<KeloUsdSupportWriteExportedStage>(::dlsym(library, "keloUsdSupportWriteExportedStage"));
  if (!start || !newScene || !deleteScene || !listDependencies || !listPreviewObjects || !writeExportedStage) {
    entries.error = path + " lacks the USD support entries";
    return entries;
  }
  if (const char* failure = start(log)) {
    entries.error = failure;
    return entries;
  }
  entries.newScene = newScene;
  entries.deleteScene = deleteScene;
  entries.listDependencies = listDependencies;
  entries.listPreviewObjects = listPreviewObjects;
  entries.writeExportedStage = writeExportedStage;
  return entries;
}

// Published by a keloInitUSDSupport that started the support.
std::atomic<const UsdSupportEntries*> startedUsdSupport{nullptr};

}  // namespace

ErrorCode keloInitUSDSupport(ProgressCallback* log, void*) {
  static const UsdSupportEntries entries = startUsdSupport(log);
  if (!entries.newScene)
    return ErrorCode("KUtils::keloInitUSDSupport", 1, "USD support is not available: %s", entries.error.c_str());
  startedUsdSupport.store(&entries, std::memory_order_release);
  return {};
}

bool keloIsUsdSceneFile(const char* path) {
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  return dot && (strcasecmp(dot, ".usd") == 0 || strcasecmp(dot, ".usda") == 0 || strcasecmp(dot, ".usdc") == 0 ||
                 strcasecmp(dot, ".usdz") == 0);
}

UsdFileDependencies keloListUsdFileDependencies(const char* path) {
  UsdFileDependencies found;
  const UsdSupportEntries* entries = startedUsdSupport.load(std::memory_order_acquire);
  if (entries && path) entries->listDependencies(path, &found.layers, &found.assets, &found.sequences);
  return found;
}

UsdPreviewObjects keloListUsdPreviewObjects(const char* path) {
  UsdPreviewObjects found;
  const UsdSupportEntries* entries = startedUsdSupport.load(std::memory_order_acquire);
  if (entries && path) entries->listPreviewObjects(path, &found);
  return found;
}

int keloWriteExportedUsdStage(const char* path, PluginManager* manager, const char* outputFile,
                              const UsdAssetRenames* renames) {
  const UsdSupportEntries* entries = startedUsdSupport.load(std::memory_order_acquire);
  return entries && path && outputFile ? entries->writeExportedStage(path, manager, outputFile, renames) : -1;
}

KeloScene* newUsdSupportScene(PluginManager* manager) {
  const UsdSupportEntries* entries = startedUsdSupport.load(std::memory_order_acquire);
  return entries ? entries->newScene(manager) : nullptr;
}

bool deleteUsdSupportScene(KeloScene* scene) {
  const UsdSupportEntries* entries = startedUsdSupport.load(std::memory_order_acquire);
  return entries && entries->deleteScene(scene);
}

}  // namespace KUtils
