/*
 * Offers the renderer's plug-in types to USD's shader registry as nodes with no source file behind
 * them. Registration copies the type list once, discovery turns the types into registry entries,
 * and the parser builds a node from nothing more than its discovery entry. Discovery reads the
 * copied list without a lock, so registration has to finish filling it first; with an empty list
 * only the fixed light filter entry comes out.
 */
#include "hdKelo/discovery/ndr_kelo_plugins.h"

#include "hdKelo/discovery/kelo_plugin_types.h"
#include "hdKelo/materials/shader_tokens.h"

#include "pxr/usd/sdr/shaderNode.h"

#include <mutex>
#include <string_view>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Where the nodes are "defined": they are built in, not read from files.
const std::string kNdrKeloBuiltInUri = "<built-in>";

// The renderer plug-in types, copied once at registration and read-only after.
std::vector<std::string>& ndrKeloPluginTypes() {
    static std::vector<std::string> types;
    return types;
}

// The major number sits above bit 16 and the minor in the byte below it; the lowest byte is
// dropped. 0x00070102 gives version 7.1.
NdrVersion ndrKeloNodeVersion() {
    constexpr std::uint32_t version = keloVersionNumber();
    return NdrVersion(static_cast<int>(version >> 16), static_cast<int>((version >> 8) & 0xFF));
}

// The type token is passed twice, as discovery type and as source type, so it decides both which
// parser takes the entry and how the node is labelled.
NdrNodeDiscoveryResult ndrKeloResult(const std::string& identifier, const std::string& name, const TfToken& type) {
    return NdrNodeDiscoveryResult(TfToken(identifier), ndrKeloNodeVersion(), name, HdKeloShaderNodeTokens().shader,
                                  type, type, kNdrKeloBuiltInUri, kNdrKeloBuiltInUri);
}

}  // namespace

PXR_NAMESPACE_OPEN_SCOPE

NdrNodeDiscoveryResultVec NdrKeloDiscoveryPlugin::DiscoverNodes(const Context& /*context*/) {
    const auto& nodeTokens = HdKeloShaderNodeTokens();
    const TfToken& mtlx = HdKeloMtlxNodeTokens().mtlx;
    NdrNodeDiscoveryResultVec results;
    for (const std::string& type : ndrKeloPluginTypes()) {
        // MaterialX node definitions of the renderer are USD's own nodes already.
        if (std::string_view(type).starts_with("ND_")) continue;
        // A type "Foo" yields "kelo:Foo", with the bare type as its name, and "ND_KeloFoo", whose
        // name equals its identifier.
        results.push_back(ndrKeloResult("kelo:" + type, type, nodeTokens.kelo));
        const std::string mtlxIdentifier = "ND_Kelo" + type;
        results.push_back(ndrKeloResult(mtlxIdentifier, mtlxIdentifier, mtlx));
    }
    // Added outside the loop, so it is present whatever the type list holds, and it gets no
    // MaterialX twin.
    results.push_back(ndrKeloResult("KeloTextureLightFilter", "KeloTextureLightFilter", nodeTokens.kelo));
    return results;
}

const NdrStringVec& NdrKeloDiscoveryPlugin::GetSearchURIs() const {
    static const NdrStringVec uris{kNdrKeloBuiltInUri};
    return uris;
}

// The property list and the source code are left empty: a node built here reports no inputs or
// outputs, and parameter names have to come from the renderer's own descriptors.
NdrNodeUniquePtr NdrKeloParserPlugin::Parse(const NdrNodeDiscoveryResult& result) {
    return std::make_unique<SdrShaderNode>(result.identifier, result.version, result.name, result.family,
                                           result.discoveryType, result.sourceType, result.uri, result.uri,
                                           NdrPropertyUniquePtrVec{}, result.metadata, std::string());
}

const NdrTokenVec& NdrKeloParserPlugin::GetDiscoveryTypes() const {
    static const NdrTokenVec types{HdKeloShaderNodeTokens().kelo, HdKeloShaderNodeTokens().mdl};
    return types;
}

const TfToken& NdrKeloParserPlugin::GetSourceType() const { return HdKeloShaderNodeTokens().kelo; }

PXR_NAMESPACE_CLOSE_SCOPE

void registerNdrKeloPlugins() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The list is filled before the plug-in types are defined, so a discovery plug-in made
        // through the factory finds it complete.
        ndrKeloPluginTypes() = getKeloPluginTypes();
        TfType::Define<NdrKeloHydraTranslatorDiscoveryPlugin, TfType::Bases<NdrDiscoveryPlugin>>()
            .SetFactory<NdrDiscoveryPluginFactory<NdrKeloHydraTranslatorDiscoveryPlugin>>();
        TfType::Define<NdrKeloHydraTranslatorParserPlugin, TfType::Bases<NdrParserPlugin>>()
            .SetFactory<NdrParserPluginFactory<NdrKeloHydraTranslatorParserPlugin>>();
    });
}
