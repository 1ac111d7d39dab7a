// An index over one terminal's shading network, and the choice of renderer
// plug-in type by node identifier.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/usd/sdf/path.h"

#include <string>
#include <unordered_map>

// One connection into a node input. All four parts are empty for a terminal,
// which no connection reaches.
struct ShaderConnection {
    PXR_NS::SdfPath upstreamNode;
    PXR_NS::TfToken upstreamOutput;
    PXR_NS::SdfPath downstreamNode;
    PXR_NS::TfToken downstreamInput;
};

// Constant-time lookup of a node by path and of the connection into a node
// input, so a network is walked once from its terminal.
class ShaderNetworkView {
public:
    explicit ShaderNetworkView(const PXR_NS::HdMaterialNetwork& network);

    bool isEmpty() const { return _nodes.empty(); }
    // The network's last node; Hydra puts the terminal last.
    const PXR_NS::HdMaterialNode& terminal() const { return _terminal; }
    // The node feeding `input` of `node`, with `connection` filled; null when
    // the input is not connected or its upstream path names no node here.
    const PXR_NS::HdMaterialNode* findUpstream(const PXR_NS::HdMaterialNode& node, const PXR_NS::TfToken& input,
                                               ShaderConnection& connection) const;

private:
    using InputConnections = std::unordered_map<PXR_NS::TfToken, ShaderConnection, PXR_NS::TfToken::HashFunctor>;

    std::unordered_map<PXR_NS::SdfPath, PXR_NS::HdMaterialNode, PXR_NS::SdfPath::Hash> _nodes;
    PXR_NS::HdMaterialNode _terminal;
    std::unordered_map<PXR_NS::SdfPath, InputConnections, PXR_NS::SdfPath::Hash> _connections;
};

// True when `text` begins with `prefix`.
bool startsWith(const std::string& text, const char* prefix);

// The renderer plug-in type a node identifier is exported as; empty when the
// node is not a plain renderer node.
PXR_NS::TfToken pluginTypeForNode(const PXR_NS::TfToken& identifier);
