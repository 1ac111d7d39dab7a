/*
 * Translates the displacement and volume terminals of a material into the prim's export settings.
 * Each entry point views its network, leaves at once if it is empty, and branches on the terminal
 * node's identifier. Textures and plug-ins behind the terminals are exported through the shared
 * HdKeloShaderExporter, so nodes it has already made are reused. Authored values overwrite single
 * settings fields and unauthored ones leave them as they were. Hashes of the node path, flags and
 * parameters are stored beside the displacement settings.
 */
#include "hdKelo/materials/shader_writers.h"

#include "hdKelo/converters.h"

#include <kutils/containers/farm_hash.h>

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Parameter type codes of the renderer's plug-in and texture inputs.
constexpr int kTerminalFirstTextureCode = 10;
// Both ends of the range are included: 10 and 17 count as texture inputs, 9 and 18 do not.
constexpr int kTerminalLastTextureCode = 17;

// Overwrites `field` with the node's parameter when it is authored and reads.
template <class T>
void readTerminalParam(const HdMaterialNode& node, const TfToken& name, T& field) {
    const VtValue* value = nodeParameter(node, name);
    if (!value) return;
    // The type of the field selects the converter. Each branch reads into a local first, so a
    // value that fails to convert leaves the field as it was. A type not named here is read as an
    // int and converted on assignment, so a new field of another kind needs its own branch.
    if constexpr (std::is_same_v<T, bool>) {
        if (bool read = false; vtValueToBool(*value, read, 0, HdKelo::kConvertAny)) field = read;
    } else if constexpr (std::is_same_v<T, float>) {
        if (float read = 0.0f; vtValueToFloat(*value, read, 0, HdKelo::kConvertAny)) field = read;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (std::string read; vtValueToString(*value, read, 0, HdKelo::kConvertAny)) field = read;
    } else if constexpr (std::is_same_v<T, KUtils::Color>) {
        if (GfVec3f read; vtValueToVec3f(*value, read, 0, HdKelo::kConvertAny)) field = {read[0], read[1], read[2]};
    } else {
        if (int read = 0; vtValueToInt(*value, read, 0, HdKelo::kConvertAny)) field = read;
    }
}

// The displacement and subdivision settings a renderer displacement node
// authors.
void readDisplacementParams(const HdMaterialNode& node, HdKeloPrimExportSettings& s) {
    // Relies on readTerminalParam to skip what is not authored, so these fields hold the settings'
    // earlier values unless the node overrides them.
    const auto& t = displacementTokens();
    readTerminalParam(node, t.displacementAmount, s.displacementAmount);
    readTerminalParam(node, t.displacementShift, s.displacementShift);
    readTerminalParam(node, t.keepContinuity, s.keepContinuity);
    readTerminalParam(node, t.waterLevel, s.waterLevel);
    // Some parameters land in fields with unlike names: this one in extraA, imageWidth in extraB,
    // displace2d in extraC and type in displacementMode.
    readTerminalParam(node, t.vectorDisplacement, s.extraA);
    readTerminalParam(node, t.mapChannel, s.mapChannel);
    readTerminalParam(node, t.imageWidth, s.extraB);
    readTerminalParam(node, t.cacheNormals, s.cacheNormals);
    readTerminalParam(node, t.objectSpaceDisplacement, s.objectSpaceDisplacement);
    readTerminalParam(node, t.useGlobals, s.useGlobals);
    readTerminalParam(node, t.viewDep, s.viewDependent);
    readTerminalParam(node, t.edgeLength, s.edgeLength);
    readTerminalParam(node, t.maxSubdivs, s.maxSubdivs);
    readTerminalParam(node, t.useBounds, s.useBounds);
    readTerminalParam(node, t.minBound, s.minBound);
    readTerminalParam(node, t.maxBound, s.maxBound);
    readTerminalParam(node, t.mapChannelName, s.mapChannelName);
    readTerminalParam(node, t.type, s.displacementMode);
    readTerminalParam(node, t.staticDisplacement, s.staticMode);
    readTerminalParam(node, t.displace2d, s.extraC);
    readTerminalParam(node, t.displace2dMultiTile, s.displace2dMultiTile);
    readTerminalParam(node, t.resolution, s.resolution);
    readTerminalParam(node, t.precision, s.precision);
    readTerminalParam(node, t.tightBounds, s.tightBounds);
    readTerminalParam(node, t.filterTexture, s.filterTexture);
    readTerminalParam(node, t.filterBlur, s.filterBlur);
    readTerminalParam(node, t.preserveGeometryBorders, s.preserveGeometryBorders);
    readTerminalParam(node, t.preserveMapBorders, s.preserveMapBorders);
    readTerminalParam(node, t.classicCatmark, s.classicCatmark);
}

