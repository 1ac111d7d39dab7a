/*
 * Shared helpers that turn USD values into renderer lists, names, material ids and parameters. The
 * list converters size the target first and then fill it by index. attachParameter is the common
 * way to hand a parameter over: the exporter adopts it and the plugin gets a plain pointer.
 * importAttributesByBaseName instead matches a prim's authored attributes against the plugin's own
 * parameter descriptions.
 */
#include "usdprovider/direct/conversions.h"

#include "usdprovider/direct_export.h"

#include <kelo/parameter_list.h>

#include "pxr/base/gf/vec2f.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"

#include <algorithm>
#include <cstddef>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// A new list of `convert(element)` for each element.
template <class In, class Convert>
void fillVectors(const VtArray<In>& array, SharedArray<Vector>& target, Convert convert) {
    target.allocate(static_cast<int32_t>(array.size()));
    for (int32_t i = 0; i < target.count(); ++i) target[i] = convert(array[static_cast<std::size_t>(i)]);
}

}  // namespace

// "/World/cam.main" with the suffix "|renderView" becomes "|World|cam_main|renderView". The suffix
// is added after the replacement, so its characters stay as given.
std::string pluginNameFromPath(const std::string& text, const char* suffix) {
    std::string name = text;
    for (char& c : name) {
        if (c == '/')
            c = '|';
        else if (c == '@' || c == '.' || c == ':')
            c = '_';
    }
    if (suffix) name += suffix;
    return name;
}

void namePluginAfterPrim(const UsdPrim& prim, Plugin& plugin, const char* suffix) {
    plugin.setPluginName(pluginNameFromPath(prim.GetPath().GetString(), suffix).c_str());
}

// Two-component values get a zero third component, and single numbers are repeated in all three: 5
// becomes (5, 5, 5). A value of another type leaves the target untouched.
void primvarToVectorList(const VtValue& value, SharedArray<Vector>& target) {
    if (value.IsHolding<VtArray<GfVec2f>>())
        fillVectors(value.UncheckedGet<VtArray<GfVec2f>>(), target,
                    [](const GfVec2f& v) { return Vector{v[0], v[1], 0.0f}; });
    else if (value.IsHolding<VtArray<GfVec3f>>())
        fillVectors(value.UncheckedGet<VtArray<GfVec3f>>(), target,
                    [](const GfVec3f& v) { return Vector{v[0], v[1], v[2]}; });
    else if (value.IsHolding<VtArray<float>>())
        fillVectors(value.UncheckedGet<VtArray<float>>(), target, [](float v) { return Vector{v, v, v}; });
    else if (value.IsHolding<VtArray<int>>())
        fillVectors(value.UncheckedGet<VtArray<int>>(), target, [](int v) {
            const auto f = static_cast<float>(v);
            return Vector{f, f, f};
        });
}

void intTriplesToList(const VtArray<GfVec3i>& triples, SharedArray<int>& target) {
    target.allocate(static_cast<int32_t>(3 * triples.size()));
    // Flattens the triples in order: with i = 7, i / 3 picks triple 2 and i % 3 its component 1.
    for (int32_t i = 0; i < target.count(); ++i) target[i] = triples[static_cast<std::size_t>(i / 3)][i % 3];
}

// With a leading zero each vector moves up one place: three vectors give four entries, and
// vectors[0] lands at index 1. An empty input then still gives one zero entry.
void vectorsWithLeadingZero(const VtArray<GfVec3f>& vectors, SharedArray<Vector>& target, bool leadingZero) {
    const int32_t first = leadingZero ? 1 : 0;
    target.allocate(static_cast<int32_t>(vectors.size()) + first);
    if (target.count() == 0) return;
    if (leadingZero) target[0] = Vector{};
    for (int32_t i = first; i < target.count(); ++i) {
        const GfVec3f& v = vectors[static_cast<std::size_t>(i - first)];
        target[i] = Vector{v[0], v[1], v[2]};
    }
}

int primMaterialId(const UsdPrim& prim, int fallback) {
    static const TfToken mtlId("mtlId");
    const UsdGeomPrimvar primvar = UsdGeomPrimvarsAPI(prim).GetPrimvar(mtlId);
    int id = fallback;
    // A missing primvar, or one whose value can't be read as an int, gives the fallback.
    if (!UsdGeomPrimvar::IsPrimvar(primvar.GetAttr()) || !primvar.GetAttr().Get(&id)) return fallback;
    return id;
}

MaterialSubsetIds materialSubsetIds(const UsdPrim& mesh) {
    MaterialSubsetIds found;
    for (const UsdGeomSubset& subset : UsdShadeMaterialBindingAPI(mesh).GetMaterialBindSubsets()) {
        // A subset without an id of its own takes its position in the list, so the size must be
        // read before the subset is pushed. ids and subsets stay parallel.
        found.ids.push_back(primMaterialId(subset.GetPrim(), static_cast<int>(found.subsets.size())));
        found.subsets.push_back(subset.GetPrim());
        // Keeps `outside` above every subset id, so faces in no subset can't share one: ids 0 and
        // 4 raise it to at least 5.
        found.outside = std::max(found.outside, found.ids.back() + 1);
    }
    return found;
}

bool isScopePrim(const UsdPrim& prim) { return static_cast<bool>(UsdGeomScope(prim)); }

KeloPluginParameter* attachParameter(KeloUsdDirectExporter& exporter, Plugin* plugin,
                                     std::unique_ptr<KeloPluginParameter> parameter) {
    // The exporter adopts the parameter even when there is no plugin to set it on, so the returned
    // pointer doesn't depend on the plugin.
    KeloPluginParameter* const kept = exporter.adopt(std::move(parameter));
    if (KeloPluginInterface* target = plugin ? getKeloPluginInterface(plugin) : nullptr) target->setParameter(kept);
    return kept;
}

const KeloParameterListDesc* parameterDescriptionsOf(Plugin* plugin) {
    KeloPluginInterface* const target = plugin ? getKeloPluginInterface(plugin) : nullptr;
    KeloParameterList* const list = target ? target->getParameterList() : nullptr;
    return list ? list->getListDesc() : nullptr;
}

void importAttributesByBaseName(KeloUsdDirectExporter& exporter, const UsdPrim& prim, Plugin* plugin) {
    const KeloParameterListDesc* const descriptions = parameterDescriptionsOf(plugin);
    if (!descriptions) return;
    KeloPluginInterface* const target = getKeloPluginInterface(plugin);
    for (const UsdAttribute& attribute : prim.GetAuthoredAttributes()) {
        // The base name is the part after the last colon, so "kelo:light:intensity" is looked up
        // as "intensity". Attributes the plugin doesn't describe are skipped.
        const KeloParamDef* const def = descriptions->findParamDef(attribute.GetBaseName().GetText());
        if (!def) continue;
        if (KeloPluginParameter* const made = exporter.makeParameter(attribute, *def)) target->setParameter(made);
    }
}
