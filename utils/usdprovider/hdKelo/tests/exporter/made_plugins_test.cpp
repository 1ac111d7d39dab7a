/*
 * Checks the plug-ins the exporter makes by itself: display colour materials, the shared clay
 * material, rayserver instancers around geometry, the render view and the simulation volume
 * shader. Plug-ins are found again by names built from the prim path or the content, so the tests
 * compare names, types and the scene's plug-in count to tell reuse from creation. Geometry goes
 * through a cache keyed by a content number, with a callback making the plug-in, and
 * getNodeGeometry then chooses what the node refers to.
 */
#include "exporter_fixture.h"

#include "pxr/imaging/hd/tokens.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Makes the content plug-in of a cache entry.
class MakeNamed final : public HdKeloCreatePluginCallback {
public:
    MakeNamed(HdKeloExporter& exporter, std::string name, const char* type)
        : _exporter(exporter), _name(std::move(name)), _type(type) {}
    // Goes through the exporter by name, so a second call with the same name returns the plug-in
    // that already exists.
    void create(Kelo::Plugin& out) override { out = _exporter.getOrCreatePlugin(_name, _type); }

private:
    // Held by reference, so the exporter must outlive the callback. The type is a borrowed pointer
    // as well, for which the tests pass string literals.
    HdKeloExporter& _exporter;
    std::string _name;
    const char* _type;
};

HdKeloObjProperties wrapping(bool wrap) {
    HdKeloObjProperties properties;
    // Must be bound by reference, or the changes would go to a copy. hasValue is set even for
    // false, which makes it an explicit setting rather than an absent one.
    auto& param = properties.param<bool>(HdKelo::ObjProperty::wrap_into_rayserver);
    param.value = wrap;
    param.hasValue = true;
    return properties;
}

// Gives an empty string for a missing plug-in or a null name, since building a std::string from a
// null pointer is undefined. A failed export then shows up as a name mismatch instead of a crash.
std::string nameOf(const Kelo::Plugin& plugin) {
    return plugin.handle && plugin.handle->getPluginName() ? plugin.handle->getPluginName() : "";
}

TEST_F(ExporterTest, DisplayColourMakesThePrimsOwnMaterial) {
    // The texture is made first, under the name the exporter will ask for: the path with bars for
    // slashes, plus a suffix. That way the recording parameters are in place before the export
    // writes to them.
    const Kelo::Plugin texture = make("|World|Box|tex|display_color", "TexUserColor");
    record(texture, "default_color");
    record(texture, "user_attribute");
    const HdKeloPrimvarValueMap primvars{{HdTokens->displayColor, VtValue(VtArray<GfVec3f>{GfVec3f(1, 0.5f, 0)})}};
    const HdKeloDisplayColorMaterial result = exporter.getDisplayColorMaterial(SdfPath("/World/Box"), primvars);
    EXPECT_TRUE(result.ownMaterial);
    EXPECT_EQ(result.texture.handle, texture.handle);
    EXPECT_EQ(nameOf(result.brdf), "|World|Box|brdf|display_color");
    EXPECT_STREQ(KUtils::getPluginTypeName(result.brdf.handle), "BRDFDiffuse");
    EXPECT_EQ(nameOf(result.material), "|World|Box|mtl|display_color");
    EXPECT_STREQ(KUtils::getPluginTypeName(result.material.handle), "MtlSingleBRDF");
    // The three-component colour arrives with an alpha of 1 added.
    EXPECT_EQ(writes, (WriteLog{"default_color acolor 1,0.5,0 1 t=0", "user_attribute bool 1 t=0"}));
    // The three are the texture, the BRDF and the material.
    EXPECT_EQ(pluginCount(), 3);
    // A second sync updates the same three plug-ins.
    exporter.getDisplayColorMaterial(SdfPath("/World/Box"), primvars);
    EXPECT_EQ(pluginCount(), 3);
}

