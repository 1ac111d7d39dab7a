#pragma once
// What the export of the main scene file for a new review session fills,
// and the exporter role that writes it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kutils/charstring.h"

namespace KUtils {
class KeloScene;
}

namespace kldx {

struct SceneHubData;

struct DalmoCreateSessionRequest {
  // One file the session needs, as the exporter lists it.
  struct File {
    KUtils::CharString path;
  };
  // What the exporter writes for the session.
  std::string output;
  // The main scene file's name, without its folder.
  KUtils::CharString sceneFileName;
  std::shared_ptr<std::vector<File>> files;
};

class SceneExporter {
 public:
  virtual void setFileList(std::shared_ptr<std::vector<DalmoCreateSessionRequest::File>> files) = 0;
  // Exports `scene` (read from the main scene file) into `output`; true on
  // success. The scene is borrowed for the call.
  virtual bool exportScene(KUtils::KeloScene* scene, SceneHubData& hub, std::string& output,
                           const std::function<void(const char*)>& progress) = 0;

 protected:
  ~SceneExporter() = default;
};

}  // namespace kldx
