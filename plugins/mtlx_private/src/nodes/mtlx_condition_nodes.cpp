// Conditionals: if-equal, if-greater and if-greater-or-equal, each a choice
// between in1 and in2 made by the renderer's condition texture.

#include "mtlx_node_types.h"
#include "mtlx_type_ids.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

// Maps every conditional node onto the same condition texture: value1 and value2 are the terms
// compared, in1 is the result when the test holds and in2 when it does not. Swapping the last two
// would invert each node.
constexpr MtlxInputPair kConditionMap[] = {{"value1", "first_term"},
                                           {"value2", "second_term"},
                                           {"in1", "color_if_true"},
                                           {"in2", "color_if_false"},
                                           {nullptr, nullptr}};

}  // namespace

void addConditionNodes(MtlxNodeRegistry& registry) {
  // One spec serves all three comparisons, so it does not say which comparison a node makes.
  const MtlxNodeSpec condition{kTexCondition2, nullptr, kConditionMap};
  for (const char* type : {"float", "color3", "color4", "vector2", "vector3", "vector4"}) {
    for (const char* variant : {"", "I", "B"}) {
      registry.add(std::string("ND_ifequal_") + type + variant, condition);
    }
    // The "B" variants exist for equality only.
    for (const char* variant : {"", "I"}) {
      registry.add(std::string("ND_ifgreater_") + type + variant, condition);
      registry.add(std::string("ND_ifgreatereq_") + type + variant, condition);
    }
  }
}

}  // namespace mtlx_private
