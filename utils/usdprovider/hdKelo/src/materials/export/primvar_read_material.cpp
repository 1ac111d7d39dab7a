#include "hdKelo/primvar_read_material.h"

#include "hdKelo/shader_exporter.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A one-element array as its element: a reader's fallback is one value.
template <class T>
bool firstOf(const VtValue& value, VtValue& element) {
    if (!value.IsHolding<VtArray<T>>() || value.UncheckedGet<VtArray<T>>().empty()) return false;
    element = VtValue(value.UncheckedGet<VtArray<T>>()[0]);
    return true;
}

VtValue asSingleValue(const VtValue& value) {
    VtValue element;
    if (firstOf<GfVec3f>(value, element) || firstOf<float>(value, element) || firstOf<GfVec2f>(value, element) ||
        firstOf<GfVec4f>(value, element) || firstOf<GfVec3d>(value, element) || firstOf<double>(value, element) ||
        firstOf<int>(value, element))
        return element;
    return value;
}

bool isPrimvarReader(const TfToken& identifier) {
    const std::string_view id = identifier.GetString();
    return id.starts_with("UsdPrimvarReader_") || id.starts_with("ND_UsdPrimvarReader_");
}

// The primvar a reader names; empty when it names none.
TfToken readerPrimvar(const HdMaterialNode& node) {
    static const TfToken varname("varname");
    const auto found = node.parameters.find(varname);
    if (found == node.parameters.end()) return {};
    if (found->second.IsHolding<std::string>()) return TfToken(found->second.UncheckedGet<std::string>());
    if (found->second.IsHolding<TfToken>()) return found->second.UncheckedGet<TfToken>();
    return {};
}

SdfPath moved(const SdfPath& path, const SdfPath& from, const SdfPath& to) {
    return path.HasPrefix(from) ? path.ReplacePrefix(from, to) : path;
}

}  // namespace

bool readConstantPrimvars(const SdfPath& material, const SdfPath& copyPath, const SampledValueMap& primvars,
                          HdMaterialNetworkMap& networks) {
    static const TfToken fallback("fallback");
    bool read = false;
    for (auto& [terminal, network] : networks.map)
        for (HdMaterialNode& node : network.nodes) {
            if (!isPrimvarReader(node.identifier)) continue;
            const auto primvar = primvars.find(readerPrimvar(node));
            if (primvar == primvars.end() || primvar->second.interpolation != 0) continue;
            const VtValue value = valueAtTimeZero(primvar->second);
            if (value.IsEmpty()) continue;
            node.parameters[fallback] = asSingleValue(value);
            read = true;
        }
    if (!read) return false;
    for (auto& [terminal, network] : networks.map) {
        for (HdMaterialNode& node : network.nodes) node.path = moved(node.path, material, copyPath);
        for (HdMaterialRelationship& link : network.relationships) {
            link.inputId = moved(link.inputId, material, copyPath);
            link.outputId = moved(link.outputId, material, copyPath);
        }
    }
    for (SdfPath& terminal : networks.terminals) terminal = moved(terminal, material, copyPath);
    return true;
}

Kelo::Plugin primvarReadMaterial(HdSceneDelegate* delegate, HdKeloExporter& exporter, const SdfPath& rprimId,
                                 const SampledValueMap& primvars, const std::set<TfToken>& materialPrimvars) {
    // The material's readers ask the geometry for the primvars they read:
    // without a constant one among them its network is not looked at.
    if (std::none_of(primvars.begin(), primvars.end(), [&](const auto& entry) {
            return entry.second.interpolation == 0 && materialPrimvars.contains(exporter.mapPrimvarName(entry.first));
        }))
        return {};
    const SdfPath material = delegate->GetMaterialId(rprimId);
    if (material.IsEmpty()) return {};
    const VtValue resource = delegate->GetMaterialResource(material);
    if (!resource.IsHolding<HdMaterialNetworkMap>()) return {};
    HdMaterialNetworkMap networks = resource.UncheckedGet<HdMaterialNetworkMap>();
    // The copy is named by what its readers read, so prims holding the
    // same values share it.
    std::size_t key = 0;
    for (const auto& [terminal, network] : networks.map)
        for (const HdMaterialNode& node : network.nodes)
            if (const auto primvar = isPrimvarReader(node.identifier) ? primvars.find(readerPrimvar(node)) : primvars.end();
                primvar != primvars.end() && primvar->second.interpolation == 0)
                key = key * 31 + valueAtTimeZero(primvar->second).GetHash() + std::hash<std::string>()(primvar->first.GetString());
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_primvars_%zx", key);
    const SdfPath copyPath = material.GetParentPath().AppendChild(TfToken(material.GetName() + suffix));
    if (!readConstantPrimvars(material, copyPath, primvars, networks)) return {};

    const std::lock_guard hold(exporter.primvarReadMaterials.mutex);
    Kelo::Plugin& made = exporter.primvarReadMaterials.byPath[copyPath];
    if (!made.handle) {
        HdKeloPrimExportSettings settings;
        HdKeloShaderExporter(exporter, copyPath, networks, settings).exportNetwork();
        made = settings.materialHandle;
    }
    return made;
}
