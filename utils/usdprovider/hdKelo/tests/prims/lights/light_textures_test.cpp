/*
 * Checks the texture plugins a light builds around itself and which of them its texture parameter
 * finally reads. For a texture file the light makes coordinates, a bitmap, a texture and a tint,
 * named after the light with a suffix such as "|dome|uvw". Tests make a plugin ahead of the sync
 * when they need its handle or want its writes recorded; params.back()->lastObject is then the
 * object last written to the recorded parameter. Sky textures, colour correction and filter
 * networks change parts of this chain.
 */
#include "light_fixture.h"

#include "pxr/imaging/hd/material.h"
#include "pxr/usd/sdf/assetPath.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

const HdPrimTypeTokensType& texturedTypes() { return *HdPrimTypeTokens.operator->(); }

GfMatrix4d zeroScaled() {
    // A zero scale on x makes the determinant 0, so the matrix has no inverse.
    GfMatrix4d m(1.0);
    m[0][0] = 0.0;
    return m;
}

// A light-filter network whose terminal's "texture" input reads a checker.
HdMaterialNetworkMap checkerFilterNetwork(const std::string& root) {
    HdMaterialNetwork network;
    // The terminal comes last, as Hydra orders a network's nodes from sources to result.
    network.nodes = {{SdfPath(root + "/checker"), TfToken("kelo:TexChecker"), {}},
                     {SdfPath(root + "/terminal"), TfToken("kelo:LightFilter"), {}}};
    // The first pair is the source node and its output, the second the node that reads it and its
    // input.
    network.relationships = {{SdfPath(root + "/checker"), TfToken("out"), SdfPath(root + "/terminal"), TfToken("texture")}};
    HdMaterialNetworkMap map;
    map.map[HdMaterialTerminalTokens->lightFilter] = network;
    return map;
}

}  // namespace

class LightTexturesTest : public LightExporterTest {};

