#pragma once
// The scene's exporter for review sessions: the parsed copy of the main
// scene file gets its files listed and renamed to flat names, then is
// written into the session's scene file.
#include <memory>
#include <vector>

#include "scene_exporter.h"

namespace kldx {

class SessionSceneExporter final : public SceneExporter {
 public:
  void setFileList(std::shared_ptr<std::vector<DalmoCreateSessionRequest::File>> files) override {
    files_ = std::move(files);
  }
  // An empty `output` becomes a new temporary file.
  bool exportScene(KUtils::KeloScene* scene, const char* scenePath, SceneHubData& hub, std::string& output,
                   const std::function<void(const char*)>& progress) override;

 private:
  std::shared_ptr<std::vector<DalmoCreateSessionRequest::File>> files_;
};

}  // namespace kldx
