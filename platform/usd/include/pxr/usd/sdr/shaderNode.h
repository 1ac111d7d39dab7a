// A shader node: the registry node kind that shading networks name.
#pragma once

#include "pxr/usd/ndr/node.h"

PXR_NAMESPACE_OPEN_SCOPE

class SdrShaderNode : public NdrNode {
public:
    using NdrNode::NdrNode;
};

using SdrShaderNodeConstPtr = const SdrShaderNode*;

PXR_NAMESPACE_CLOSE_SCOPE
