// A material's shading networks as Hydra hands them to a render delegate:
// nodes with their parameters, the connections between them, and one
// network per terminal.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/path.h"

#include <map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

// One connection, named from the relationship's side: `inputId` and
// `inputName` are the upstream node and its output, `outputId` and
// `outputName` the downstream node and its input.
struct HdMaterialRelationship {
    SdfPath inputId;
    TfToken inputName;
    SdfPath outputId;
    TfToken outputName;
};

struct HdMaterialNode {
    SdfPath path;
    TfToken identifier;
    std::map<TfToken, VtValue> parameters;
};

// The nodes of one terminal's network; the terminal node stands last.
struct HdMaterialNetwork {
    std::vector<HdMaterialRelationship> relationships;
    std::vector<HdMaterialNode> nodes;
    std::vector<TfToken> primvars;
};

// The networks of one material by terminal name.
struct HdMaterialNetworkMap {
    std::map<TfToken, HdMaterialNetwork> map;
    std::vector<SdfPath> terminals;
};

// The sprim base of a render delegate's materials, with the material's own
// dirty bits: its parameters, and its whole network resource.
class HD_API HdMaterial : public HdSprim {
public:
    enum DirtyBits : HdDirtyBits {
        Clean = 0,
        DirtyParams = 1 << 2,
        DirtyResource = 1 << 3,
        AllDirty = DirtyParams | DirtyResource,
    };

    explicit HdMaterial(const SdfPath& id) : HdSprim(id) {}
    ~HdMaterial() override;
};

PXR_NAMESPACE_CLOSE_SCOPE
