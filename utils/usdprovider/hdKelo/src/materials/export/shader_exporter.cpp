/*
 * Walks a material's networks from their terminals and turns the nodes into Kelo plug-ins, leaving
 * the results in the prim's export settings. exportNode handles one node and exportInput follows a
 * connection upstream back into exportNode, so the two recurse through the graph, partly by way of
 * the node writers. Two pieces of state steer the walk: the path of nodes now being exported,
 * which stops cycles, and the results already made, which are reused when another input reads the
 * same node. The surface result is finally wrapped as a material and placed under a stats plug-in.
 */
#include "hdKelo/materials/shader_exporter.h"

#include "hdKelo/converters.h"
#include "hdKelo/materials/shader_writers.h"

#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Type flag bits of a material: the BRDF bit with the material bit.
constexpr std::uint64_t kShaderExporterMaterialFlags = 0x22;

// Keeps a node on the walk's current path while its inputs are exported.
class ShaderWalkStep {
public:
    ShaderWalkStep(std::vector<SdfPath>& path, const SdfPath& node) : _path(path) { _path.push_back(node); }
    // A copy would pop the path a second time when destroyed and take off a node whose inputs are
    // still being exported.
    ShaderWalkStep(const ShaderWalkStep&) = delete;
    ShaderWalkStep& operator=(const ShaderWalkStep&) = delete;
    // Popping in the destructor keeps the path right on each way out of the scope, exceptions
    // included.
    ~ShaderWalkStep() { _path.pop_back(); }

private:
    std::vector<SdfPath>& _path;
};

// " of @<layer>@" naming the layer that authors the prim at `path`, as the
// direct walk's warnings name it; nothing where no layer is known.
std::string authoringLayerSuffix(const HdKeloExporter& exporter, const SdfPath& path) {
    // The layer lookup is optional; calling it while unset would throw.
    const std::string layer = exporter.layerOf ? exporter.layerOf(path) : std::string();
    return layer.empty() ? std::string() : " of @" + layer + "@";
}

}  // namespace

// The general prefix is not enough: identifiers that start with the Kelo prefix match it too and
// are ruled out by the second test.
bool isMaterialXNode(const TfToken& identifier) {
    const auto& mtlx = mtlxNodeTable();
    return identifierStartsWith(identifier, mtlx.prefixND) && !identifierStartsWith(identifier, mtlx.prefixNDKelo);
}

bool identifierStartsWith(const TfToken& identifier, const TfToken& prefix) {
    return startsWith(identifier.GetString(), prefix.GetText());
}

HdKeloShaderExporter::HdKeloShaderExporter(HdKeloExporter& exporter, const SdfPath& materialPath,
                                           const HdMaterialNetworkMap& networks, HdKeloPrimExportSettings& settings)
    : _exporter(exporter), _materialPath(materialPath), _networks(networks), _settings(settings) {}

void HdKeloShaderExporter::exportNetwork() {
    // The surface has to run before the displacement terminal. A preview surface without a
    // displacement input resets the displacement settings, which would wipe what the terminal had
    // written.
    if (const auto surface = _networks.map.find(HdMaterialTerminalTokens->surface); surface != _networks.map.end())
        exportSurface(ShaderNetworkView(surface->second));
    if (const auto volume = _networks.map.find(HdMaterialTerminalTokens->volume); volume != _networks.map.end()) {
        // Reset first because exportVolumeTerminal sets no kind for an empty network or for a Kelo
        // type it does not handle; the kind then stays 0.
        _settings.volumeKind = 0;
        exportVolumeTerminal(*this, volume->second);
    }
    if (const auto displacement = _networks.map.find(HdMaterialTerminalTokens->displacement);
        displacement != _networks.map.end())
        exportDisplacementTerminal(*this, displacement->second);
}

