#pragma once
// What the export of the main scene file for a new review session fills,
// and the exporter role that writes it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kldx/livelink/dalmo/dalmo_session_request.h"

namespace KUtils {
class KeloScene;
}

namespace kldx {

struct SceneHubData;

class SceneExporter {
 public:
  virtual void setFileList(std::shared_ptr<std::vector<DalmoCreateSessionRequest::File>> files) = 0;
  // Exports `scene` (read from the main scene file `scenePath`) into
  // `output`; true on success. The scene is borrowed for the call.
  virtual bool exportScene(KUtils::KeloScene* scene, const char* scenePath, SceneHubData& hub, std::string& output,
                           const std::function<void(const char*)>& progress) = 0;

 protected:
  ~SceneExporter() = default;
};

}  // namespace kldx
