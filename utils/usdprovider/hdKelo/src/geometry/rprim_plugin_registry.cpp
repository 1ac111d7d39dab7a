/*
 * Finds the plug-in responsible for a prim type and lets it create and destroy prims of that type.
 * Both directions go through pluginOf, which turns the type name into a plug-in id and the id into
 * a plug-in.
 */
#include "hdKelo/geometry/rprim_plugin_registry.h"

PXR_NAMESPACE_USING_DIRECTIVE

HdKeloRprimPluginRegistry& HdKeloRprimPluginRegistry::get() {
    return TfSingleton<HdKeloRprimPluginRegistry>::GetInstance();
}

namespace {

// Plug-in classes name HdKeloRprimPlugin as their base when they are defined.
TfType rprimPluginBaseType() { return TfType::Define<HdKeloRprimPlugin, TfType::Bases<HfPluginBase>>(); }

}  // namespace

HdKeloRprimPluginRegistry::HdKeloRprimPluginRegistry() : HfPluginRegistry(rprimPluginBaseType()) {}

HdKeloRprimPluginRegistry::~HdKeloRprimPluginRegistry() = default;

bool HdKeloRprimPluginRegistry::isSupportedRprimType(const TfToken& typeName) const {
    return supportedRprimTypes.contains(typeName);
}

TfToken HdKeloRprimPluginRegistry::pluginIdForType(const TfToken& typeName) const {
    const auto found = rprimTypeToPluginId.find(typeName);
    // An empty token stands for an unknown type; pluginOf tests for it before asking for a
    // plug-in.
    return found == rprimTypeToPluginId.end() ? TfToken() : found->second;
}

HdKeloRprimPlugin* HdKeloRprimPluginRegistry::pluginOf(const TfToken& typeName) {
    const TfToken pluginId = pluginIdForType(typeName);
    if (pluginId.IsEmpty()) return nullptr;
    // The cast gives null when the plug-in is of another class, so callers have to test the
    // result.
    return dynamic_cast<HdKeloRprimPlugin*>(GetPlugin(pluginId));
}

HdKeloGeometryInterface* HdKeloRprimPluginRegistry::createRprim(const TfToken& typeName, const SdfPath& id) {
    HdKeloRprimPlugin* plugin = pluginOf(typeName);
    return plugin ? plugin->create(id) : nullptr;
}

void HdKeloRprimPluginRegistry::destroyRprim(HdKeloGeometryInterface* rprim) {
    if (!rprim) return;
    // The prim's own type leads back to the plug-in for that type, so creation and destruction are
    // handled by the same class. If none is found, the prim is left untouched.
    if (HdKeloRprimPlugin* plugin = pluginOf(rprim->primType)) plugin->destroy(rprim);
}
