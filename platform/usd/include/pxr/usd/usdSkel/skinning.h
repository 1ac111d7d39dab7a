// Linear blend skinning of point-based prims by their skeletons: joint
// transforms from a skeleton's rest or bind pose and the animation bound
// to it, and points posed by their joint influences.
#pragma once

#include "pxr/base/vt/types.h"
#include "pxr/pxr.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/timeCode.h"

#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

// Joint-local transforms from per-joint translations, rotations (unit
// quaternions) and scales: scale, then rotate, then translate. False when
// the three arrays differ in length.
USDSKEL_API bool UsdSkelMakeTransforms(const VtVec3fArray& translations, const VtQuatfArray& rotations,
                                       const VtVec3hArray& scales, VtMatrix4dArray* xforms);

// The parent of each joint of a skeleton's ordered joint paths ("Hips",
// "Hips/Spine", ...): the index of the nearest ancestor path in the list, or
// -1 for a root.
USDSKEL_API VtIntArray UsdSkelComputeParentIndices(const VtTokenArray& joints);

// Skeleton-space transforms from joint-local ones: each joint's local
// transform composed with its parent's skeleton-space transform. False when
// a parent does not come before its child or the arrays differ in length.
USDSKEL_API bool UsdSkelConcatJointTransforms(const VtIntArray& parents, const VtMatrix4dArray& localXforms,
                                              VtMatrix4dArray* skelXforms);

// Poses `points` by linear blend skinning: each point, moved by the
// geometry bind transform, is the weighted sum of it moved by the skinning
// transforms of its `influencesPerPoint` joints. A constant set of
// influences (as many as `influencesPerPoint`) poses every point alike.
// False, leaving the points, when the influences do not match the points or
// name a joint that `jointXforms` lacks.
USDSKEL_API bool UsdSkelSkinPointsLBS(const GfMatrix4d& geomBindTransform, const VtMatrix4dArray& jointXforms,
                                      const VtIntArray& jointIndices, const VtFloatArray& jointWeights,
                                      int influencesPerPoint, VtVec3fArray* points);

// Poses `normals` as UsdSkelSkinPointsLBS poses points, through the
// inverse transposes of the transforms, each of unit length after.
USDSKEL_API bool UsdSkelSkinNormalsLBS(const GfMatrix4d& geomBindTransform, const VtMatrix4dArray& jointXforms,
                                       const VtIntArray& jointIndices, const VtFloatArray& jointWeights,
                                       int influencesPerPoint, VtVec3fArray* normals);

// How one point-based prim is skinned, resolved through the skeleton
// bindings it inherits (a "skel:skeleton" on it or an ancestor, and the
// nearest "skel:joints", "primvars:skel:jointIndices", "jointWeights" and
// "geomBindTransform"), with the animation the skeleton's
// "skel:animationSource" (on it or an ancestor) binds, its joints mapped to
// the skeleton's by name, and the prim's own blend shapes ("skel:blendShapes"
// and the BlendShape prims of "skel:blendShapeTargets", their in-betweens
// left out), weighed by the animation's "blendShapeWeights" by name.
class USDSKEL_API UsdSkelSkinningQuery {
public:
    UsdSkelSkinningQuery() = default;
    // Invalid when the prim holds neither joint influences nor blend shapes,
    // or binds no skeleton.
    explicit UsdSkelSkinningQuery(const UsdPrim& prim);

    bool IsValid() const { return static_cast<bool>(_skeleton); }
    explicit operator bool() const { return IsValid(); }
    const UsdPrim& GetSkeleton() const { return _skeleton; }

    // The prim's points at `time` moved by its blend shapes, then posed by
    // its skeleton, in the prim's own space. False, with a warning naming
    // the prim and the reason, when the binding cannot pose them; the points
    // are then as authored.
    bool ComputeSkinnedPoints(UsdTimeCode time, VtVec3fArray* points) const;
    // Its authored normals (of points or of face corners, "primvars:normals"
    // over "normals") posed alike; false for normals of faces or of the
    // whole prim, which are left as authored.
    bool ComputeSkinnedNormals(UsdTimeCode time, VtVec3fArray* normals) const;
    // The attributes whose time samples move the pose: the animation's
    // translations, rotations, scales and blend shape weights.
    std::vector<UsdAttribute> GetTimeVaryingAttributes() const;

private:
    bool _SkinningTransforms(UsdTimeCode time, VtMatrix4dArray* xforms) const;
    // Poses points or normals; face-varying values follow the influences of
    // the points `faceVertexIndices` names at each corner.
    bool _Skin(UsdTimeCode time, const VtIntArray* faceVertexIndices, bool normals, VtVec3fArray* values) const;

    UsdPrim _prim, _skeleton, _animation;
};

PXR_NAMESPACE_CLOSE_SCOPE