// The displacing node's path XOR the hash of every parameter value of the
// network, so that any edit of the network is seen.
std::uint64_t displacementParameterHash(const HdMaterialNetwork& network, const HdMaterialNode& node) {
    std::uint64_t hash = SdfPath::Hash{}(node.path);
    for (const HdMaterialNode& each : network.nodes)
        for (const auto& [name, value] : each.parameters) hash ^= value.GetHash();
    return hash;
}

}  // namespace

std::uint32_t displacementKeyOf(const SdfPath& node, std::uint8_t flags) {
    // The flags are widened to 64 bits so that the key is two equal words without padding, whose
    // bytes would be undefined and make the hash differ between runs.
    const std::array<std::uint64_t, 2> key{SdfPath::Hash{}(node), std::uint64_t{flags}};
    std::array<char, sizeof(key)> bytes{};
    std::memcpy(bytes.data(), key.data(), bytes.size());
    // Keeps the low 32 bits of the 64-bit hash. The flags are hashed with the path, so the same
    // node gets a different key when, say, subdivision is requested as well.
    return static_cast<std::uint32_t>(KUtils::farmHash64(bytes.data(), bytes.size()));
}

// MaterialX displacement nodes carry one input and a scale, while other nodes are read as the
// renderer's own displacement node with its full set of parameters. Both routes end in the same
// hash over the node path and request flags.
void exportDisplacementTerminal(HdKeloShaderExporter& shaderExporter, const HdMaterialNetwork& network) {
    const ShaderNetworkView view(network);
    if (view.isEmpty()) return;
    const HdMaterialNode& node = view.terminal();
    HdKeloPrimExportSettings& s = shaderExporter.settings();
    const auto& mtlx = mtlxNodeTable();
    const auto& t = displacementTokens();
    if (node.identifier == mtlx.ND_displacement_float || node.identifier == mtlx.ND_displacement_vector3) {
        // Cleared up front, so that a displacement node with nothing connected requests nothing.
        s.requestFlags = 0;
        if (const Kelo::PluginOutput texture =
                shaderExporter.exportInput(view, node, TfToken("displacement"), kTextureFlagLinear);
            texture.handle) {
            s.requestFlags = HdKeloPrimExportSettings::requestDisplacement;
            s.displacementTexture = texture;
            // Mode 2 stands for the vector node and 1 for the float node.
            s.displacementMode = node.identifier == mtlx.ND_displacement_vector3 ? 2 : 1;
            // The amount is set to 1 before the scale is read. An authored scale of 0.3 gives 0.3,
            // and without one the amount is 1, not a leftover from an earlier export.
            s.displacementAmount = 1.0f;
            readTerminalParam(node, mtlx.scale, s.displacementAmount);
        }
    } else {
        bool use = false;
        bool subdivide = false;
        readTerminalParam(node, t.keloDisplUse, use);
        readTerminalParam(node, t.renderAsSubdivision, subdivide);
        // The two requests are independent: either, both or neither bit may be set, and an
        // unauthored switch counts as off.
        s.requestFlags = static_cast<std::uint8_t>((subdivide ? HdKeloPrimExportSettings::requestSubdivision : 0) |
                                                   (use ? HdKeloPrimExportSettings::requestDisplacement : 0));
        if (s.requestFlags == 0) return;
        Kelo::PluginOutput texture;
        // The first input that yields a plug-in wins, in the order listed; later ones are then not
        // exported.
        for (const TfToken& input : {t.displacementTex, t.displacementTexColor, t.displacementTexFloat})
            if (texture = shaderExporter.exportInput(view, node, input, 0); texture.handle) break;
        const VtValue* path = nodeParameter(node, t.displacementTexture);
        // The file path is a fallback for when none of the three inputs is connected. It becomes a
        // bitmap texture read with the linear flag.
        if (std::string file; !texture.handle && path && vtValueToString(*path, file, 0, HdKelo::kConvertAny))
            texture = exportBitmapTexture(shaderExporter.exporter(), file, s.userAttributeNames, 0,
                                          kTextureFlagLinear, "uv");
        // Without a texture the earlier one is kept, since subdivision alone may be requested.
        if (texture.handle) s.displacementTexture = texture;
        readDisplacementParams(node, s);
        // Unlike displacementHash, this also covers the parameter values, so changing an amount
        // gives a new value although the path and flags stay the same.
        s.displacementKey = displacementParameterHash(network, node);
    }
    s.displacementHash = displacementKeyOf(node.path, s.requestFlags);
}

