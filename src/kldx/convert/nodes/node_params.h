#pragma once
// The parameters node conversion reads of `Node`, `KeloDecal` and
// `KeloClipper` plug-ins, each found by name once per plug-in type rather
// than once per node.

#include <array>
#include <cstdint>
#include <vector>

#include "kldx/params/param_readers.h"

namespace kldx {

enum class NodeParam : uint8_t {
  kTransform,
  kPivotOffset,
  kGeometry,
  kMaterial,
  kVisible,
  kPrimaryVisibility,
  kUserAttributes,
  kUserAttributesBin,
  kObjectId,         // "objectID" of nodes and decals
  kClipperObjectId,  // "object_id" of clippers
  kSceneName,
  kClipMesh,
  kCount
};

// The name a parameter is declared by.
const char* nodeParamName(NodeParam param);

// Answers as the lookups by name do (findParamIndex, paramNamed and the
// readers over them); a name its type does not declare, or declares only
// among its outputs, is looked up by name each time, so that a later
// declaration or an undeclared value set on the plug-in is still found.
class NodeParamIndex {
 public:
  // The definition index, as findParamIndex gives it.
  int index(const RendererPlugin* plugin, NodeParam which);
  // The parameter the plug-in holds a value for, as paramNamed gives it.
  KUtils::KeloPluginParameter* param(const RendererPlugin* plugin, NodeParam which);

  int readInt(const RendererPlugin* plugin, NodeParam which) {
    return readIntParam(plugin, index(plugin, which), 0, 0.0);
  }
  const char* readString(const RendererPlugin* plugin, NodeParam which, int element = 0) {
    return readStringParam(plugin, index(plugin, which), element, 0.0);
  }
  KUtils::Vector readVector(const RendererPlugin* plugin, NodeParam which) {
    return readVectorParam(plugin, index(plugin, which), 0, 0.0);
  }
  KUtils::Transform readTransform(const RendererPlugin* plugin, NodeParam which) {
    return readTransformParam(plugin, index(plugin, which), nullptr, 0, 0.0);
  }
  // As readPluginParam gives element 0.
  RendererPlugin* readPlugin(const RendererPlugin* plugin, NodeParam which);

 private:
  static constexpr int kUnresolved = -2;
  static constexpr size_t kParams = static_cast<size_t>(NodeParam::kCount);
  struct Type {
    const KUtils::KeloParameterListDesc* desc;
    std::array<int, kParams> indices;
  };

  Type* typeOf(const KUtils::KeloParameterListDesc* desc);

  // One entry per plug-in type met: a handful.
  std::vector<Type> types_;
};

}  // namespace kldx
