#include "hdKelo/materials/primvar_read_material.h"

#include "hdKelo/materials/shader_exporter.h"

#include "pxr/base/gf/vec2f.h"
#include "pxr/base/gf/vec3d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec4f.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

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

// Scalar readers: of a number or, spelt either way, an integer.
bool isScalarReader(const TfToken& identifier) {
    const std::string_view id = identifier.GetString();
    return id.ends_with("_float") || id.ends_with("_int") || id.ends_with("_integer");
}

// Readers of one, three or four components, which a channel's values give
// (a scalar channel holds its value in all three).
bool readsChannels(const TfToken& identifier) {
    static constexpr const char* kSuffixes[] = {"_float3", "_float4", "_color3", "_color4", "_vector3", "_vector4"};
    const std::string_view id = identifier.GetString();
    return isScalarReader(identifier) ||
           std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* suffix) { return id.ends_with(suffix); });
}

// Values of one, three or four components.
bool holdsChannelValues(const VtValue& value) {
    return value.IsHolding<VtArray<GfVec3f>>() || value.IsHolding<VtArray<GfVec4f>>() ||
           value.IsHolding<VtArray<GfVec3d>>() || value.IsHolding<VtArray<float>>() ||
           value.IsHolding<VtArray<double>>() || value.IsHolding<VtArray<int>>();
}

// The channel a reader reads: its primvar's, when that one varies over the
// prim, the reader gives what a channel holds and `channelOf` finds it;
// else -1.
int readerChannel(const HdMaterialNode& node, const SampledValueMap& primvars, const HdKeloMapChannelOf& channelOf) {
    if (!channelOf || !readsChannels(node.identifier)) return -1;
    const auto primvar = primvars.find(readerPrimvar(node));
    return primvar == primvars.end() || primvar->second.interpolation == 0 ? -1 : channelOf(primvar->first);
}

SdfPath moved(const SdfPath& path, const SdfPath& from, const SdfPath& to) {
    return path.HasPrefix(from) ? path.ReplacePrefix(from, to) : path;
}

}  // namespace

bool readGeometryPrimvars(const SdfPath& material, const SdfPath& copyPath, const SampledValueMap& primvars,
                          HdMaterialNetworkMap& networks, const HdKeloMapChannelOf& channelOf) {
    static const TfToken fallback("fallback"), texture("ND_KeloTexUVW"), generator("ND_KeloUVWGenChannel"),
        component("ND_KeloTexAColorChannel"), uvwgen("uvwgen"), channelParameter("uvw_channel"), out("out"),
        colour("color_a"), mode("mode");
    bool read = false;
    for (auto& [terminal, network] : networks.map) {
        std::vector<HdMaterialNode> generators;
        for (HdMaterialNode& node : network.nodes) {
            if (!isPrimvarReader(node.identifier)) continue;
            if (const int channel = readerChannel(node, primvars, channelOf); channel >= 0) {
                // The channel's values at the hit, interpolated over the
                // triangle as texture coordinates are.
                const SdfPath from = node.path.GetParentPath().AppendChild(TfToken(node.path.GetName() + "_channel"));
                generators.push_back({from, generator, {{channelParameter, VtValue(channel)}}});
                node.parameters.clear();
                if (isScalarReader(node.identifier)) {
                    // A scalar channel holds its value in every component:
                    // the reader gives the first, as a number.
                    const SdfPath values = node.path.GetParentPath().AppendChild(TfToken(node.path.GetName() + "_values"));
                    generators.push_back({values, texture, {}});
                    network.relationships.push_back({from, out, values, uvwgen});
                    network.relationships.push_back({values, out, node.path, colour});
                    node.identifier = component;
                    node.parameters[mode] = VtValue(0);
                } else {
                    network.relationships.push_back({from, out, node.path, uvwgen});
                    node.identifier = texture;
                }
                read = true;
                continue;
            }
            const auto primvar = primvars.find(readerPrimvar(node));
            if (primvar == primvars.end() || primvar->second.interpolation != 0) continue;
            const VtValue value = valueAtTimeZero(primvar->second);
            if (value.IsEmpty()) continue;
            node.parameters[fallback] = asSingleValue(value);
            read = true;
        }
        // Upstream nodes come first: the last node is the network's terminal.
        network.nodes.insert(network.nodes.begin(), generators.begin(), generators.end());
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
                                 const SampledValueMap& primvars, const std::set<TfToken>& materialPrimvars,
                                 const HdKeloMapChannelOf& channelOf) {
    // The material's readers ask the geometry for the primvars they read:
    // without a constant one among them, or one a channel holds,
    // its network is not looked at.
    if (std::none_of(primvars.begin(), primvars.end(), [&](const auto& entry) {
            return materialPrimvars.contains(exporter.mapPrimvarName(entry.first)) &&
                   (entry.second.interpolation == 0 ||
                    (channelOf && holdsChannelValues(valueAtTimeZero(entry.second)) && channelOf(entry.first) >= 0));
        }))
        return {};
    const SdfPath material = delegate->GetMaterialId(rprimId);
    if (material.IsEmpty()) return {};
    const VtValue resource = delegate->GetMaterialResource(material);
    if (!resource.IsHolding<HdMaterialNetworkMap>()) return {};
    HdMaterialNetworkMap networks = resource.UncheckedGet<HdMaterialNetworkMap>();
    // The copy is named by what its readers read, so prims holding the
    // same values (or the same channels) share it.
    std::size_t key = 0;
    for (const auto& [terminal, network] : networks.map)
        for (const HdMaterialNode& node : network.nodes) {
            if (!isPrimvarReader(node.identifier)) continue;
            const auto primvar = primvars.find(readerPrimvar(node));
            if (primvar == primvars.end()) continue;
            const std::size_t name = std::hash<std::string>()(primvar->first.GetString());
            if (const int channel = readerChannel(node, primvars, channelOf); channel >= 0)
                key = key * 31 + name + static_cast<std::size_t>(channel) + 1;
            else if (primvar->second.interpolation == 0)
                key = key * 31 + valueAtTimeZero(primvar->second).GetHash() + name;
        }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_primvars_%zx", key);
    const SdfPath copyPath = material.GetParentPath().AppendChild(TfToken(material.GetName() + suffix));
    if (!readGeometryPrimvars(material, copyPath, primvars, networks, channelOf)) return {};

    const std::lock_guard hold(exporter.primvarReadMaterials.mutex);
    Kelo::Plugin& made = exporter.primvarReadMaterials.byPath[copyPath];
    if (!made.handle) {
        HdKeloPrimExportSettings settings;
        HdKeloShaderExporter(exporter, copyPath, networks, settings).exportNetwork();
        made = settings.materialHandle;
    }
    return made;
}
