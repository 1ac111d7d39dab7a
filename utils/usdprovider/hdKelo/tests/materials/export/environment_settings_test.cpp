/*
 * Turns a dome light's "kelo:env:" values and the matching render settings into one
 * SettingsEnvironment plug-in with its texture plug-ins, and reads the result back through the
 * facade. A test fills the delegate's maps, then syncAndExport lets the settings object read the
 * delegate and write to the exporter. The settings object keeps its state between calls, so a
 * second export in the same test updates the plug-in that the first one returned. Several tests
 * lean on this: they change one value, export again and look at the old handle.
 */
#include "shader_export_fixture.h"

#include "../../instancer_render_delegate.h"

#include "hdKelo/exporter/environment_settings.h"

#include "pxr/imaging/hd/renderIndex.h"

#include <map>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A dome light's prim values and light parameters by key.
class DomeLightDelegate final : public HdSceneDelegate {
public:
    explicit DomeLightDelegate(HdRenderIndex* index) : HdSceneDelegate(index, SdfPath("/scene")) {}
    VtValue Get(const SdfPath&, const TfToken& key) override { return valueIn(values, key); }
    VtValue GetLightParamValue(const SdfPath&, const TfToken& key) override { return valueIn(lightParams, key); }
    std::map<TfToken, VtValue> values;
    std::map<TfToken, VtValue> lightParams;

private:
    // A key that isn't in the map gives an empty VtValue, which is how the tests express an
    // attribute that was not authored. Both getters ignore the path, so the delegate answers the
    // same for whichever prim is asked.
    static VtValue valueIn(const std::map<TfToken, VtValue>& from, const TfToken& key) {
        const auto found = from.find(key);
        return found == from.end() ? VtValue() : found->second;
    }
};

class EnvironmentSettingsTest : public ShaderExportTest {
protected:
    // The order matters: the export writes what the sync stored in the environment object, so a
    // newly authored value shows up only after a sync.
    Kelo::Plugin syncAndExport() {
        environment.sync(&delegate, dome);
        return environment.exportSettings(exporter);
    }
    KUtils::Color colorOf(const Kelo::Plugin& plugin, const std::string& name) {
        KUtils::Color color;
        facade->getParamColor(plugin.handle, name, color);
        return color;
    }
    // Authoring a key again replaces its value, which lets a test step through several values of
    // one attribute. Nothing reaches the plug-in until the next syncAndExport.
    void author(const char* key, VtValue value) { delegate.values[TfToken(key)] = std::move(value); }

    const SdfPath dome{"/World/Dome"};
    // The declaration order of these members is needed: the index is built on the render delegate
    // and the scene delegate on the index. Destruction runs the other way, so each one outlives
    // what was built on it.
    InstancerRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    DomeLightDelegate delegate{index.get()};
    HdKeloEnvironmentSettings environment;
};

TEST_F(EnvironmentSettingsTest, ADomeLightWithoutAttributesExportsTheDefaults) {
    const Kelo::Plugin settings = syncAndExport();
    ASSERT_TRUE(settings.handle);
    EXPECT_EQ(typeOf(settings), "SettingsEnvironment");
    EXPECT_FALSE(facade->getParamBool(settings.handle, "use_bg"));
    EXPECT_FLOAT_EQ(colorOf(settings, "bg_color").r, 0.0f);
    EXPECT_FLOAT_EQ(facade->getParamFloat(settings.handle, "bg_tex_mult"), 1.0f);
    EXPECT_EQ(referenceOf(settings, "bg_tex"), "");
    // Unlike the background, these four channels are switched on by default, at a multiplier of 1.
    // The names are put together from the channel, so "gi" reads "use_gi" and "gi_tex_mult".
    for (const char* channel : {"gi", "reflect", "refract", "secondary_matte"}) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(facade->getParamBool(settings.handle, std::string("use_") + channel));
        EXPECT_FLOAT_EQ(facade->getParamFloat(settings.handle, std::string(channel) + "_tex_mult"), 1.0f);
    }
    EXPECT_FLOAT_EQ(colorOf(settings, "global_light_level").g, 1.0f);
    // Without a texture file the settings plug-in stands alone, with no bitmap, UVW or file
    // texture plug-in beside it.
    EXPECT_EQ(pluginCount(), 1);
}

