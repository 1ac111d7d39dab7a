#pragma once
// Writes plug-ins to a ".klscene" file: every set parameter of each plug-in,
// keys limited to the export's time range. Plug-ins that carry the
// do-not-export marker are left out.

#include <string>

#include "kelo/dont_export.h"
#include "kelo/scene.h"

namespace KUtils {

// What to export: the scene's plug-ins in its order, or without a scene every
// plug-in of the manager in its enumeration order.
struct SceneInfoWithPlugMan {
  PluginManager* plugman = nullptr;
  KeloScene* scene = nullptr;
};

class KELO_API KeloPluginsExporterBase {
 public:
  virtual ~KeloPluginsExporterBase() = default;
  // Writes the file; non-zero on success. Keys outside [start, end] are left
  // out; `time` is the time of values written without keys.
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
