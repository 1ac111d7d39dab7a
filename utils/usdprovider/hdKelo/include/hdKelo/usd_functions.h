// The attribute and stage lookups every part of the provider shares.
#pragma once

#include <kutils/maths/vector.h>

#include "pxr/base/gf/vec3f.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/stage.h"

#include <string>

namespace KeloUsd {

// The attribute "<prefix>:<type>_<parameter>", else "<prefix>:<type>:<parameter>";
// an invalid attribute on the pseudo-root.
PXR_NS::UsdAttribute getNamespacedAttribute(const PXR_NS::UsdPrim& prim, const std::string& prefix,
                                            const std::string& typeName, const std::string& parameterName);

// The attribute `name` when it has an authored value, else "inputs:<name>"
// when that one has any value; an invalid attribute otherwise.
PXR_NS::UsdAttribute getAttributeOrInput(const PXR_NS::UsdPrim& prim, const PXR_NS::TfToken& name);

// The "primvars:kelo" LightMesh switch at the default time; false when absent.
bool isMeshLightEnabled(const PXR_NS::UsdPrim& prim);

// Whether the direct walk's node of the prim places its descendants, so
// that their own transforms stop below it: an "Xform" group whose transform
// and ancestors' transforms hold still, or a point instancer (which places
// its prototypes).
bool placesItsChildren(const PXR_NS::UsdPrim& prim);
// The nearest ancestor of `prim` that places its children, else an invalid prim.
PXR_NS::UsdPrim placingAncestor(const PXR_NS::UsdPrim& prim);

// The product of the local transformations of the prim and its ancestors at
// `time`; with `stopAtXform` the walk ends below the nearest ancestor that
// places its children.
KUtils::Transform getPrimTransform(const PXR_NS::UsdPrim& prim, PXR_NS::UsdTimeCode time, bool stopAtXform);
// The product of the local transformations of the prim and its ancestors
// below `stop` (all of them for an invalid prim) at `time`.
KUtils::Transform getPrimTransformBelow(const PXR_NS::UsdPrim& prim, PXR_NS::UsdTimeCode time,
                                        const PXR_NS::UsdPrim& stop);

}  // namespace KeloUsd

// (0, 1, 0) for a "Y" up axis, (0, 0, 1) for "Z", zero otherwise.
PXR_NS::GfVec3f getStageUpAxisVector(const PXR_NS::UsdStageWeakPtr& stage);
float getStageMetersPerUnit(const PXR_NS::UsdStageWeakPtr& stage);
// False for an imageable prim that is invisible (authored at the default
// time, or computed at `time`) or whose purpose is "guide" or "proxy".
bool isPrimVisible(const PXR_NS::UsdPrim& prim, PXR_NS::UsdTimeCode time);
// isPrimVisible for a prim whose parent passed it: only what the prim
// itself authors can hide it (what it leaves out it inherits from a parent
// that is shown), so no ancestor is read.
bool isPrimVisibleBelowVisibleParent(const PXR_NS::UsdPrim& prim, PXR_NS::UsdTimeCode time);
