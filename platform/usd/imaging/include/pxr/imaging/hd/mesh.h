// The rprim base of polygon meshes: a render delegate's mesh derives from it
// and reads the topology, points and normals through its scene delegate.
#pragma once

#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/sceneDelegate.h"

#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

using HdMeshTopologySharedPtr = std::shared_ptr<HdMeshTopology>;

class HD_API HdMesh : public HdRprim {
public:
    explicit HdMesh(const SdfPath& id) : HdRprim(id) {}
    ~HdMesh() override;

    // The topology the prim keeps; none unless the delegate's mesh keeps one.
    virtual HdMeshTopologySharedPtr GetTopology() const;
    const TfTokenVector& GetBuiltinPrimvarNames() const override;
};

PXR_NAMESPACE_CLOSE_SCOPE
