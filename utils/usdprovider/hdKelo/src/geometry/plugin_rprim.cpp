/*
 * Exports a prim whose type name selects the plug-in to make, and copies authored "kelo:" values
 * into the parameters of that plug-in. Sync decides from the dirty bits what is needed:
 * syncGeometryPlugin makes or updates the geometry plug-in, then exportPluginNode writes the node
 * with its instances and transform. Work for a prim that is hidden or in instancing state 0 goes
 * to deferSync, and a later Sync picks it up through takeDeferredBits.
 */
#include "hdKelo/geometry/plugin_rprim.h"

#include "hdKelo/sampled_transform.h"
#include "hdKelo/geometry/value_readers.h"

#include "pxr/imaging/hd/sceneDelegate.h"

#include <functional>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr std::size_t kRendererTypePrefixLength = 4;  // "Kelo"

// Makes the prim's plug-in when the geometry cache holds none for its key.
class PluginRPrimCreation final : public HdKeloCreatePluginCallback {
public:
    using Fill = std::function<void(const Kelo::Plugin&)>;
    PluginRPrimCreation(HdKeloExporter& exporter, std::string name, std::string type, Fill fill)
        : exporter(exporter), name(std::move(name)), type(std::move(type)), fill(std::move(fill)) {}

    void create(Kelo::Plugin& out) override {
        out = exporter.getOrCreatePluginOfType(name, type);
        fill(out);
        // Tells syncGeometryPlugin that fill has already run, so that it does not run a second
        // time in the same sync.
        created = true;
    }

    bool created = false;

private:
    HdKeloExporter& exporter;
    std::string name;
    std::string type;
    Fill fill;
};

}  // namespace

HdKeloPluginRPrim::HdKeloPluginRPrim(const TfToken& primType, const SdfPath& id) : HdKeloStrandPrim(primType, id) {}

const TfTokenVector& HdKeloPluginRPrim::GetBuiltinPrimvarNames() const {
    static const TfTokenVector none;
    return none;
}

std::string HdKeloPluginRPrim::rendererType() const {
    const std::string& text = primType.GetString();
    // Cuts off the first four characters without comparing them: "KeloGeomFoo" gives "GeomFoo". A
    // name of four characters or fewer gives an empty type.
    return text.size() > kRendererTypePrefixLength ? text.substr(kRendererTypePrefixLength) : std::string();
}

void HdKeloPluginRPrim::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits,
                             const TfToken&) {
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    // Copied before the caller's bits are cleared. From here on the local copy is the record of
    // the pending work, which is why the exits for state 0 and for a hidden prim pass it to
    // deferSync.
    HdDirtyBits bits = *dirtyBits;
    *dirtyBits = 0;
    if (primType.IsEmpty()) return;
    if (exporter.renderSettings.debugLevel >= 3)
        exporter.log(3, "HdKeloPluginRPrim::Sync(" + GetId().GetString() + " [" +
                            dirtyBitsText(static_cast<std::uint32_t>(bits)) + "])");
    if (!syncCommon(delegate, exporter, delegate->GetRenderIndex(), &bits)) return;
    if (instancingState == 0) {
        deferSync(exporter, bits);
        return;
    }
    // Stops a sync only when visibility itself is dirty and the prim is now hidden. The node's
    // visibility is switched before the exit, so the hiding takes effect although the rest is put
    // off.
    if (bits & HdChangeTracker::DirtyVisibility) {
        exportState.setNodeVisible(exporter, IsVisible());
        if (!IsVisible()) {
            deferSync(exporter, bits);
            return;
        }
    }
    // Has to come before the flags below are worked out, since they must reflect the work put off
    // by earlier syncs too.
    bits = takeDeferredBits(bits);

    const bool primvarsDirty = (bits & HdChangeTracker::DirtyPrimvar) != 0;
    const bool nodeDirty = primvarsDirty || (bits & (HdChangeTracker::DirtyTransform | HdChangeTracker::DirtyVisibility));
    bool instancesDirty = false;
    // Instances are exported for state 1 alone. In other states the instance plug-ins are dropped,
    // so none stay behind from a time when the prim was instanced.
    if (instancingState == 1)
        instancesDirty = HdChangeTracker::IsPrimvarDirty(bits, id, HdInstancerTokens->instanceRotations) ||
                         (bits & (HdChangeTracker::DirtyInstancer | HdChangeTracker::DirtyInstanceIndex)) != 0;
    else
        dropInstancePlugins(exporter);
    if (bits & HdChangeTracker::DirtyMaterialId) takeMaterial(exporter);
    if (primvarsDirty) syncGeometryPlugin(delegate, exporter);

    if (nodeDirty || instancesDirty) exportPluginNode(delegate, exporter, bits, instancesDirty);
    if (primvarsDirty) exportNodeObjectProperties(exporter);
    exportLightLinking(delegate, exporter, bits);
    exporter.takePendingChanges();
}

void HdKeloPluginRPrim::syncGeometryPlugin(HdSceneDelegate* delegate, HdKeloExporter& exporter) {
    const auto fill = [this, delegate, &exporter](const Kelo::Plugin& plugin) {
        copyAuthoredParameters(delegate, exporter, plugin);
    };
    PluginRPrimCreation creation(exporter, pluginName + "|geo", rendererType(), fill);
    exporter.getOrCreateGeometry(id, exportState, id.GetHash(), creation);
    // The key is the prim's path, so the cache keeps the plug-in across
    // edits: a cached plug-in takes the edited values here.
    if (!creation.created && exportState.geometryPlugin) fill(*exportState.geometryPlugin);
}

void HdKeloPluginRPrim::copyAuthoredParameters(HdSceneDelegate* delegate, HdKeloExporter& exporter,
                                               const Kelo::Plugin& plugin) const {
    const Kelo::PluginMetaImpl* meta =
        pluginMetaOf(plugin);
    if (!meta) return;
    for (const std::string& parameter : meta->propertyNames()) {
        // The parameter "radius" is looked up as "kelo:radius". The primvar map is asked first and
        // wins over the prim's attribute; a parameter found in neither is not written.
        const TfToken attribute("kelo:" + parameter);
        VtValue value;
        if (!readPrimvarMapValue(exportState.primvars, attribute, 0, value) &&
            !readAttributeValue(delegate, id, attribute, value))
            continue;
        exporter.setPluginValue(plugin, meta, parameter, value, 0);
    }
}

void HdKeloPluginRPrim::exportPluginNode(HdSceneDelegate* delegate, HdKeloExporter& exporter, HdDirtyBits bits,
                                         bool instancesDirty) {
    // Any velocity mode asks for two samples, whatever the number of transform samples.
    int nsamples = velocityMode != 0 ? 2 : transformSampleCount;
    if (instancesDirty) exportInstances(delegate, exporter, nsamples);
    // The writes below go through nodeHandle, so the node has to be exported before them.
    exportNode(exporter);
    if (const std::vector<int> attributes = buildUserAttributes(exportState, exporter); !attributes.empty())
        exporter.setIntVector(exportState.nodeHandle, "user_attributes_bin", attributes);
    exporter.setInt(exportState.nodeHandle, "nsamples", nsamples);
    if (bits & HdChangeTracker::DirtyTransform) exportNodeTransform(exporter);
}
