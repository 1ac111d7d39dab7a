/*
 * Checks the render channels built from textures that were registered with the exporter, either
 * under a plain name or together with a material and the prims that use it. A test registers
 * textures and objects, calls a channel builder, and then finds the resulting plugins by their
 * derived names to follow the references between them. Lists of values are captured by recording
 * parameters, which have to be in place before the builder runs. The cases range from one output
 * used directly, through blended outputs, to objects told apart by scene name patterns.
 */
#include "hdKelo/settings/render_channels.h"

#include "hdKelo/materials/bindable_material.h"

#include "exporter_fixture.h"
#include "plugin_reads.h"

#include "pxr/imaging/hd/sprim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A material sprim as the bind channel sees it: the prims that use it.
class BoundMaterial final : public HdSprim, public BindableMaterial {
public:
    BoundMaterial(const char* path, std::vector<SdfPath> users) : HdSprim(SdfPath(path)), users(std::move(users)) {}
    void Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) override {}
    HdDirtyBits GetInitialDirtyBitsMask() const override { return 0; }
    void addMaterialUser(const SdfPath& prim) override { users.push_back(prim); }
    std::vector<SdfPath> materialUsers() const override { return users; }
    std::set<TfToken> requiredPrimvars() const override { return {}; }
    // Public so that a test can add a user after construction, in a chosen order.
    std::vector<SdfPath> users;
};

class RenderChannelsTest : public ExporterTest {
protected:
    Kelo::PluginOutput texture(const char* name, const char* output = "") {
        Kelo::PluginOutput out;
        // Assigns just the plugin part of the reference; the output name is a separate field and
        // is set on the next line.
        static_cast<Kelo::Plugin&>(out) = make(name, "TexAColor");
        out.output = output;
        return out;
    }
    // A registered geometry prim whose node carries its scene names (or none).
    FixtureGeometry& object(const char* path, bool named = true) {
        FixtureGeometry& geometry = objects.emplace_back(path);
        // The node is named after the prim, as in "/World/a|node", so each object has a distinct
        // handle to look for in the recorded lists.
        geometry.state.nodeHandle = make(std::string(path) + "|node", "Node");
        if (named) exporter.setSceneName(SdfPath(path), geometry.state.nodeHandle, false);
        exporter.addGeometry(SdfPath(path), &geometry);
        return geometry;
    }
    // Value lists are read back through a recording parameter put in place
    // on the plug-in before the builder finds it by name.
    RecordingParam& valueList(const std::string& plugin, const char* type, const char* parameter) {
        return record(make(plugin, type), parameter);
    }
    // Returns the plugins of the most recently recorded list in the order written, repeats
    // included, so a test can see whether a node was listed twice.
    static std::vector<::Plugin*> handlesIn(const RecordingParam& list) {
        std::vector<::Plugin*> handles;
        for (std::int32_t i = 0; i < list.lastValues.count(); ++i) handles.push_back(list.lastValues[i].getObjectId().handle);
        return handles;
    }
    // A null plugin or one without a name gives "", so a missing reference fails a name comparison
    // instead of crashing.
    static std::string nameOf(const ::Plugin* plugin) {
        return plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
    }

    // A deque, because adding at its end leaves existing elements where they are. The exporter
    // holds pointers to these objects and tests hold references to them, which a growing vector
    // would invalidate.
    std::deque<FixtureGeometry> objects;
};

TEST_F(RenderChannelsTest, ALoneOutputKeepsItsNameAndOthersAreBlended) {
    const Kelo::PluginOutput lone = texture("lone", "color");
    const Kelo::PluginOutput kept = combineTextureOutputs(exporter, HdKeloOutputSet{lone}, "ch");
    EXPECT_EQ(kept.handle, lone.handle);
    EXPECT_EQ(kept.output, "color");
    // A lone output must not cause a blend plugin to be made. This check has to stay above the
    // valueList call, which creates a plugin of that very name.
    EXPECT_EQ(exporter.findPluginByName("ch|tex_blend").handle, nullptr);

    const RecordingParam& textures = valueList("ch|tex_blend", "TexLayeredMax", "textures");
    const Kelo::PluginOutput other = texture("other");
    const Kelo::PluginOutput blended = combineTextureOutputs(exporter, HdKeloOutputSet{lone, other}, "ch");
    EXPECT_EQ(nameOf(blended.handle), "ch|tex_blend");
    // One mode for each blended texture, so two textures need two entries.
    EXPECT_EQ(channel_reads::ints(blended, "blend_modes"), (std::vector<int>{2, 2}));
    const std::vector<::Plugin*> blendedTextures = handlesIn(textures);
    EXPECT_EQ(blendedTextures.size(), 2u);
    // Searched for and not compared by position, so the test does not depend on the order in which
    // the set yields its outputs.
    EXPECT_NE(std::find(blendedTextures.begin(), blendedTextures.end(), other.handle), blendedTextures.end());
}