// The part of the identifier after "kelo:" selects the kind: 1 for a simulation volume, 2 for fog
// and 3 for foam. Another type after that prefix sets only the volume name and leaves the kind to
// the caller.
void exportVolumeTerminal(HdKeloShaderExporter& shaderExporter, const HdMaterialNetwork& network) {
    const ShaderNetworkView view(network);
    if (view.isEmpty()) return;
    const HdMaterialNode& node = view.terminal();
    HdKeloPrimExportSettings& s = shaderExporter.settings();
    HdKeloExporter& exporter = shaderExporter.exporter();
    s.volumeName = exporter.getPluginName(node.path);

    static constexpr std::string_view kKeloNamespace = "kelo:";
    const std::string& identifier = node.identifier.GetString();
    const auto at = identifier.find(kKeloNamespace);
    // A node outside the Kelo namespace is treated as a simulation volume without shader
    // parameters; the table is cleared so that none remain from before.
    if (at == std::string::npos) {
        s.volumeKind = 1;
        s.volume.volumeShaderTable.clear();
        return;
    }
    // For "kelo:EnvironmentFog" the match is at 0 and the type starts at index 5. The view points
    // into the token's text, so it is valid only while the node is.
    const std::string_view type = std::string_view(identifier).substr(at + kKeloNamespace.size());
    if (type == "EnvironmentFog") {
        s.volumeKind = 2;
        readTerminalParam(node, TfToken("enabled"), s.volumeEnabled);
        s.volumePlugin = shaderExporter.exportNode(view, node, ShaderConnection{}, 0);
    } else if (type == "SklShaderSim") {
        s.volumeKind = 1;
        // Emptied before copying, because a parameter removed from the node would otherwise stay
        // in the table.
        s.volume.volumeShaderTable.clear();
        for (const auto& [name, value] : node.parameters) s.volume.volumeShaderTable[name] = value;
        // The list of texture inputs comes from the plug-in type's description. Without one, the
        // parameters are still passed on but no connections are looked up.
        if (const Kelo::PluginMetaImpl* meta = exporter.getPluginTypeMeta(std::string(type)))
            for (const std::string& name : meta->propertyNames()) {
                const Kelo::PropertyMetaImpl* property = meta->propertyMeta(name);
                const int code = property ? property->type() : -1;
                // A property without meta data has code -1 and drops out with the other
                // non-texture types. "cache" is left out by name, whatever its type.
                if (code < kTerminalFirstTextureCode || code > kTerminalLastTextureCode || name == "cache") continue;
                // Unconnected inputs are stored too, as empty outputs, which replaces a connection
                // left from an earlier export.
                s.volume.connections[name] = shaderExporter.exportInput(view, node, TfToken(name), 0);
            }
    } else if (type == "SklShaderFoam") {
        s.volumeKind = 3;
        s.foamPlugin = shaderExporter.exportNode(view, node, ShaderConnection{}, 0);
        // Comes after exportNode so that it overrides an "enabled" value written while the node
        // was exported.
        exporter.setBool(s.foamPlugin, "enabled", false);
    }
}