// A displayOpacity under 1, or one read from a map channel, makes the
// display material a diffuse Kelo material of that opacity; an opaque one
// keeps the plain diffuse material.
TEST_F(ExporterTest, DisplayOpacityMakesTheDisplayMaterialAsClearAsItsValues) {
    // An opacityChannel of -1 stands for no map channel. A null opacityWrite means that no opacity
    // line may be logged for the case.
    const struct {
        const char* name;
        HdKeloPrimvarValueMap primvars;
        int opacityChannel;
        const char* brdfType;
        const char* opacityWrite;
    } cases[] = {
        {"constant", {{HdTokens->displayOpacity, VtValue(VtFloatArray{0.25f})}}, -1, "BRDFKeloMtl", "opacity float 0.25"},
        {"channel", {{HdTokens->displayColor, VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0)})}}, 3, "BRDFKeloMtl",
         "uvw_channel int 3"},
        {"opaque",
         {{HdTokens->displayColor, VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0)})},
          {HdTokens->displayOpacity, VtValue(VtFloatArray{1.0f})}},
         -1, "BRDFDiffuse", nullptr},
    };
    exporter.createClayMaterial();
    for (const auto& c : cases) {
        const SdfPath path("/World/" + std::string(c.name));
        const std::string base = "|World|" + std::string(c.name);
        // Both possible targets of an opacity write are prepared for each case, including the
        // opaque one, where the export must leave them alone and return a BRDFDiffuse instead.
        record(make(base + "|brdf|display_opacity", "BRDFKeloMtl"), "opacity");
        record(make(base + "|uvw|display_opacity", "UVWGenChannel"), "uvw_channel");
        // Drops the lines of earlier cases, so that a match can come from the current export
        // alone.
        writes.clear();
        const HdKeloDisplayColorMaterial result = exporter.getDisplayColorMaterial(path, c.primvars, -1, c.opacityChannel);
        EXPECT_TRUE(result.ownMaterial) << c.name;
        EXPECT_STREQ(KUtils::getPluginTypeName(result.brdf.handle), c.brdfType) << c.name;
        // The expected text is a prefix because the logged line goes on with the time. The null
        // check has to come first, as starts_with must not be given a null pointer.
        const bool written = std::any_of(writes.begin(), writes.end(), [&](const std::string& line) {
            return c.opacityWrite && line.starts_with(c.opacityWrite);
        });
        EXPECT_EQ(written, c.opacityWrite != nullptr) << c.name;
        // A separate opacity plug-in is returned when a map channel is read. A constant such as
        // 0.25 is written straight into the BRDF.
        EXPECT_EQ(result.opacity.handle != nullptr, c.opacityChannel >= 0) << c.name;
    }
}

TEST_F(ExporterTest, WithoutDisplayColourThePrimGetsTheClayMaterial) {
    exporter.createClayMaterial();
    // The second set does have a displayColor, but it holds a string instead of colours and so
    // counts as none.
    for (const HdKeloPrimvarValueMap& primvars :
         {HdKeloPrimvarValueMap{}, HdKeloPrimvarValueMap{{HdTokens->displayColor, VtValue(std::string("red"))}}}) {
        const HdKeloDisplayColorMaterial result = exporter.getDisplayColorMaterial(SdfPath("/World/Box"), primvars);
        EXPECT_FALSE(result.ownMaterial);
        EXPECT_EQ(result.material.handle, exporter.getClayMaterial().handle);
        EXPECT_EQ(result.texture.handle, nullptr);
    }
    // The clay material accounts for all three plug-ins. Two lookups add nothing for the prim.
    EXPECT_EQ(pluginCount(), 3);
}

