#pragma once
// The static layout tables of the node types, in registration order (the
// order gives the type index). Generated from the tables in data/.
#include <cstdint>

#include "kldx/shading/shading_node_type.h"

namespace kldx {

struct ShadingNodeTypeRow {
  ShadingNodeKind kind;
  const char* name;
  int32_t dataWords;
  const ShadingNodeInputDesc* inputs;
  int32_t inputCount;
  const ShadingNodeOutputDesc* outputs;
  int32_t outputCount;
};

extern const ShadingNodeTypeRow kShadingNodeTypeRows[];
extern const int32_t kShadingNodeTypeCount;

}  // namespace kldx
