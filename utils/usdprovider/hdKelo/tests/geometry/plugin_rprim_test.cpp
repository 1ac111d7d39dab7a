/*
 * Syncs a prim that stands directly for a renderer plugin and checks the geometry plugin and node
 * that result. A test adds the prim to the scripted scene, sets attributes on the delegate, syncs
 * with chosen dirty bits and reads parameters back through the facade. The prims and the scene
 * live in the fixture, so later syncs in a test build on the state left by earlier ones.
 */
#include "strand_fixture.h"

#include "hdKelo/geometry/plugin_rprim.h"

#include <map>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A scene whose attributes are not primvars: the prim reads them through
// the scene delegate, not its primvar map.
class PluginRPrimScene final : public pellorn::usd::ScriptedSceneDelegate {
public:
    using ScriptedSceneDelegate::ScriptedSceneDelegate;
    // Attributes set by a test win over the base class, which still answers for other keys.
    VtValue Get(const SdfPath& id, const TfToken& key) override {
        if (const auto found = attributes.find({id, key}); found != attributes.end()) return found->second;
        return ScriptedSceneDelegate::Get(id, key);
    }
    std::map<std::pair<SdfPath, TfToken>, VtValue> attributes;
};

const TfToken kStaticMeshType("KeloGeomStaticMesh");

class PluginRPrimTest : public ExporterTest {
protected:
    // The prim is held by pointer, so the returned reference stays valid when the vector grows.
    HdKeloPluginRPrim& addPrim(const SdfPath& path) {
        scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, kStaticMeshType, path);
        return *prims.emplace_back(std::make_unique<HdKeloPluginRPrim>(kStaticMeshType, path));
    }
    // The bits are a local copy that Sync must clear to zero, even for a hidden prim. Work that is
    // put off therefore has to be remembered by the prim itself.
    void sync(HdKeloPluginRPrim& prim, HdDirtyBits bits) {
        prim.Sync(&scripted, &exporter, &bits, TfToken());
        EXPECT_EQ(bits, 0u);
    }
    void setAttribute(const SdfPath& id, const char* name, VtValue value) {
        scripted.attributes[{id, TfToken(name)}] = std::move(value);
    }
    // Yields an empty Plugin when the prim has no geometry yet, so callers can compare the handle
    // with null.
    static Kelo::Plugin geometry(HdKeloPluginRPrim& prim) {
        const Kelo::Plugin* plugin = prim.getExportState().geometryPlugin;
        return plugin ? *plugin : Kelo::Plugin();
    }
    int paramInt(const Kelo::Plugin& plugin, const char* name) { return facade->getParamInt(plugin.handle, name); }
    float paramFloat(const Kelo::Plugin& plugin, const char* name) { return facade->getParamFloat(plugin.handle, name); }

    // Declaration order matters: the index is built on the delegate and the scene on the index.
    // Destruction runs in reverse.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    PluginRPrimScene scripted{index.get(), SdfPath("/delegate")};
    std::vector<std::unique_ptr<HdKeloPluginRPrim>> prims;
};

TEST_F(PluginRPrimTest, BecomesAPluginOfTheRendererTypeWithItsKeloParameters) {
    const SdfPath id("/World/box");
    HdKeloPluginRPrim& prim = addPrim(id);
    setAttribute(id, "kelo:osd_subdiv_level", VtValue(3));
    // A generic array of values also reaches a float parameter: its first element, 0.25, is the
    // one written.
    VtArray<VtValue> generic;
    generic.push_back(VtValue(0.25f));
    generic.push_back(VtValue(0.75f));
    setAttribute(id, "kelo:weld_threshold", VtValue(generic));
    // Without the prefix, and with the prefix but no parameter of the type.
    setAttribute(id, "osd_subdiv_uvs", VtValue(false));
    setAttribute(id, "kelo:no_such_parameter", VtValue(9));
    sync(prim, prim.GetInitialDirtyBitsMask());

    // The renderer type is the Hydra type without its leading "Kelo".
    EXPECT_EQ(prim.rendererType(), "GeomStaticMesh");
    const Kelo::Plugin plugin = geometry(prim);
    ASSERT_NE(plugin.handle, nullptr);
    // The geometry takes the prim's plugin name plus "|geo", which leaves the bare name for the
    // node that refers to it.
    const std::string name = exporter.getPluginName(id) + "|geo";
    EXPECT_EQ(exporter.findPluginByName(name).handle, plugin.handle);
    EXPECT_EQ(facade->getPluginMeta(plugin.handle), facade->getPluginMeta("GeomStaticMesh"));
    EXPECT_EQ(paramInt(plugin, "osd_subdiv_level"), 3);
    EXPECT_FLOAT_EQ(paramFloat(plugin, "weld_threshold"), 0.25f);
    EXPECT_FALSE(strand_reads::written(plugin, "osd_subdiv_uvs"));
    EXPECT_FALSE(strand_reads::written(plugin, "no_such_parameter"));

    const Kelo::Plugin node = exporter.findPluginByName(exporter.getPluginName(id));
    ASSERT_NE(node.handle, nullptr);
    EXPECT_EQ(strand_reads::reference(node, "geometry"), plugin.handle);
    EXPECT_TRUE(prim.GetBuiltinPrimvarNames().empty());
}

TEST_F(PluginRPrimTest, ALaterAttributeEditReachesTheCachedPlugin) {
    const SdfPath id("/World/box");
    HdKeloPluginRPrim& prim = addPrim(id);
    setAttribute(id, "kelo:osd_subdiv_level", VtValue(1));
    sync(prim, prim.GetInitialDirtyBitsMask());
    const Kelo::Plugin first = geometry(prim);
    setAttribute(id, "kelo:osd_subdiv_level", VtValue(4));
    // Only the primvar bit is passed, and the edit must land in the plugin already made:
    // first.handle is read again below and gives 4 instead of 1.
    sync(prim, HdChangeTracker::DirtyPrimvar);
    EXPECT_EQ(geometry(prim).handle, first.handle);
    EXPECT_EQ(paramInt(first, "osd_subdiv_level"), 4);
}

TEST_F(PluginRPrimTest, AHiddenPrimKeepsItsBitsUntilShown) {
    const SdfPath id("/World/box");
    HdKeloPluginRPrim& prim = addPrim(id);
    scripted.Edit(id).Visible(false);
    setAttribute(id, "kelo:osd_subdiv_level", VtValue(2));
    // Every initial bit is handed over here while the prim is hidden, yet neither geometry nor
    // node may appear.
    sync(prim, prim.GetInitialDirtyBitsMask());
    EXPECT_EQ(geometry(prim).handle, nullptr);
    EXPECT_EQ(exporter.findPluginByName(exporter.getPluginName(id)).handle, nullptr);

    scripted.Edit(id).Visible(true);
    // This sync reports only visibility. The level of 2 can reach the plugin only if the prim kept
    // the bits from the hidden sync.
    sync(prim, HdChangeTracker::DirtyVisibility);
    ASSERT_NE(geometry(prim).handle, nullptr);
    EXPECT_EQ(paramInt(geometry(prim), "osd_subdiv_level"), 2);
    EXPECT_NE(exporter.findPluginByName(exporter.getPluginName(id)).handle, nullptr);
}

}  // namespace
