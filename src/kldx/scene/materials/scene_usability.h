#pragma once
// Whether the scene may still take GPU work: a step that failed breaks it,
// and a broken scene records nothing more until it is cleared.

namespace kldx {

class SceneUsability {
 public:
  virtual bool usable() const = 0;

 protected:
  ~SceneUsability() = default;
};

}  // namespace kldx
