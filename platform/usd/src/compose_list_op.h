// List-op fields composed over a layer stack.
#pragma once

#include "pxr/usd/sdf/layer.h"

PXR_NAMESPACE_OPEN_SCOPE

// The items of `field` at `source`, its list ops applied from the weakest
// layer to the strongest.
template <class T>
std::vector<T> Usd_ComposeListOp(const std::vector<SdfLayerHandle>& layers, const SdfPath& source,
                                 const TfToken& field) {
    std::vector<T> items;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (const VtValue v = (*it)->GetField(source, field); v.IsHolding<SdfListOp<T>>())
            v.UncheckedGet<SdfListOp<T>>().ApplyOperations(&items);
    return items;
}

PXR_NAMESPACE_CLOSE_SCOPE