// An empty network leaves the settings untouched. Otherwise the bare surface output is stored
// first, the displacement of a preview surface is read from it, and only then is it replaced by
// its material wrappers.
void HdKeloShaderExporter::exportSurface(const ShaderNetworkView& view) {
    if (view.isEmpty()) return;
    _settings.directIllumination = 0;
    const HdMaterialNode& terminal = view.terminal();
    const Kelo::PluginOutput surface = exportNode(view, terminal, ShaderConnection{}, 0);
    _settings.materialHandle = surface;

    if (terminal.identifier == previewNodeTokens().UsdPreviewSurface) {
        ShaderConnection connection;
        if (const HdMaterialNode* displacement =
                view.findUpstream(terminal, previewSurfaceInputTokens().displacement, connection)) {
            // The displacement is read from the surface plug-in itself, through its
            // "out_displacement" output. This must happen before materialHandle is replaced below,
            // since the wrapper is a different plug-in.
            _settings.displacementTexture = outputOfPlugin(_settings.materialHandle);
            _settings.displacementTexture.output = "out_displacement";
            _settings.requestFlags = HdKeloPrimExportSettings::requestDisplacement;
            // Keyed by the node that drives the displacement, not by the surface, so connecting
            // another node changes the key.
            _settings.displacementHash = displacementKeyOf(displacement->path, _settings.requestFlags);
        } else {
            // No displacement is connected, so values left by an earlier export must not survive.
            _settings.displacementTexture = {};
            _settings.requestFlags = 0;
            _settings.displacementHash = 0;
        }
    }

    if (!_settings.materialHandle.handle) return;
    _settings.materialHandle = wrapAsMaterial(_materialPath, outputOfPlugin(_settings.materialHandle));
    // The stats plug-in takes its name from the material path, so that name does not depend on
    // which node drives the surface. The material proper sits in "base_mtl".
    const Kelo::Plugin stats =
        _exporter.getOrCreatePlugin(_exporter.getPluginName(_materialPath) + "|ipr", "MtlRenderStats");
    _exporter.setPlugin(stats, "base_mtl", _settings.materialHandle);
    _settings.materialHandle = stats;
}

Kelo::Plugin HdKeloShaderExporter::wrapAsMaterial(const SdfPath& materialPath, const Kelo::PluginOutput& output) {
    // Nothing names a wrapper of no plug-in.
    if (!output.handle) return {};
    // Both bits must be set. Flags with only 0x02 give 0x02 after the mask, not 0x22, so a bare
    // BRDF goes on to be wrapped, while a full material is returned as it is. A plug-in without
    // meta data is wrapped too.
    if (const Kelo::PluginMetaImpl* meta = pluginMetaOf(output);
        meta && (meta->flags() & kShaderExporterMaterialFlags) == kShaderExporterMaterialFlags)
        return output;
    const Kelo::Plugin material = _exporter.getOrCreatePlugin(pluginNameOf(output) + "|mtl", "MtlSingleBRDF");
    _exporter.setPluginOutput(material, "brdf", output);
    _exporter.setSceneName(materialPath, material, true);
    Kelo::Plugin result = material;
    result.flag = 0;
    return result;
}

Kelo::PluginOutput HdKeloShaderExporter::exportNode(const ShaderNetworkView& view, const HdMaterialNode& node,
                                                    const ShaderConnection& connection, int flags) {
    // Compares paths only, so meeting the same node again with other flags is still a cycle. The
    // input that closes the loop gets an empty output and the rest of the network is exported as
    // usual.
    if (std::find(_walkPath.begin(), _walkPath.end(), node.path) != _walkPath.end()) {
        _exporter.warn("Shader network cycle through \"" + node.path.GetString() + "\" in \"" +
                       _materialPath.GetString() + "\"");
        return {};
    }
    Kelo::PluginOutput result;
    // A node that several inputs read is exported once: the walk would
    // otherwise descend into it once per path to it, which a network of
    // shared inputs makes exponential.
    const auto key = std::make_pair(node.path, flags);
    if (const auto made = _made.find(key); made != _made.end()) {
        result = made->second;
    } else {
        const ShaderWalkStep step(_walkPath, node.path);
        if (const TfToken type = pluginTypeForNode(node.identifier); !type.IsEmpty())
            result = exportPluginNode(view, node, type);
        else if (node.identifier == previewNodeTokens().UsdUVTexture)
            result = exportImageNode(view, node, flags);
        else
            _exporter.warn("Unsupported shader \"" + node.identifier.GetString() + "\" at \"" +
                           node.path.GetString() + "\" in \"" + _materialPath.GetString() + "\"" +
                           authoringLayerSuffix(_exporter, node.path));
        // Runs while the node is still on the walk path, so a binding whose shader leads back to
        // this node ends as a cycle and not in endless recursion. Reused results skip it, which
        // keeps a binding from being added again for each reader.
        if (result.handle) readAovBindings(view, node, result);
        // Empty results are stored as well, so an unsupported node read by several inputs with the
        // same flags is reported once.
        _made.emplace(key, result);
    }
    if (!result.handle) return {};
    // Done for each connection and kept out of the stored result: one reader may want the red
    // channel and another the whole colour of the same node.
    Kelo::PluginOutput resolved = resolveTextureOutput(_exporter, result, connection);
    // Where a joiner is recorded for this plug-in, its colour output is read from the joiner
    // instead.
    if (resolved.output == "out_color")
        if (const auto joiner = _colorCurves.find(pluginNameOf(resolved)); joiner != _colorCurves.end())
            resolved = outputOfPlugin(joiner->second);
    return resolved;
}

