#pragma once
// Where the files a scene names (included scenes, material files) are
// looked for: the asset import's resolver when it serves the scene.

#include <string>

namespace kldx {

class SceneFileNames {
 public:
  // The file `written` in the scene at `scenePath` (may be null) stands
  // for; the empty text when it stands for none.
  virtual std::string resolve(const char* written, const char* scenePath) const = 0;

 protected:
  ~SceneFileNames() = default;
};

}  // namespace kldx