TEST_F(EnvironmentSettingsTest, AUsedChannelShowsItsOwnColourAndTextureAndTheOthersTheBackground) {
    author("kelo:env:bg:tex:use", VtValue(true));
    author("kelo:env:bg:tex:file", VtValue(std::string("/sky/../sky/day.hdr")));
    author("kelo:env:bg:tex:color", VtValue(GfVec3f(0.1f, 0.2f, 0.3f)));
    author("kelo:env:gi:tex:use", VtValue(true));
    author("kelo:env:gi:tex:color", VtValue(GfVec3f(0.5f, 0.5f, 0.5f)));
    // A single number is authored for what the plug-in holds as a colour; the red component read
    // back below is 2.
    author("kelo:env:global_light_level", VtValue(2.0f));
    const Kelo::Plugin settings = syncAndExport();
    EXPECT_TRUE(facade->getParamBool(settings.handle, "use_bg"));
    EXPECT_EQ(referenceOf(settings, "bg_tex"), "|kelo|env|bg|file_tex");
    // The stored path is the normalised one: "/sky/../sky/day.hdr" becomes "/sky/day.hdr".
    EXPECT_EQ(stringOf(find("|kelo|env|bg|bitmap"), "file"), "/sky/day.hdr");
    EXPECT_EQ(stringOf(find("|kelo|env|bg|bitmap"), "rgb_color_space"), "raw");
    EXPECT_EQ(intOf(find("|kelo|env|bg|bitmap"), "transfer_function"), 3);
    // Global illumination is used without a file: its colour, no texture.
    EXPECT_FLOAT_EQ(colorOf(settings, "gi_color").r, 0.5f);
    EXPECT_EQ(referenceOf(settings, "gi_tex"), "");
    EXPECT_FALSE(find("|kelo|env|gi|file_tex").handle);
    // The reflect channel authored nothing, so it takes the background's blue of 0.3 and shares
    // the background's file texture rather than getting one of its own.
    EXPECT_FLOAT_EQ(colorOf(settings, "reflect_color").b, 0.3f);
    EXPECT_EQ(referenceOf(settings, "reflect_tex"), "|kelo|env|bg|file_tex");
    EXPECT_FLOAT_EQ(colorOf(settings, "global_light_level").r, 2.0f);

    // Dropping the file lets go of the channel's texture plug-ins (the
    // facade keeps deleted plug-ins, so the slot's handles tell).
    delegate.values.erase(TfToken("kelo:env:bg:tex:file"));
    // The returned plug-in isn't needed, since the handle from the first export still names the
    // one being updated.
    syncAndExport();
    EXPECT_EQ(referenceOf(settings, "bg_tex"), "");
    // Reflect had borrowed the background's texture, so its reference has to go together with the
    // background's own.
    EXPECT_EQ(referenceOf(settings, "reflect_tex"), "");
    for (const Kelo::Plugin* held : {&environment.background.texture, &environment.background.uvwGenerator,
                                     &environment.background.bitmapBuffer})
        EXPECT_FALSE(held->handle);
}

TEST_F(EnvironmentSettingsTest, ABackgroundFromTheDomeReadsTheDomeLightsTextureFile) {
    author("kelo:env:bg:tex:use", VtValue(true));
    // With from_dome set, the light's "texture:file" parameter wins over the channel's own file,
    // which is authored too so that the choice can be seen.
    author("kelo:env:bg:tex:from_dome", VtValue(true));
    author("kelo:env:bg:tex:file", VtValue(std::string("/own.exr")));
    delegate.lightParams[TfToken("texture:file")] = VtValue(std::string("/dome.exr"));
    syncAndExport();
    EXPECT_EQ(stringOf(find("|kelo|env|bg|bitmap"), "file"), "/dome.exr");
}

// One mapping type number, the name expected for it and whether its matrix is expected to be the
// identity.
struct EnvironmentMappingRow {
    int type;
    const char* name;
    bool identity;
};