TEST_F(RenderChannelsTest, AnExtraTextureChannelBlendsEveryOutputOfItsName) {
    exporter.addAovExtraTex("mask", texture("a"));
    // The second texture under the same name joins the first instead of replacing it, which is why
    // the channel must point at a blend.
    exporter.addAovExtraTex("mask", texture("b"));
    const Kelo::Plugin channel = exportExtraTexChannel(exporter, "|data|re|m", "m", "mask");
    EXPECT_EQ(channel_reads::text(channel, "name"), "m");
    // The blend's name is built up from the channel's plugin name and the texture name, which
    // keeps channels from sharing one blend plugin by accident.
    EXPECT_EQ(nameOf(channel_reads::reference(channel, "texmap")), "|data|re|m|mask|extratex|tex_blend");

    // A name nobody registered still gives a channel, with no texture attached.
    const Kelo::Plugin bare = exportExtraTexChannel(exporter, "|data|re|n", "n", "unknown");
    EXPECT_EQ(channel_reads::reference(bare, "texmap"), nullptr);
}

TEST_F(RenderChannelsTest, OneObjectOfOneBoundMaterialBindsItsOutputToItsNode) {
    const FixtureGeometry& cube = object("/World/cube");
    // The second user was never registered as geometry, so it has no node and must drop out of the
    // object list without disturbing the first.
    BoundMaterial material("/Looks/red", {SdfPath("/World/cube"), SdfPath("/World/notExported")});
    exporter.addAovBind(&material, "id", texture("redTex", "color"));
    // Has to come before the builder call, since a list written earlier would not be recorded.
    const RecordingParam& objectList = valueList("|data|re|id", "RenderChannelExtraTex", "exclude_list");
    const Kelo::Plugin channel = exportAovBindChannel(exporter, "|data|re|id", "id", "id");
    std::string output;
    // With one object and one texture no selection by id is needed: the channel refers to the
    // texture itself and keeps its output name.
    EXPECT_EQ(nameOf(channel_reads::reference(channel, "texmap", 0, &output)), "redTex");
    EXPECT_EQ(output, "color");
    EXPECT_EQ(handlesIn(objectList), std::vector<::Plugin*>{cube.state.nodeHandle.handle});
    EXPECT_TRUE(facade->getParamBool(channel.handle, "exclude_list_as_inclusive_set"));
    EXPECT_FALSE(facade->getParamBool(channel.handle, "force_32_bit_output"));
}

// Two textures are in use, so the channel must choose by object. It refers to a multi texture,
// which takes its id from a pattern texture that matches scene names.
TEST_F(RenderChannelsTest, ObjectsOfDifferentPathsAreToldApartByScenePattern) {
    object("/World/a");
    object("/World/b");
    object("/World/unnamed", false);
    BoundMaterial first("/Looks/one", {SdfPath("/World/a"), SdfPath("/World/unnamed")});
    // "b" also uses the first material and is seen there first.
    BoundMaterial second("/Looks/two", {SdfPath("/World/b")});
    // The first material's users are now a, unnamed and b. As b also belongs to the second
    // material, the test covers an object that is reached twice.
    first.users.push_back(SdfPath("/World/b"));
    exporter.addAovBind(&first, "mat", texture("t1"));
    exporter.addAovBind(&second, "mat", texture("t2"));
    const RecordingParam& objectList = valueList("|data|re|mat", "RenderChannelExtraTex", "exclude_list");
    const Kelo::Plugin channel = exportAovBindChannel(exporter, "|data|re|mat", "mat", "mat");

    const Kelo::Plugin patterns = exporter.findPluginByName("|data|re|mat|pattern_id");
    // Patterns leave out the leading slash of the path. There are two for three objects, because
    // the unnamed one has no scene name to match.
    EXPECT_EQ(channel_reads::texts(patterns, "patterns"), (std::vector<std::string>{"World/a", "World/b"}));
    EXPECT_TRUE(facade->getParamBool(patterns.handle, "use_scene_name"));
    const Kelo::Plugin multi = exporter.findPluginByName("|data|re|mat|multi_id");
    EXPECT_EQ(facade->getParamInt(multi.handle, "mode"), 30);
    // The ids run parallel to the patterns: 0 stands for World/a and 1 for World/b.
    EXPECT_EQ(channel_reads::ints(multi, "ids_list"), (std::vector<int>{0, 1}));
    EXPECT_EQ(channel_reads::reference(multi, "id_gen_tex"), patterns.handle);
    EXPECT_EQ(channel_reads::reference(channel, "texmap"), multi.handle);
    // The unnamed object is listed but brings no texture; every node once.
    EXPECT_EQ(handlesIn(objectList).size(), 3u);
}

// A bind name without any registrations must still give a named channel, with no texture and no
// objects.
TEST_F(RenderChannelsTest, AnUnknownBindNameGivesAnEmptyInclusiveChannel) {
    const RecordingParam& objectList = valueList("|data|re|x", "RenderChannelExtraTex", "exclude_list");
    const Kelo::Plugin channel = exportAovBindChannel(exporter, "|data|re|x", "x", "nothing");
    EXPECT_EQ(channel_reads::text(channel, "name"), "x");
    EXPECT_EQ(channel_reads::reference(channel, "texmap"), nullptr);
    EXPECT_TRUE(handlesIn(objectList).empty());
    // The flag is set even though the list is empty, the same as for a channel with objects.
    EXPECT_TRUE(facade->getParamBool(channel.handle, "exclude_list_as_inclusive_set"));
}

}  // namespace
