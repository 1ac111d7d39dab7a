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
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/plugin_api/plugin_base.h"
#include "kutils/reporting/progress_callback.h"

namespace KUtils {

// Where a scene file went wrong: line 0 when the fault has no place in the
// text (a missing file names its path in the message).
struct KeloParseError {
  std::string file;
  int line = 0;
  std::string message;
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
  // The plug-in `newId` takes the place of `oldId`: references to the old
  // one name the new one, and the old one is deleted. Without a plug-in
  // `newId`, the old plug-in takes that id. 1 when something changed.
  virtual int replacePlugin(uint64_t oldId, uint64_t newId);
  // Sets the named parameter of plug-in `id` from a value of type
  // `valueType` in its change-buffer form (paramValueSize); 1 when set.
  // Types without that form, and unknown plug-ins, change nothing.
  virtual int indirectParamValueChange(uint64_t id, const char* name, const void* value, int32_t valueType);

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

// The size in bytes of a parameter value of `type` in its change-buffer form
// at `value`, of which `available` bytes may be read: 4 for int, bool and
// float, 8 for double and plug-in ids, 12 for vectors and colours, 16 for
// alpha colours, 36 for matrices, the text and its terminator for strings.
// -1 for other types and for a value that does not fit.
KELO_API int64_t paramValueSize(int32_t type, const void* value, size_t available);

// A scene over `manager`, having read `path` when it is not null; null when
// the file cannot be read (its error is lost: read through a scene to keep it).
// Once USD support is started, a USD file's path gives an unread USD scene
// instead, which the caller sets up and reads.
KELO_API KeloScene* keloNewDefaultKeloScene(const char* path, PluginManager* manager, void* parser, int flags,
                                            ProgressCallback* progress);
KELO_API void keloDeleteDefaultKeloScene(KeloScene* scene);

}  // namespace KUtils
