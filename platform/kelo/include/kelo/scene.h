#pragma once
// Renderer scenes: the plug-ins one scene file (or its caller) made through a
// plug-in manager, with the value parameters set on them. A scene owns what
// it made; reading a file adds its plug-ins, in file order, only when the
// whole file is valid.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelo/param_value.h"
#include "kelo/parameter_list.h"
#include "kutils/charstring.h"
#include "kutils/error_code.h"
#include "kutils/plugin_base.h"
#include "kutils/progress_callback.h"

namespace KUtils {

// Where a scene file went wrong: line 0 when the fault has no place in the
// text (a missing file names its path in the message).
struct KeloParseError {
  std::string file;
  int line = 0;
  std::string message;
};

// The time settings of a rendered sequence, shared by the renderer and its
// links; setDefaults gives one frame at time 0, 24 frames per second.
struct KeloSequenceData {
  double time = 0.0;
  double framesPerSecond = 24.0;
  int32_t frameStart = 0;
  int32_t frameEnd = 0;
  int32_t frameStep = 1;

  void setDefaults() { *this = KeloSequenceData{}; }
};

// Decides which plug-in types a read makes. Its first operation answers 1 to
// make plug-ins of the type; `reason` may take why not.
class ScenePluginFilter {
 public:
  virtual int acceptPluginType(const CharString& typeName, CharString& reason, int flags) = 0;

 protected:
  ~ScenePluginFilter() = default;
};

// A scene is an extensible object: callers may attach interfaces to it, and
// derived scenes answer interfaces of their own. The scene itself answers
// only those attached (no USD interface among them).
class KELO_API KeloScene : public PluginBase {
 public:
  // `parser` and `flags` are kept for the callers' sake; the scene has one
  // file form of its own.
  KeloScene(PluginManager* manager, void* parser, int flags);
  ~KeloScene() override;

  virtual PluginManager* getPluginManager();
  // Reads a ".klscene" file: an empty code on success; otherwise the scene is
  // unchanged and getLastError tells where and why.
  virtual ErrorCode readFile(const char* path, ProgressCallback* progress, int flags, void* reserved);
  // The same, making only plug-ins of the types `filter` accepts (every type
  // without one); the others are checked but not made, and references to
  // them read null. `dataText` and `flags` are kept for the callers' sake.
  virtual ErrorCode readFileEx(const char* path, ScenePluginFilter* filter, const char* dataText, int flags,
                               ProgressCallback* progress);
  // The same for text in memory; `fileName` names it in errors.
  virtual ErrorCode readText(const char* text, size_t size, const char* fileName, ProgressCallback* progress);
  virtual const KeloParseError& getLastError() const;

  // New plug-ins of a type, without parameter values (reads give the
  // declared defaults); `id` 0 lets the manager choose the instance id.
  virtual Plugin* newPlugin(uint64_t typeId, const char* name);
  virtual Plugin* newPlugin2(const char* typeName, const char* name);
  virtual Plugin* newPluginWithoutParams(uint64_t typeId, const char* name, uint64_t id);
  virtual Plugin* newPluginWithoutParams2(const char* typeName, const char* name, uint64_t id);
  // Deletes a plug-in the scene made, with its values; references to it read
  // null from then on. 1 when deleted.
  virtual int deletePlugin(uint64_t id, int deleteValues);
  virtual int deletePlugin(Plugin* plugin, int deleteValues);
  // Visits the scene's plug-ins in creation order until the callback answers
  // 0; the number visited.
  virtual int enumPlugins(EnumPluginsCallback* callback);
  // By instance id, or the first plug-in of that name; null when none.
  virtual Plugin* findPlugin(uint64_t id);
  virtual Plugin* findPlugin(const char* name);
  // Deletes every plug-in and value the scene made.
  virtual void freeMem();

  int getNumPlugins() const { return static_cast<int>(plugins_.size()); }
  // The values made for the scene's plug-ins (the owner handed to
  // FactoryParamValue::newParamValue).
  std::vector<std::unique_ptr<FactoryParamValue>>& paramValues() { return values_; }

 protected:
  // Takes over plug-ins made through the manager and the values set on them.
  void adopt(std::vector<Plugin*> plugins, std::vector<std::unique_ptr<FactoryParamValue>> values);

 private:
  ErrorCode read(const char* path, ProgressCallback* progress, ScenePluginFilter* filter);
  ErrorCode parse(const char* text, size_t size, const char* fileName, ProgressCallback* progress,
                  ScenePluginFilter* filter);
  Plugin* create(PluginDesc* desc, const char* name, uint64_t id);
  void setError(const char* file, int line, std::string message);

  PluginManager* manager_;
  std::vector<Plugin*> plugins_;
  std::vector<std::unique_ptr<FactoryParamValue>> values_;
  KeloParseError lastError_;
};

// A scene over `manager`, having read `path` when it is not null; null when
// the file cannot be read (its error is lost: read through a scene to keep it).
KELO_API KeloScene* keloNewDefaultKeloScene(const char* path, PluginManager* manager, void* parser, int flags,
                                            ProgressCallback* progress);
KELO_API void keloDeleteDefaultKeloScene(KeloScene* scene);

}  // namespace KUtils
