/*
 * Reads and edits the variant sets, variants and selections of a prim. Queries combine the
 * opinions the stage gives for the prim's source, while edits go to the stage's edit layer at the
 * prim's own path, once a prim spec is ensured there. Setting and clearing a selection share one
 * helper that rewrites the whole selection map. Adding a variant adds its set first, so the set's
 * spec, child entry and name are in place before the variant's own spec is created.
 */
#include "pxr/usd/usd/variantSets.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/stringUtils.h"
#include "pxr/usd/usd/stage.h"
#include "stage/compose_list_op.h"

#include <algorithm>
#include <set>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Appends `name` to a list of child names when it is not there yet.
bool AddVariantChildName(SdfData& data, const SdfPath& path, const TfToken& field, const TfToken& name) {
    TfTokenVector names = data.Get(path, field).GetWithDefault<TfTokenVector>();
    // False tells the caller that nothing was changed, so it can skip writing the layer.
    if (std::find(names.begin(), names.end(), name) != names.end()) return false;
    names.push_back(name);
    data.Set(path, field, VtValue(names));
    return true;
}

}  // namespace

UsdVariantSets UsdPrim::GetVariantSets() const { return UsdVariantSets(*this); }

UsdVariantSet UsdPrim::GetVariantSet(const std::string& variantSetName) const {
    return GetVariantSets().GetVariantSet(variantSetName);
}

bool UsdPrim::HasVariantSets() const { return !GetVariantSets().GetNames().empty(); }

bool UsdVariantSet::IsValid() const {
    // The pseudo-root can't carry variant sets, and the set name has to be an identifier because
    // it becomes part of a path.
    return _prim && !_prim.IsPseudoRoot() && SdfPath::IsValidIdentifier(_name);
}

std::vector<std::string> UsdVariantSet::GetVariantNames() const {
    std::set<std::string> names;
    // Has to come before the loop, which reaches through _prim to the stage.
    if (!IsValid()) return {};
    // Variants are listed on the path of the set itself, which is a selection with an empty
    // variant: set "look" on /A is read from /A{look=}. The lists of all opinions are united, and
    // the std::set drops names that several layers repeat.
    for (const auto& [layer, at] : _prim._stage->_Opinions(_prim._source))
        for (const TfToken& name :
             layer->GetFieldAs<TfTokenVector>(at.AppendVariantSelection(_name, ""), SdfFieldKeys->VariantChildren))
            names.insert(name.GetString());
    // Dictionary order: "v2" before "v10".
    std::vector<std::string> ordered(names.begin(), names.end());
    // The std::set orders by character, which puts "v10" before "v2", so a second sort is needed.
    std::sort(ordered.begin(), ordered.end(), TfDictionaryLessThan());
    return ordered;
}

bool UsdVariantSet::HasAuthoredVariant(const std::string& variantName) const {
    const std::vector<std::string> names = GetVariantNames();
    return std::find(names.begin(), names.end(), variantName) != names.end();
}

// Leaves `value` untouched when it returns false, and accepts null from callers that only want the
// yes or no.
bool UsdVariantSet::HasAuthoredVariantSelection(std::string* value) const {
    std::string selection;
    if (!IsValid() || !Usd_FindVariantSelection(_prim._stage->_Opinions(_prim._source), _name, &selection))
        return false;
    if (value) *value = selection;
    return true;
}

std::string UsdVariantSet::GetVariantSelection() const {
    std::string selection;
    // The result can be ignored: on failure `selection` is still the empty string it started as.
    HasAuthoredVariantSelection(&selection);
    return selection;
}

// Loads the edit layer's own selection map, not the composed one, lets `edit` change the copy and
// writes the whole map back. Selections of other sets in that layer are kept, and those of other
// layers aren't copied in.
bool UsdVariantSet::_EditSelections(const std::function<void(SdfVariantSelectionMap&)>& edit) const {
    if (!IsValid() || !_prim._stage->_EnsurePrimSpec(_prim.GetPath())) return false;
    const SdfLayerHandle layer = _prim._stage->_EditLayer();
    auto selections = layer->GetFieldAs<SdfVariantSelectionMap>(_prim.GetPath(), SdfFieldKeys->VariantSelection);
    edit(selections);
    // An empty value removes the field, so no empty map stays behind after the last selection is
    // erased.
    layer->SetField(_prim.GetPath(), SdfFieldKeys->VariantSelection,
                    selections.empty() ? VtValue() : VtValue(selections));
    return true;
}

