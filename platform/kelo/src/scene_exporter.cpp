/*
 * Writes a scene's plug-ins to a file as text headed by a generator string. The exporter gathers
 * the plug-ins, builds the whole text in memory and only then opens the file, reporting failure
 * through its return value, lastError and the progress callback.
 */
#include "kelo/scene_exporter.h"

#include <cstdio>
#include <memory>

#include "scene_file.h"

namespace KUtils {

const char* getKLSceneTitleString() { return "kelo"; }
const char* getVersionString() { return "1.0"; }

// Joins the non-empty parts with one space, giving "kelo 1.0" for the default functions; a missing
// part leaves no stray space.
std::string KeloSettingsHolder::generator() const {
  std::string text;
  for (TextFunction part : {title_, version_}) {
    const char* piece = part ? part() : nullptr;
    if (!piece || !*piece) continue;
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

namespace {

class Exporter final : public KeloPluginsExporterBaseExt {
 public:
  Exporter(const SceneInfoWithPlugMan& info, const char* path, ProgressCallback* progress)
      : info_(info), path_(path ? path : ""), progress_(progress) {}

  int exportScene(int, double time, double start, double end, int) override {
    struct Collect final : EnumPluginsCallback {
      std::vector<Plugin*> plugins;
      int32_t visit(Plugin* p) override {
        // Plug-ins that answer to this interface opt out of being exported.
        if (!p->getInterface(kDontExportInterfaceId)) plugins.push_back(p);
        return 1;
      }
    } collect;
    // A scene takes precedence; the manager's plug-ins are used only without one.
    if (info_.scene) {
      info_.scene->enumPlugins(&collect);
    } else if (info_.plugman) {
      info_.plugman->enumPlugins(&collect);
    }
    const KeloSettingsHolder core(&getKLSceneTitleString, &getVersionString);
    const std::string generator = (info_.settings ? info_.settings : &core)->generator();
    const std::string text = kelo::writeSceneText(collect.plugins, generator, time, start, end);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.c_str(), "wb"), &std::fclose);
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closed by hand because buffered data may fail to reach the disk only now. release() keeps
    // the unique_ptr from closing twice, and the close comes first in the condition so it runs
    // even after a failed write.
    if (file) ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) {
      error_ = "cannot write " + path_;
      // The message goes through "%s" because a path may contain percent signs.
      if (progress_) progress_->messageLevel9998("%s", error_.c_str());
      return 0;
    }
    error_.clear();
    return 1;
  }
  const std::string& lastError() const override { return error_; }

 private:
  // The struct is copied, but the scene, manager and settings it points to must live until
  // exportScene has run.
  SceneInfoWithPlugMan info_;
  std::string path_;
  ProgressCallback* progress_;
  std::string error_;
};

}  // namespace

KeloPluginsExporterBase* KeloPluginsExporterBaseExt::newKeloPluginsExporter(const SceneInfoWithPlugMan& info,
                                                                           const char* path, int,
                                                                           ProgressCallback* progress) {
  return new Exporter(info, path, progress);
}

}  // namespace KUtils
