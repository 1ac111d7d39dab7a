// Variant sets of a prim: named sets of alternative opinions, one variant of
// each set selected by the "variants" metadata. The selected variant's
// opinions compose under the prim's own. Edits go to the stage's edit layer.
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/sdf/types.h"
#include "pxr/usd/usd/prim.h"

#include <functional>
#include <string>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class USD_API UsdVariantSet {
public:
    // Authors the variant (and the set) on the prim; true when it exists after.
    bool AddVariant(const std::string& variantName) const;
    // The variants every layer authors for the set, in dictionary order.
    std::vector<std::string> GetVariantNames() const;
    bool HasAuthoredVariant(const std::string& variantName) const;
    // The strongest authored selection; empty when none (or a block) is authored.
    std::string GetVariantSelection() const;
    bool HasAuthoredVariantSelection(std::string* value = nullptr) const;
    bool SetVariantSelection(const std::string& variantName) const;
    bool ClearVariantSelection() const;
    // Authors an empty selection, hiding weaker ones.
    bool BlockVariantSelection() const { return SetVariantSelection(std::string()); }

    const UsdPrim& GetPrim() const { return _prim; }
    const std::string& GetName() const { return _name; }
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }

private:
    friend class UsdVariantSets;
    UsdVariantSet(UsdPrim prim, std::string name) : _prim(std::move(prim)), _name(std::move(name)) {}
    // Writes the selection map of the edit layer with `edit` applied.
    bool _EditSelections(const std::function<void(SdfVariantSelectionMap&)>& edit) const;

    UsdPrim _prim;
    std::string _name;
};

class USD_API UsdVariantSets {
public:
    explicit UsdVariantSets(UsdPrim prim) : _prim(std::move(prim)) {}

    // Lists the set on the prim in the edit layer (prepended) and authors it.
    UsdVariantSet AddVariantSet(const std::string& variantSetName) const;
    // The composed variant set names, in list order.
    std::vector<std::string> GetNames() const;
    bool HasVariantSet(const std::string& variantSetName) const;
    UsdVariantSet GetVariantSet(const std::string& variantSetName) const { return {_prim, variantSetName}; }
    std::string GetVariantSelection(const std::string& variantSetName) const {
        return GetVariantSet(variantSetName).GetVariantSelection();
    }
    bool SetSelection(const std::string& variantSetName, const std::string& variantName) const {
        return GetVariantSet(variantSetName).SetVariantSelection(variantName);
    }
    // The strongest selection of each composed set that has one.
    SdfVariantSelectionMap GetAllVariantSelections() const;

private:
    UsdPrim _prim;
};

PXR_NAMESPACE_CLOSE_SCOPE
