#pragma once
// Shading node types for pipeline tests: "Node0", "Node1", ... of kind 2,
// each with a recording callable in the CPU shader library, or, given a
// missing type name, types whose callables the library lacks.

#include <string>

#include "gpu/shader_library.h"
#include "kldx/params/node_type_callables.h"

namespace kldx_test {

class FakeNodeTypes : public kldx::NodeTypeCallables {
 public:
  explicit FakeNodeTypes(int32_t count, const char* missingType = nullptr)
      : count_(count), missingType_(missingType) {
    if (missingType_) return;
    for (int32_t i = 0; i < count; ++i) gpu::shaders::addNodeCallable(narrow(name(i)));
  }
  int32_t count() const override { return count_; }
  std::wstring getCallableName(int32_t index) const override {
    if (index < 0 || index >= count_) return {};
    return missingType_ ? kldx::nodeCallableName(2, (missingType_ + std::to_string(index)).c_str()) : name(index);
  }
  static std::wstring name(int32_t index) {
    return kldx::nodeCallableName(2, ("Node" + std::to_string(index)).c_str());
  }
  static std::string narrow(const std::wstring& name) { return std::string(name.begin(), name.end()); }

 private:
  int32_t count_;
  const char* missingType_;
};

}  // namespace kldx_test
