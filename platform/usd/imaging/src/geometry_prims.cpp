/*
 * Gives the rprim base and the mesh, curve and point prims their default lists of built-in primvar
 * names. Each list is a function-local static, built on the first call, so the returned references
 * stay valid afterwards.
 */
#include "pxr/imaging/hd/basisCurves.h"
#include "pxr/imaging/hd/mesh.h"
#include "pxr/imaging/hd/points.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/imaging/hd/volume.h"

PXR_NAMESPACE_OPEN_SCOPE

const TfTokenVector& HdRprim::GetBuiltinPrimvarNames() const {
    static const TfTokenVector none;
    return none;
}

void HdRprim::_UpdateVisibility(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits) {
    // _visible keeps its last value while the visibility bit is clear, so the delegate is asked
    // only after a change.
    if (HdChangeTracker::IsVisibilityDirty(*dirtyBits, _id)) _visible = delegate->GetVisible(_id);
}

HdMesh::~HdMesh() = default;
HdMeshTopologySharedPtr HdMesh::GetTopology() const { return {}; }
const TfTokenVector& HdMesh::GetBuiltinPrimvarNames() const {
    static const TfTokenVector names{HdTokens->points, HdTokens->normals};
    return names;
}

HdBasisCurves::~HdBasisCurves() = default;
const TfTokenVector& HdBasisCurves::GetBuiltinPrimvarNames() const {
    static const TfTokenVector names{HdTokens->points, HdTokens->normals, HdTokens->widths};
    return names;
}

HdPoints::~HdPoints() = default;
const TfTokenVector& HdPoints::GetBuiltinPrimvarNames() const {
    static const TfTokenVector names{HdTokens->points, HdTokens->normals, HdTokens->widths};
    return names;
}

HdVolume::~HdVolume() = default;

PXR_NAMESPACE_CLOSE_SCOPE
