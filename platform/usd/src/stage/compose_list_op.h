// Fields composed over a prim's or property's opinions.
#pragma once

#include "pxr/usd/usd/stage.h"

PXR_NAMESPACE_OPEN_SCOPE

// The items of `field`, its list ops applied from the weakest opinion to the
// strongest.
template <class T>
std::vector<T> Usd_ComposeListOp(const std::vector<Usd_Opinion>& opinions, const TfToken& field) {
    std::vector<T> items;
    for (auto it = opinions.rbegin(); it != opinions.rend(); ++it)
        if (const VtValue v = it->layer->GetField(it->path, field); v.IsHolding<SdfListOp<T>>())
            v.UncheckedGet<SdfListOp<T>>().ApplyOperations(&items);
    return items;
}

// The strongest selection authored for `variantSet`; false when none is.
inline bool Usd_FindVariantSelection(const std::vector<Usd_Opinion>& opinions, const std::string& variantSet,
                                     std::string* selection) {
    for (const auto& [layer, at] : opinions) {
        const auto selections = layer->GetFieldAs<SdfVariantSelectionMap>(at, SdfFieldKeys->VariantSelection);
        if (const auto it = selections.find(variantSet); it != selections.end()) {
            *selection = it->second;
            return true;
        }
    }
    return false;
}

PXR_NAMESPACE_CLOSE_SCOPE
