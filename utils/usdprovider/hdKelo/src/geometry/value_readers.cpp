/*
 * Reads single values out of delegate attributes and primvar maps, unwrapping the VtArray
 * containers they may come in. The functions return false when there is nothing to read, and then
 * leave `out` untouched.
 */
#include "hdKelo/geometry/value_readers.h"

#include "pxr/base/vt/array.h"
#include "pxr/imaging/hd/sceneDelegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

bool readAttributeValue(HdSceneDelegate* delegate, const SdfPath& id, const TfToken& name, VtValue& out) {
    VtValue value = delegate->Get(id, name);
    if (value.IsEmpty()) return false;
    if (value.IsHolding<VtArray<VtValue>>()) {
        const auto& elements = value.UncheckedGet<VtArray<VtValue>>();
        // `elements` refers to storage held by `value`, so the element is copied into a temporary
        // first; only then is `value` overwritten. An empty array is passed on as it is.
        if (!elements.empty()) value = VtValue(elements[0]);
    }
    out = std::move(value);
    return true;
}

bool readPrimvarMapValue(const SampledValueMap& primvars, const TfToken& name, std::size_t index, VtValue& out) {
    const auto entry = primvars.find(name);
    if (entry == primvars.end()) return false;
    // An entry without a value at time zero ends as false, through the empty check in
    // pickValueElement.
    return pickValueElement(valueAtTimeZero(entry->second), index, out);
}

bool pickValueElement(const VtValue& value, std::size_t index, VtValue& out) {
    if (value.IsEmpty()) return false;
    if (value.IsHolding<VtArray<VtValue>>()) {
        const auto& elements = value.UncheckedGet<VtArray<VtValue>>();
        // A lone element serves whatever index is asked for, so one value can be shared by all.
        if (elements.size() == 1) {
            out = elements[0];
            return true;
        }
        if (index < elements.size()) {
            out = elements[index];
            return true;
        }
    }
    // Plain values ignore the index. An array whose index is out of range also lands here and is
    // handed out whole: index 5 into 3 elements gives the array itself and true.
    out = value;
    return true;
}

bool vtValueToPathVector(const VtValue& value, SdfPathVector& out, std::size_t index) {
    if (value.IsHolding<SdfPathVector>()) {
        out = value.UncheckedGet<SdfPathVector>();
        return true;
    }
    if (!value.IsHolding<VtArray<SdfPathVector>>()) return false;
    const auto& vectors = value.UncheckedGet<VtArray<SdfPathVector>>();
    if (vectors.size() == 1) {
        out = vectors[0];
        return true;
    }
    // Unlike pickValueElement, an index out of range fails here, and so does an empty array.
    if (index >= vectors.size()) return false;
    out = vectors[index];
    return true;
}
