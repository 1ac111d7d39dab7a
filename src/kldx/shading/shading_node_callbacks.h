#pragma once
// The data callbacks of the node types, by type name.
#include <string_view>

#include "kldx/shading/shading_node_type.h"

namespace kldx {

// The callbacks registered with the type of that name; none for most.
ShadingNodeCallbacks nodeCallbacks(std::string_view typeName);

}  // namespace kldx
