/*
 * Runs a material sprim's Sync against a small scene delegate and checks the export settings,
 * renderer plugins and dirty bits that result. syncWith stores a network in the delegate's map,
 * and Sync gets it back through GetMaterialResource. One rprim path, known to both the change
 * tracker and the material, shows whether a sync marks the material's users. Delegate, material
 * and tracker last for a whole test, so successive syncs act as edits of one material.
 */
#include "shader_export_fixture.h"

#include "../../instancer_render_delegate.h"

#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/materials/shader_network_translation.h"

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sceneDelegate.h"

#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Hands the material sprim the network map it holds.
class TranslatedNetworkDelegate final : public HdSceneDelegate {
public:
    explicit TranslatedNetworkDelegate(HdRenderIndex* index) : HdSceneDelegate(index, SdfPath("/scene")) {}
    VtValue GetMaterialResource(const SdfPath&) override { return VtValue(networks); }
    HdMaterialNetworkMap networks;
};

// A preview surface with a constant roughness, displaced by a texture when
// `displaced`.
HdMaterialNetwork translatedPreviewNetwork(bool displaced, float roughness) {
    HdMaterialNetwork network;
    network.nodes.push_back(shaderNode("/Looks/Wood/Height", "UsdUVTexture",
                                       {{"file", VtValue(std::string("/maps/height.exr"))}}));
    network.nodes.push_back(
        shaderNode("/Looks/Wood/Surface", "UsdPreviewSurface", {{"roughness", VtValue(roughness)}}));
    if (displaced)
        network.relationships.push_back(shaderLink("/Looks/Wood/Height", "r", "/Looks/Wood/Surface", "displacement"));
    return network;
}

class ShaderNetworkTranslationTest : public ShaderExportTest {
protected:
    ShaderNetworkTranslationTest() {
        // The rprim is inserted with no dirty bits, so any bit that tableBits() reports later was
        // set by a sync. The material is told of the same path below, which links the two.
        index->GetChangeTracker().RprimInserted(table, 0);
        material.addUser(table);
    }
    void syncWith(const HdMaterialNetwork& surface) {
        delegate.networks.map[HdMaterialTerminalTokens->surface] = surface;
        HdDirtyBits bits = HdMaterial::AllDirty;
        material.Sync(&delegate, &exporter, &bits);
    }
    HdDirtyBits tableBits() const { return index->GetChangeTracker().GetRprimDirtyBits(table); }

    const SdfPath table{"/table"};
    InstancerRenderDelegate renderDelegate;
    // Member order matters from here: the index is built on renderDelegate and the delegate on the
    // index, and destruction runs in reverse, so neither outlives what it points to.
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    TranslatedNetworkDelegate delegate{index.get()};
    HdKeloShaderNetworkTranslation translation;
    HdKeloMaterial material{SdfPath("/Looks/Wood"), &translation};
};

TEST_F(ShaderNetworkTranslationTest, TheSprimsSyncExportsItsSurfaceIntoItsOwnSettings) {
    syncWith(translatedPreviewNetwork(false, 0.5f));
    const HdKeloPrimExportSettings& exported = material.exportSettings();
    EXPECT_EQ(nameOf(exported.materialHandle), "|Looks|Wood|ipr");
    EXPECT_EQ(typeOf(exported.materialHandle), "MtlRenderStats");
    EXPECT_EQ(exported.owner, &material);
    // The handle in the settings is a wrapper; the surface's own material hangs below it through
    // base_mtl.
    EXPECT_EQ(referenceOf(exported.materialHandle, "base_mtl"), "|Looks|Wood|Surface|mtl");
    EXPECT_FLOAT_EQ(facade->getParamFloat(find("|Looks|Wood|Surface").handle, "roughness"), 0.5f);
    EXPECT_EQ(exported.requestFlags, 0);
    EXPECT_TRUE(exporter.isMaterialSynced(SdfPath("/Looks/Wood")));
    EXPECT_EQ(tableBits(), 0u);
}

TEST_F(ShaderNetworkTranslationTest, AResyncWritesTheSamePluginsAndADisplacementMarksTheUsers) {
    syncWith(translatedPreviewNetwork(false, 0.5f));
    const Kelo::Plugin first = material.exportSettings().materialHandle;
    const int plugins = pluginCount();

    // Only the roughness differs, so the same handle and an unchanged plugin count show that the
    // sync rewrote the existing plugins instead of adding new ones.
    syncWith(translatedPreviewNetwork(false, 0.75f));
    EXPECT_EQ(material.exportSettings().materialHandle.handle, first.handle);
    EXPECT_EQ(pluginCount(), plugins);
    EXPECT_FLOAT_EQ(facade->getParamFloat(find("|Looks|Wood|Surface").handle, "roughness"), 0.75f);
    EXPECT_EQ(tableBits(), 0u);

    // Adding the displacement link takes requestFlags from 0 to requestDisplacement, and this is
    // what marks the table. The bits are compared for equality, so marking anything beyond
    // displacement fails too.
    syncWith(translatedPreviewNetwork(true, 0.75f));
    EXPECT_EQ(material.exportSettings().requestFlags, HdKeloPrimExportSettings::requestDisplacement);
    EXPECT_EQ(nameOf(material.exportSettings().displacementTexture), "|Looks|Wood|Surface");
    EXPECT_EQ(tableBits(), HdKeloDirtyDisplacement);
}

}  // namespace