TEST_F(EnvironmentSettingsTest, MappingTypesChooseTheMappingAndItsMatrix) {
    author("kelo:env:bg:tex:use", VtValue(true));
    author("kelo:env:bg:tex:file", VtValue(std::string("/sky.hdr")));
    // Type 7 has no mapping of its own and falls back to spherical. It comes after the screen row
    // on purpose to keep: the plug-in found under the same name then has to go from the identity
    // back to the rotated matrix.
    for (const EnvironmentMappingRow& row : std::vector<EnvironmentMappingRow>{
             {0, "spherical", false}, {1, "mirror_ball", false}, {2, "screen", true}, {7, "spherical", false}}) {
        SCOPED_TRACE(row.type);
        author("kelo:env:bg:tex:mapping_type", VtValue(row.type));
        syncAndExport();
        const Kelo::Plugin uvw = find("|kelo|env|bg|uvw");
        EXPECT_EQ(stringOf(uvw, "mapping_type"), row.name);
        KUtils::Matrix matrix;
        facade->getParamMatrix(uvw.handle, "uvw_matrix", matrix);
        // Six expected numbers tell the two matrices apart: the identity has c0 starting (1, 0)
        // and c2.x at 0, the other has c0 starting (0, -1) and c2.x at -1.
        EXPECT_FLOAT_EQ(matrix.c0.x, row.identity ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(matrix.c0.y, row.identity ? 0.0f : -1.0f);
        EXPECT_FLOAT_EQ(matrix.c2.x, row.identity ? 0.0f : -1.0f);
    }
}

TEST_F(EnvironmentSettingsTest, OnlyAHueOrSaturationOffsetAboveTheThresholdCorrectsTheColour) {
    author("kelo:env:bg:tex:use", VtValue(true));
    author("kelo:env:bg:tex:file", VtValue(std::string("/sky.hdr")));
    // This offset is not zero but lies below the threshold, so no ColorCorrect plug-in may appear.
    // The 0.5 set later lies above it.
    author("kelo:env:bg:tex:hsv_hue_offset", VtValue(0.0000005f));
    const Kelo::Plugin settings = syncAndExport();
    EXPECT_FALSE(find("|kelo|env|bg|tex_color_correct").handle);
    author("kelo:env:bg:tex:hsv_hue_offset", VtValue(0.5f));
    syncAndExport();
    const Kelo::Plugin corrected = find("|kelo|env|bg|tex_color_correct");
    EXPECT_EQ(typeOf(corrected), "ColorCorrect");
    EXPECT_EQ(referenceOf(corrected, "texture_map"), "|kelo|env|bg|file_tex");
    // The correction sits between the two: the settings refer to the corrector, and the corrector
    // refers to the file texture.
    EXPECT_EQ(referenceOf(settings, "bg_tex"), "|kelo|env|bg|tex_color_correct");
}

TEST_F(EnvironmentSettingsTest, RenderSettingOverridesEndTheAttributeReads) {
    // The text "3" is not converted to a number. The setting is refused, and a refused setting
    // must not mark the environment as overridden.
    EXPECT_FALSE(environment.applyRenderSetting(TfToken("kelo:SettingsEnvironment_num_environment_objects"),
                                                VtValue(std::string("3"))));
    EXPECT_FALSE(environment.overridden);
    EXPECT_FALSE(environment.applyRenderSetting(TfToken("kelo:other"), VtValue(1)));

    author("kelo:env:gi:tex:color", VtValue(GfVec3f(0.9f, 0.9f, 0.9f)));
    // The key ends in "gi_tex", yet a vector given to it lands in the colour parameter "gi_color".
    EXPECT_TRUE(environment.applyRenderSetting(TfToken("kelo:SettingsEnvironment_gi_tex"),
                                               VtValue(GfVec3f(0.25f, 0.5f, 0.75f))));
    EXPECT_TRUE(environment.applyRenderSetting(TfToken("kelo:SettingsEnvironment_num_environment_objects"),
                                               VtValue(4)));
    EXPECT_TRUE(environment.overridden);
    // The sync still runs, but after an accepted render setting it no longer takes the attributes:
    // green stays 0.5 from the setting instead of the authored 0.9.
    const Kelo::Plugin settings = syncAndExport();
    EXPECT_FLOAT_EQ(colorOf(settings, "gi_color").g, 0.5f);
    EXPECT_EQ(intOf(settings, "num_environment_objects"), 4);

    // A colour key takes a value that is no colour, falling back to black.
    EXPECT_TRUE(environment.applyRenderSetting(TfToken("kelo:SettingsEnvironment_bg_tex"), VtValue(std::string("x"))));
    // Exporting without a sync is enough here, because the render setting was stored in the
    // environment object itself.
    environment.exportSettings(exporter);
    // Setting the background's key also switches the background on, which is off by default.
    EXPECT_TRUE(facade->getParamBool(settings.handle, "use_bg"));
    EXPECT_FLOAT_EQ(colorOf(settings, "bg_color").r, 0.0f);
}

}  // namespace