// Handles the single binding first and then the two numbered families. Parameters that are missing
// or unreadable come back as empty strings, which means no binding.
void HdKeloShaderExporter::readAovBindings(const ShaderNetworkView& view, const HdMaterialNode& node,
                                           const Kelo::PluginOutput& result) {
    const auto& params = shaderParamTokens();
    const auto readString = [&](const TfToken& name) {
        std::string text;
        if (const VtValue* value = nodeParameter(node, name)) vtValueToString(*value, text, 0, HdKelo::kConvertAny);
        return text;
    };
    if (const std::string aov = readString(params.aovBind); !aov.empty()) {
        Kelo::PluginOutput bound = outputOfPlugin(result);
        // Without an authored output name this stays empty, and the binding refers to the plug-in
        // as a whole.
        bound.output = readString(params.aovBindOutput);
        _exporter.addAovBind(_settings.owner, aov, bound);
    }
    // Numbered bindings: "<kind>_<i>_name" names the AOV of "<kind>_<i>_shader".
    const auto numbered = [&](const TfToken& countName, const char* kind, bool perMaterial) {
        int count = 0;
        if (!readCount(node, countName, count)) return;
        for (int i = 0; i < count; ++i) {
            // Unlike ramp keys, these names count from zero: a count of 2 reads "aov_bind_0_name"
            // and "aov_bind_1_name". An entry lacking its name or shader is skipped and the later
            // ones are still read.
            const std::string stem = std::string(kind) + "_" + std::to_string(i) + "_";
            const std::string aov = readString(TfToken(stem + "name"));
            if (aov.empty()) continue;
            const Kelo::PluginOutput shader = exportInput(view, node, TfToken(stem + "shader"), 0);
            if (!shader.handle) continue;
            if (perMaterial)
                _exporter.addAovBind(_settings.owner, aov, shader);
            else
                _exporter.addAovExtraTex(aov, shader);
        }
    };
    numbered(params.aovBindCount, "aov_bind", true);
    numbered(params.aovExtratexCount, "aov_extratex", false);
}

// Looks at connections only; an empty output means nothing usable is connected, and a value
// authored on the input is left for the caller to read.
Kelo::PluginOutput HdKeloShaderExporter::exportInput(const ShaderNetworkView& view, const HdMaterialNode& node,
                                                     const TfToken& input, int flags) {
    ShaderConnection connection;
    const HdMaterialNode* upstream = view.findUpstream(node, input, connection);
    return upstream ? exportNode(view, *upstream, connection, flags) : Kelo::PluginOutput{};
}

// On false, `count` keeps the caller's value. On true it lies between 0 and kMaxNodeCount: an
// authored -3 gives 0, and a number above the limit is cut with a warning, which bounds the loops
// that run on it.
bool HdKeloShaderExporter::readCount(const HdMaterialNode& node, const TfToken& name, int& count) const {
    const VtValue* value = nodeParameter(node, name);
    int read = 0;
    if (!value || !vtValueToInt(*value, read, 0, HdKelo::kConvertAny)) return false;
    if (read > kMaxNodeCount)
        _exporter.warn("\"" + name.GetString() + "\" of \"" + node.path.GetString() + "\" is " +
                       std::to_string(read) + "; only the first " + std::to_string(kMaxNodeCount) + " are read");
    count = std::clamp(read, 0, kMaxNodeCount);
    return true;
}

// The pointer leads into the node's own parameter map, so it must not outlive the node or the
// removal of that parameter.
const VtValue* nodeParameter(const HdMaterialNode& node, const TfToken& name) {
    const auto found = node.parameters.find(name);
    return found == node.parameters.end() ? nullptr : &found->second;
}
