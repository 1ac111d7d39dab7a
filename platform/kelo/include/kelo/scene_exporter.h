#pragma once
// Writes plug-ins to a ".klscene" file: every set parameter of each plug-in,
// keys limited to the export's time range. Plug-ins that carry the
// do-not-export marker are left out.

#include <string>

#include "kelo/dont_export.h"
#include "kelo/scene.h"

namespace KUtils {

// The core's name and version, the default producer of exported files.
KELO_API const char* getKLSceneTitleString();
KELO_API const char* getVersionString();

// Who exports: the title and version functions whose texts name the producer
// in the file's "generator" member (a null function gives no text).
class KELO_API KeloSettingsHolder {
 public:
  using TextFunction = const char* (*)();
  KeloSettingsHolder(TextFunction title, TextFunction version) : title_(title), version_(version) {}

  // "<title> <version>", without the parts whose function is null or
  // answers null.
  std::string generator() const;

 private:
  TextFunction title_;
  TextFunction version_;
};

// The renderer settings an export starts from. The Linux core keeps no
// renderer settings of its own, so there is nothing to set; the record lets
// export set-up code read alike on every platform.
struct KeloParams {
  void setDefaults() { *this = KeloParams{}; }
};

// What to export: the scene's plug-ins in its order, or without a scene every
// plug-in of the manager in its enumeration order. Without a settings holder
// the core's own title and version name the producer.
struct KELO_API SceneInfoWithPlugMan {
  SceneInfoWithPlugMan(PluginManager* manager, KeloParams* renderParams, KeloSettingsHolder* settingsHolder)
      : plugman(manager), params(renderParams), settings(settingsHolder) {}
  explicit SceneInfoWithPlugMan(KeloScene* fromScene, KeloParams* renderParams = nullptr,
                                KeloSettingsHolder* settingsHolder = nullptr)
      : plugman(fromScene ? fromScene->getPluginManager() : nullptr),
        scene(fromScene),
        params(renderParams),
        settings(settingsHolder) {}

  PluginManager* plugman = nullptr;
  KeloScene* scene = nullptr;
  KeloParams* params = nullptr;
  KeloSettingsHolder* settings = nullptr;
};

class KELO_API KeloPluginsExporterBase {
 public:
  virtual ~KeloPluginsExporterBase() = default;
  // Writes the file; non-zero on success. Keys outside [start, end] are left
  // out; a value with no key inside is written as its value at `time`.
  virtual int exportScene(int flags, double time, double start, double end, int reserved) = 0;
  // Why the last export failed (it names the path it could not write).
  virtual const std::string& lastError() const = 0;

  static void deleteKeloPluginsExporter(KeloPluginsExporterBase* exporter) { delete exporter; }
};

class KELO_API KeloPluginsExporterBaseExt : public KeloPluginsExporterBase {
 public:
  static KeloPluginsExporterBase* newKeloPluginsExporter(const SceneInfoWithPlugMan& info, const char* path,
                                                         int flags, ProgressCallback* progress);
};

}  // namespace KUtils