TEST_F(ExporterTest, NodeGeometryIsSharedThroughOneRayserverInstance) {
    MakeNamed mesh(exporter, "|data|mesh|A", "GeomStaticMesh");
    HdKeloNode first, second;
    // With a single node on content key 0xA, the node refers to the mesh itself.
    exporter.getOrCreateGeometry(SdfPath("/A"), first, 0xA, mesh);
    const HdKeloObjProperties plain = wrapping(false);
    EXPECT_EQ(nameOf(exporter.getNodeGeometry(SdfPath("/A"), first, plain, false, false)), "|data|mesh|A");

    // The same key gives the second node the same cache entry. From now on the content has two
    // users, and both nodes get one instancer with use_rayserver set, so the scene holds the mesh
    // and the instancer and nothing more.
    exporter.getOrCreateGeometry(SdfPath("/B"), second, 0xA, mesh);
    const Kelo::Plugin instance = exporter.getNodeGeometry(SdfPath("/A"), first, plain, false, false);
    EXPECT_EQ(nameOf(instance), "|data|mesh|A|rayserver_instance");
    EXPECT_STREQ(KUtils::getPluginTypeName(instance.handle), "GeomInstancer");
    EXPECT_TRUE(facade->getParamBool(instance.handle, "use_rayserver"));
    EXPECT_EQ(exporter.getNodeGeometry(SdfPath("/B"), second, plain, false, false).handle, instance.handle);
    EXPECT_EQ(pluginCount(), 2);

    // A renderer that reports a state keeps the geometry itself.
    KUtils::KeloUsdKeloRenderer withMode(*scene, store, nullptr, 1);
    // The exporter follows this pointer and works with the other renderer at once. The mesh still
    // has two users, yet the node gets it without the instancer.
    attached = &withMode;
    EXPECT_EQ(nameOf(exporter.getNodeGeometry(SdfPath("/A"), first, plain, false, false)), "|data|mesh|A");
}

TEST_F(ExporterTest, NodeGeometryChoosesPrototypeDisplacedOrBase) {
    MakeNamed base(exporter, "|data|mesh|B", "GeomStaticMesh");
    MakeNamed smoothed(exporter, "|data|smooth|B", "GeomStaticSmoothedMesh");
    HdKeloNode state;
    const SdfPath path("/World/Box");
    exporter.getOrCreateGeometry(path, state, 0xB, base);
    exporter.getOrCreateDisplacedGeometry(path, state, 0xC, smoothed);
    const HdKeloObjProperties plain = wrapping(false);
    // With the first flag set the displaced geometry is returned, and without it the base one.
    EXPECT_EQ(nameOf(exporter.getNodeGeometry(path, state, plain, true, false)), "|data|smooth|B");
    EXPECT_EQ(nameOf(exporter.getNodeGeometry(path, state, plain, false, true)), "|data|mesh|B");
    // Wrapped into its own rayserver instancer.
    const Kelo::Plugin wrapped = exporter.getNodeGeometry(path, state, wrapping(true), false, false);
    EXPECT_EQ(nameOf(wrapped), "|World|Box|rayserver_explicit");
    EXPECT_EQ(wrapped.handle, state.rayserverWrapper.handle);
    // The node already has its wrapper, so that one comes back. It is not wrapped a second time,
    // and the new name "|x" is not used.
    EXPECT_EQ(exporter.wrapInRayserver(state, wrapped, "|x").handle, wrapped.handle);
    // A prototype always gives its instancer.
    state.instancesHandle = make("|proto", "GeomInstancer");
    EXPECT_EQ(exporter.getNodeGeometry(path, state, wrapping(true), true, true).handle, state.instancesHandle.handle);
    exporter.releaseDisplacedGeometry(path, state);
    // Releasing resets the pointer and the key together, so the node no longer claims content it
    // does not hold.
    EXPECT_EQ(state.displacedGeometry, nullptr);
    EXPECT_EQ(state.displacedKey, 0u);
}

TEST_F(ExporterTest, RenderViewAndSimulationShaderHaveFixedNames) {
    Kelo::Plugin* view = exporter.getRenderView();
    EXPECT_EQ(nameOf(*view), "kfuRenderView");
    EXPECT_STREQ(KUtils::getPluginTypeName(view->handle), "RenderView");
    // Repeated calls give the address of the same Plugin, which is why the pointer can still be
    // read after the deletion below and then shows a null handle.
    EXPECT_EQ(exporter.getRenderView(), view);
    exporter.deleteRenderView();
    EXPECT_EQ(view->handle, nullptr);
    const Kelo::Plugin shader = exporter.getSimulationVolumeShader();
    EXPECT_EQ(nameOf(shader), "|data|skl|sim_vol");
    EXPECT_EQ(exporter.getSimulationVolumeShader().handle, shader.handle);
    EXPECT_EQ(pluginCount(), 2);
}

}  // namespace