TEST_F(LightTexturesTest, ATexturedDomeBuildsItsBitmapChain) {
    const Kelo::Plugin tint = make("|dome|tex_tint", "TexAColorOp");
    const Kelo::Plugin dome = make("|dome", "LightDome");
    record(dome, "dome_tex");
    syncedLight(texturedTypes().domeLight, "/dome", {{HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/sky.exr"))}});
    EXPECT_EQ(typeOf("|dome|uvw"), "UVWGenEnvironment");
    EXPECT_EQ(typeOf("|dome|bitmap"), "BitmapBuffer");
    EXPECT_EQ(typeOf("|dome|tex"), "TexBitmap");
    EXPECT_FLOAT_EQ(floatOf("|dome|bitmap", "gamma"), 1.0f);
    EXPECT_EQ(intOf("|dome|bitmap", "transfer_function"), 3);
    EXPECT_EQ(intOf("|dome|tex_tint", "mode"), 2);
    EXPECT_TRUE(boolOf("|dome", "use_dome_tex"));
    // dome_tex is the one parameter recorded here, so params.back() is that one. The light reads
    // the end of the chain; pointing it at the bitmap texture would bypass the tint.
    ASSERT_EQ(params.back()->lastObject, tint.handle) << "the texture parameter reads the tint";
}

TEST_F(LightTexturesTest, ATexturedRectangleUsesChannelCoordinatesAndRawColours) {
    const Kelo::Plugin uvw = make("|panel|uvw", "UVWGenChannel");
    // Recorded so that the empty log below means something: a write of the matrix would show up
    // there.
    record(uvw, "uvw_matrix");
    syncedLight(texturedTypes().rectLight, "/panel", {{HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/a.png"))}});
    EXPECT_EQ(typeOf("|panel|uvw"), "UVWGenChannel");
    EXPECT_TRUE(writes.empty()) << "no uvw_matrix for rectangles";
    EXPECT_TRUE(boolOf("|panel", "use_rect_tex"));
}

TEST_F(LightTexturesTest, TheUvwMatrixFollowsTheDomeConvention) {
    struct UvwCase {
        LightInputs inputs;
        std::string expected;
    };
    // With z as the up vector the Kelo convention gives the identity, while its default differs by
    // a quarter turn about x. Without the switch the dome gets a different rotation that also
    // permutes the axes.
    const UvwCase cases[] = {
        {{}, "uvw_matrix matrix 0,-1,0 0,0,1 -1,0,0 t=0"},
        {{{TfToken("kelo:kelo_dome_light"), VtValue(true)}}, "uvw_matrix matrix 1,0,0 0,0,1 0,-1,0 t=0"},
        {{{TfToken("kelo:kelo_dome_light"), VtValue(true)}, {TfToken("kelo:up_vector"), VtValue(GfVec3f(0, 0, 1))}},
         "uvw_matrix matrix 1,0,0 0,1,0 0,0,1 t=0"},
    };
    for (const UvwCase& c : cases) {
        const std::string path = "/D" + std::to_string(&c - cases);
        LightInputs inputs = c.inputs;
        // Added to each row, since the coordinates plugin is built as part of a texture's chain.
        inputs[HdLightTokens->textureFile] = VtValue(SdfAssetPath("/maps/sky.exr"));
        writes.clear();
        record(make("|" + path.substr(1) + "|uvw", "UVWGenEnvironment"), "uvw_matrix");
        syncedLight(texturedTypes().domeLight, path, inputs);
        EXPECT_EQ(writes, WriteLog{c.expected}) << path;
    }
}

TEST_F(LightTexturesTest, ADegenerateDomeTransformWritesTheUnrotatedMatrixOnce) {
    HdKeloLight& light = addLight(texturedTypes().domeLight, "/flat",
                                  {{HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/sky.exr"))}});
    // Set before the sync, which needs the inverse of the dome's transform to turn the
    // coordinates.
    delegate.Edit(SdfPath("/flat")).Transform(zeroScaled());
    record(make("|flat|uvw", "UVWGenEnvironment"), "uvw_matrix");
    sync(light, light.GetInitialDirtyBitsMask());
    // The same matrix as for a dome with no rotation in the test above. One entry shows that the
    // fallback is not written on top of an earlier attempt.
    EXPECT_EQ(writes, WriteLog{"uvw_matrix matrix 0,-1,0 0,0,1 -1,0,0 t=0"});
    EXPECT_EQ(progress.textsAt(KUtils::kMessageWarning),
              std::vector<std::string>{"/flat: light transform cannot be inverted"});
}

TEST_F(LightTexturesTest, ASkyTakesItsSunAndItsOwnAttributes) {
    // Synced first, so the plugin "|sun" exists when the sky looks up its sun.
    syncedLight(texturedTypes().distantLight, "/sun", {{TfToken("kelo:directType"), VtValue(1)}});
    // A sky takes the texture's place in the chain under the same name, "|dome|tex", and needs no
    // bitmap.
    const Kelo::Plugin sky = make("|dome|tex", "TexSky");
    record(sky, "sun");
    syncedLight(texturedTypes().domeLight, "/dome",
                {{TfToken("kelo:TexSky_use"), VtValue(true)},
                 {TfToken("kelo:TexSky_sun_path"), VtValue(std::string("/sun"))},
                 {TfToken("kelo:TexSky_intensity_multiplier"), VtValue(0.25f)}});
    EXPECT_EQ(params.back()->lastObject, exporter.findPlugin("|sun").handle);
    // The prefix kelo:TexSky_ sends the value to the texture plugin, not to the dome that carries
    // the attribute.
    EXPECT_FLOAT_EQ(floatOf("|dome|tex", "intensity_multiplier"), 0.25f);
    EXPECT_FALSE(exists("|dome|bitmap"));
    EXPECT_EQ(typeOf("|dome|tex_tint"), "TexAColorOp");
}

TEST_F(LightTexturesTest, PreprocessingAddsAColourCorrection) {
    const Kelo::Plugin dome = make("|cc", "LightDome");
    const Kelo::Plugin correct = make("|cc|tex_color_correct", "ColorCorrect");
    record(dome, "dome_tex");
    syncedLight(texturedTypes().domeLight, "/cc",
                {{HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/sky.exr"))},
                 {TfToken("kelo:preprocess"), VtValue(true)},
                 {TfToken("kelo:pre_gamma"), VtValue(2.2f)}});
    EXPECT_TRUE(boolOf("|cc|tex_color_correct", "preprocess"));
    // A gamma alone leaves the hue and saturation part off.
    EXPECT_FALSE(boolOf("|cc|tex_color_correct", "hsv_on"));
    // The correction sits at the end of the chain, so the dome reads it instead of the tint.
    EXPECT_EQ(params.back()->lastObject, correct.handle);
}

TEST_F(LightTexturesTest, RemovingTheTextureFileRemovesTheChain) {
    HdKeloLight& light = syncedLight(texturedTypes().domeLight, "/gone",
                                     {{HdLightTokens->textureFile, VtValue(SdfAssetPath("/maps/sky.exr"))}});
    // Makes sure there is a chain to remove; otherwise the null checks at the end would prove
    // nothing.
    EXPECT_NE(light.texPluginHandle.handle, nullptr);
    exporter.renderSettings.debugLevel = 4;
    forgetTraces();
    // An empty value is how the delegate reports an input that is no longer authored.
    delegate.Edit(SdfPath("/gone")).Value(HdLightTokens->textureFile, VtValue());
    sync(light, HdLight::DirtyParams);
    EXPECT_FALSE(boolOf("|gone", "use_dome_tex"));
    EXPECT_TRUE(traced("deletePlugin(|gone|tex [TexBitmap])"));
    EXPECT_TRUE(traced("deletePlugin(|gone|tex_tint [TexAColorOp])"));
    EXPECT_TRUE(traced("deletePlugin(|gone|bitmap [BitmapBuffer])"));
    // The handles have to be cleared along with the deletion, or the next sync would use plugins
    // that are gone.
    EXPECT_EQ(light.texPluginHandle.handle, nullptr);
    EXPECT_EQ(light.uvwPluginHandle.handle, nullptr);
}

TEST_F(LightTexturesTest, TheFirstFilterWithANetworkGivesTheTextureAndTheLink) {
    // "/plain" has no network and stands first in the light's list, so the light must pass over it
    // and go on to "/shaded". Both are added before the light is synced, as it reads them through
    // the delegate.
    addSprim(texturedTypes().lightFilter, "/plain");
    addSprim(texturedTypes().lightFilter, "/shaded")
        .Value(TfToken("kelo_lightfilter_as_shader"), VtValue(checkerFilterNetwork("/shaded")));
    const Kelo::Plugin rect = make("|lit", "LightRectangle");
    record(rect, "rect_tex");
    HdKeloLight& light = syncedLight(texturedTypes().rectLight, "/lit",
                                     {{HdLightTokens->filters, VtValue(SdfPathVector{SdfPath("/plain"), SdfPath("/shaded")})}});
    EXPECT_TRUE(boolOf("|lit", "use_rect_tex"));
    // The light reads the node connected to the terminal's "texture" input; that node is exported
    // under the filter's path.
    EXPECT_EQ(params.back()->lastObject, exporter.findPlugin("|shaded|checker").handle);
    EXPECT_EQ(light.texPluginHandle.handle, nullptr) << "no chain of the light's own";

    // Clears the bits so that the two calls below can be told apart: the skipped filter must not
    // reach the light, while the one that gave the texture must.
    index->GetChangeTracker().MarkSprimClean(SdfPath("/lit"));
    exporter.markFilterLightsDirty(SdfPath("/plain"), index->GetChangeTracker(), HdLight::DirtyParams);
    EXPECT_EQ(trackedBits("/lit"), 0u);
    exporter.markFilterLightsDirty(SdfPath("/shaded"), index->GetChangeTracker(), HdLight::DirtyParams);
    EXPECT_EQ(trackedBits("/lit"), HdLight::DirtyParams);
}
