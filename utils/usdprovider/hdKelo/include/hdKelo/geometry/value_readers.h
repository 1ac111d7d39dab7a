// Readers that turn a Hydra value into the plain value a sync needs, with
// one rule for arrays of generic values, so that a missing or mistyped input
// never stops a sync.
#pragma once

#include "hdKelo/sampled_value_map.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/sdf/path.h"

#include <cstddef>

PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE

// The scene delegate's value of the attribute; the first element of a
// non-empty array of generic values. False (out untouched) when empty.
bool readAttributeValue(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id, const PXR_NS::TfToken& name,
                        PXR_NS::VtValue& out);

// The value at time 0 of the map's entry, its element picked as
// `pickValueElement` does. False when there is no entry or it is empty.
bool readPrimvarMapValue(const SampledValueMap& primvars, const PXR_NS::TfToken& name, std::size_t index,
                         PXR_NS::VtValue& out);

// For an array of generic values: its only element, else the element at
// `index` when there is one, else the whole array; any other value as it is.
// False when the value is empty.
bool pickValueElement(const PXR_NS::VtValue& value, std::size_t index, PXR_NS::VtValue& out);

// An array of path vectors gives its only element, else the one at `index`;
// a single path vector gives itself. False (out untouched) for anything
// else, an empty value, or an index past the end of a longer array.
bool vtValueToPathVector(const PXR_NS::VtValue& value, PXR_NS::SdfPathVector& out, std::size_t index);