bool UsdVariantSet::SetVariantSelection(const std::string& variantName) const {
    // An empty name is a block; any other must be able to name a variant.
    if (!variantName.empty() && IsValid() &&
        _prim.GetPath().AppendVariantSelection(_name, variantName).IsEmpty())
        return false;
    // Storing an empty name keeps an entry in the map, unlike ClearVariantSelection, which erases
    // the entry so that this layer has no opinion on the set.
    return _EditSelections([&](SdfVariantSelectionMap& selections) { selections[_name] = variantName; });
}

bool UsdVariantSet::ClearVariantSelection() const {
    return _EditSelections([&](SdfVariantSelectionMap& selections) { selections.erase(_name); });
}

bool UsdVariantSet::AddVariant(const std::string& variantName) const {
    // AddVariantSet reports failure through an invalid set, which tests false here.
    if (!IsValid() || !UsdVariantSets(_prim).AddVariantSet(_name)) return false;
    const SdfPath& prim = _prim.GetPath();
    const SdfPath variant = prim.AppendVariantSelection(_name, variantName);
    if (variantName.empty() || variant.IsEmpty()) return false;
    const SdfLayerHandle layer = _prim._stage->_EditLayer();
    // A variant that is already in the edit layer counts as success, so adding it twice is
    // harmless.
    return layer->HasSpec(variant) || layer->CreatePrimSpec(variant, SdfSpecifierOver);
}

// Makes up to three edits on a copy of the layer's data: the set's spec, its entry among the
// prim's children, and its name in the list op. They are put back in one step, so the layer never
// holds just some of them. Each edit is made only if needed.
UsdVariantSet UsdVariantSets::AddVariantSet(const std::string& variantSetName) const {
    const UsdVariantSet set = GetVariantSet(variantSetName);
    if (!set || !_prim._stage->_EnsurePrimSpec(_prim.GetPath())) {
        TF_CODING_ERROR("Cannot add variant set '%s' to <%s>", variantSetName.c_str(), _prim.GetPath().GetText());
        // A set on a null prim fails IsValid, which is how callers see the error.
        return UsdVariantSet(UsdPrim(), variantSetName);
    }
    const SdfLayerHandle layer = _prim._stage->_EditLayer();
    const SdfPath& prim = _prim.GetPath();
    const SdfPath setPath = prim.AppendVariantSelection(variantSetName, "");
    // Copied after _EnsurePrimSpec, so the copy already holds the prim's spec.
    SdfData data = layer->GetDataCopy();
    bool changed = false;
    if (!data.HasSpec(setPath)) {
        data.CreateSpec(setPath, SdfSpecTypeVariantSet);
        changed = true;
    }
    changed |= AddVariantChildName(data, prim, SdfFieldKeys->VariantSetChildren, TfToken(variantSetName));
    SdfStringListOp names = data.Get(prim, SdfFieldKeys->VariantSetNames).GetWithDefault<SdfStringListOp>();
    // Looks at the composed names, so a set that another layer already names gets a spec here but
    // no second name entry.
    if (!HasVariantSet(variantSetName)) {
        // An explicit list op replaces weaker lists and has no use for prepended items, so the
        // name joins the explicit ones: [look] becomes [look, size]. Otherwise the name is
        // prepended, which leaves the names from weaker layers in effect.
        if (names.IsExplicit()) {
            auto items = names.GetExplicitItems();
            items.push_back(variantSetName);
            names.SetExplicitItems(items);
        } else {
            auto items = names.GetPrependedItems();
            items.push_back(variantSetName);
            names.SetPrependedItems(items);
        }
        data.Set(prim, SdfFieldKeys->VariantSetNames, VtValue(names));
        changed = true;
    }
    // Adding the same set again finds nothing to change and doesn't replace the layer's data.
    if (changed) layer->SetData(std::move(data));
    return set;
}

std::vector<std::string> UsdVariantSets::GetNames() const {
    if (!_prim || _prim.IsPseudoRoot()) return {};
    return Usd_ComposeListOp<std::string>(_prim._stage->_Opinions(_prim._source), SdfFieldKeys->VariantSetNames);
}

bool UsdVariantSets::HasVariantSet(const std::string& variantSetName) const {
    const std::vector<std::string> names = GetNames();
    return std::find(names.begin(), names.end(), variantSetName) != names.end();
}

// Covers only sets that GetNames reports, so a selection for an undeclared set is left out, as is
// an empty one.
SdfVariantSelectionMap UsdVariantSets::GetAllVariantSelections() const {
    SdfVariantSelectionMap selections;
    for (const std::string& name : GetNames())
        if (std::string selection; GetVariantSet(name).HasAuthoredVariantSelection(&selection) && !selection.empty())
            selections[name] = selection;
    return selections;
}

PXR_NAMESPACE_CLOSE_SCOPE
