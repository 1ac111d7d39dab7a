#pragma once
// What the ray-tracing pipeline needs of the shading graph's node types: how
// many are registered and the callable shader that evaluates each. The
// pipeline exports one callable per node type after its fixed ones.

#include <cstdint>
#include <string>

namespace kldx {

class NodeTypeCallables {
 public:
  virtual ~NodeTypeCallables() = default;
  // The number of registered node types.
  virtual int32_t count() const = 0;
  // The export name of node type `index`'s callable; empty out of range.
  virtual std::wstring getCallableName(int32_t index) const = 0;
};

// The node types of a pipeline without shading graphs: none.
class NoNodeTypes final : public NodeTypeCallables {
 public:
  int32_t count() const override { return 0; }
  std::wstring getCallableName(int32_t) const override { return {}; }
};

// A node type's callable: "call_", the kind's prefix ("quenor_" for kind 0,
// "internal_" for 1, "kelo_" for 2) and the type name widened byte by byte.
std::wstring nodeCallableName(int32_t kind, const char* typeName);

}  // namespace kldx
