/*
 * Checks the plug-ins the exporter makes by itself: the clay material, the image filter, the
 * shared sampler and the cylinder mesh, along with the global hair tree switch and the current
 * frame. Each test calls the exporter, then reads values back through the facade or compares the
 * log of recorded writes. The exporter reaches its renderer through the fixture's `attached`
 * pointer, so tests can take the renderer away or swap it between calls. Where a name must take a
 * new plug-in type, a test builds a scene of its own.
 */
#include "exporter_fixture.h"

#include "usdprovider/provider_statics.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Splits at runs of whitespace, which lets the cylinder test count the values in a logged line.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

TEST_F(ExporterTest, ClayMaterialIsTextureBrdfAndMaterial) {
    exporter.createClayMaterial();
    const Kelo::Plugin texture = exporter.findPlugin("|data|tex|clay");
    const Kelo::Plugin brdf = exporter.findPlugin("|data|brdf|clay");
    ASSERT_NE(texture.handle, nullptr);
    ASSERT_NE(brdf.handle, nullptr);
    EXPECT_STREQ(KUtils::getPluginTypeName(texture.handle), "TexAColor");
    EXPECT_STREQ(KUtils::getPluginTypeName(brdf.handle), "BRDFDiffuse");
    KUtils::AColor color;
    facade->getParamAColor(texture.handle, "texture", color);
    EXPECT_EQ(color, (KUtils::AColor{{0.5f, 0.5f, 0.5f}, 0.5f}));
    KUtils::Color diffuse;
    facade->getParamColor(brdf.handle, "color", diffuse);
    EXPECT_EQ(diffuse, (KUtils::Color{0.5f, 0.5f, 0.5f}));
    const Kelo::Plugin clay = exporter.getClayMaterial();
    EXPECT_EQ(clay.handle, exporter.findPlugin("|data|mtl|clay").handle);
    EXPECT_STREQ(KUtils::getPluginTypeName(clay.handle), "MtlSingleBRDF");
    // Exactly three plug-ins: looking them up and asking for the clay material again made no more.
    EXPECT_EQ(pluginCount(), 3);
}

TEST_F(ExporterTest, ClayMaterialLinksItsBrdf) {
    // The material is made ahead of time so that a recorder can sit on its `brdf` parameter before
    // the exporter writes it. createClayMaterial then reuses the plug-in of that name.
    const Kelo::Plugin material = make("|data|mtl|clay", "MtlSingleBRDF");
    record(material, "brdf");
    exporter.createClayMaterial();
    EXPECT_EQ(writes, (WriteLog{"brdf object plugin t=0"}));
    // Without a renderer the call must return without writing, so the log keeps its one line.
    attached = nullptr;
    exporter.createClayMaterial();
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(ExporterTest, FilterKindsMakeTheirFilterType) {
    const std::vector<std::pair<int, const char*>> kinds{
        {1, "FilterBox"},      {2, "FilterArea"},       {3, "FilterTriangle"},  {4, "FilterLanczos"},
        {5, "FilterSinc"},     {6, "FilterCatmullRom"}, {7, "FilterGaussian"}, {8, "FilterCookVariable"},
    };
    for (const auto& [kind, type] : kinds) {
        // A scene of its own per kind: an existing name keeps its type.
        KUtils::KeloScene own(manager.get(), nullptr, 0);
        KUtils::KeloUsdKeloRenderer ownFacade(own, store, nullptr, 0);
        // The exporter keeps the address of this pointer, so the pointer, the facade and the scene
        // are declared before it and outlive it.
        Kelo::KeloRenderer* ownRenderer = &ownFacade;
        HdKeloExporter ownExporter(&ownRenderer);
        ownExporter.sceneState.isTopLevel = 1;
        ownExporter.renderSettings.filterType = kind;
        ownExporter.renderSettings.filterSize = 3.5f;
        ownExporter.updateAAFilter();
        const Kelo::Plugin filter = ownExporter.sceneState.aaFilter;
        ASSERT_NE(filter.handle, nullptr) << kind;
        EXPECT_STREQ(filter.handle->getPluginName(), "kfuAAFilter");
        EXPECT_STREQ(KUtils::getPluginTypeName(filter.handle), type);
        const Kelo::PluginMetaImpl* meta = ownFacade.getPluginMeta(filter.handle);
        // The size is checked only where the plug-in type declares such a parameter.
        if (meta && meta->propertyMeta("size")) {
            EXPECT_EQ(ownFacade.getParamFloat(filter.handle, "size"), 3.5f) << type;
        }
    }
}

TEST_F(ExporterTest, FilterSizeIsWrittenExceptForCatmullRom) {
    exporter.sceneState.isTopLevel = 1;
    exporter.renderSettings.filterSize = 1.5f;
    for (const int kind : {6, 1}) {
        KUtils::KeloScene own(manager.get(), nullptr, 0);
        KUtils::KeloUsdKeloRenderer ownFacade(own, store, nullptr, 0);
        // Points the shared exporter at this pass's scene, where the name kfuAAFilter is still
        // free and can take the type of this kind.
        attached = &ownFacade;
        const Kelo::Plugin preset = make("kfuAAFilter", kind == 6 ? "FilterCatmullRom" : "FilterBox");
        // Drops what the previous pass logged, so each comparison sees only its own writes.
        writes.clear();
        record(preset, "size");
        exporter.renderSettings.filterType = kind;
        exporter.updateAAFilter();
        EXPECT_EQ(writes, kind == 6 ? WriteLog{} : WriteLog{"size float 1.5 t=0"}) << kind;
        // Must come before the end of the pass: ownFacade is destroyed there, and `attached` would
        // be left pointing at it.
        attached = facade.get();
    }
}

TEST_F(ExporterTest, FilterKindZeroDeletesAndOthersNeedATopLevelScene) {
    exporter.updateAAFilter();  // nested scene: nothing
    EXPECT_EQ(pluginCount(), 0);
    exporter.sceneState.isTopLevel = 1;
    exporter.updateAAFilter();  // default kind 4
    EXPECT_STREQ(KUtils::getPluginTypeName(exporter.sceneState.aaFilter.handle), "FilterLanczos");
    // A kind outside 1 to 8 does not remove the filter. The trace at the end still names
    // FilterLanczos, so the earlier plug-in stayed in place; only kind 0 deletes it.
    exporter.renderSettings.filterType = 9;
    exporter.updateAAFilter();
    EXPECT_NE(exporter.sceneState.aaFilter.handle, nullptr);
    // The debug level goes up only now, so the deletion is the one call that leaves a trace.
    exporter.renderSettings.debugLevel = 4;
    exporter.renderSettings.filterType = 0;
    exporter.updateAAFilter();
    EXPECT_EQ(exporter.sceneState.aaFilter.handle, nullptr);
    EXPECT_EQ(traces(), (std::vector<std::string>{"deletePlugin(kfuAAFilter [FilterLanczos])"}));
}

TEST_F(ExporterTest, HairTreeStaysWhileEveryHairHasOneKey) {
    struct Case {
        std::vector<int> keys;
        bool switchedOff;
    };
    const WriteLog off{"use_global_hair_tree int 0 t=0"};
    // One differing key switches the tree off for all hairs, whenever they were registered. With
    // 3, 3, 5, 3 the third hair triggers it: the first two are written after the fact and the
    // fourth is written too, although its key is 3 again. Each log must hold exactly one line, so
    // no hair is switched off twice.
    for (const Case& c : {Case{{3, 3, 3}, false}, Case{{3, 3, 5, 3}, true}, Case{{3, 5, 3}, true}}) {
        HdKeloExporter own(&attached);
        // Sized in advance because each recorder writes into its own element, which must not move.
        std::vector<WriteLog> logs(c.keys.size());
        params.clear();
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // The scene is shared by all passes, so the plug-in count goes into the name to keep
            // it unique.
            const Kelo::Plugin hair = make("hair" + std::to_string(pluginCount()), "GeomMayaHair");
            params.push_back(std::make_unique<RecordingParam>("use_global_hair_tree", logs[i]));
            KUtils::getKeloPluginInterface(hair.handle)->setParameter(params.back().get());
            own.registerHairPlugin(c.keys[i], hair);
        }
        for (const WriteLog& log : logs) EXPECT_EQ(log, c.switchedOff ? off : WriteLog{});
    }
}

TEST_F(ExporterTest, CylinderMeshHasRingsAndCaps) {
    const Kelo::Plugin mesh = make("|cylinder", "GeomStaticMesh");
    record(mesh, "vertices");
    record(mesh, "faces");
    exporter.writeCylinderMesh(mesh, 2.0f, 2.0f, 4, true);
    exporter.writeCylinderMesh(mesh, 2.0f, 2.0f, 4, false);
    // Zero segments write nothing: the two calls before it account for all four lines, vertices
    // and faces each.
    exporter.writeCylinderMesh(mesh, 2.0f, 2.0f, 0, true);
    ASSERT_EQ(writes.size(), 4u);
    // Subtracts the parameter name, the type word and the time; the brackets cling to the first
    // and last value and add no words.
    const auto count = [](const std::string& line) { return words(line).size() - 3; };
    // Four segments take five points per ring, 10 in all, because the seam point is doubled. Caps
    // add two centres, giving 12. The sides need 8 triangles and the caps 4 each, so 16 with caps
    // and 8 without.
    EXPECT_EQ(count(writes[0]), 12u);
    EXPECT_EQ(count(writes[1]), 16u * 3);
    EXPECT_EQ(count(writes[2]), 10u);
    EXPECT_EQ(count(writes[3]), 8u * 3);
    // The centres come first, at x -1 and 1 for a length of 2, followed by ring points at radius
    // 2. So the capped faces start with centre 0 and side indices from 2, while without caps the
    // side indices start at 0.
    EXPECT_EQ(writes[0].substr(0, 40), "vertices vectors [-1,0,0 1,0,0 -1,0,-2 1");
    EXPECT_EQ(writes[1].substr(0, 40), "faces ints [0 4 2 2 4 5 5 3 2 1 3 5 0 6 ");
    EXPECT_EQ(writes[3].substr(0, 30), "faces ints [0 2 3 3 1 0 2 4 5 ");
}

TEST_F(ExporterTest, SamplerIsMadeOnce) {
    const Kelo::Plugin first = exporter.getSampler();
    const Kelo::Plugin second = exporter.getSampler();
    ASSERT_NE(first.handle, nullptr);
    // The second call must find the plug-in of the first, not make another under the same name.
    EXPECT_EQ(first.handle, second.handle);
    EXPECT_STREQ(first.handle->getPluginName(), "|data|re|sampler");
    EXPECT_STREQ(KUtils::getPluginTypeName(first.handle), "TexSampler");
    EXPECT_EQ(pluginCount(), 1);
}

TEST_F(ExporterTest, CurrentFrameSkipMarkAndCameraPath) {
    const Kelo::Plugin node = make("n", "Node");
    record(node, "p");
    exporter.setCurrentFrame(4.0);
    exporter.markSkipNode(node);
    EXPECT_EQ(node.handle->getInterface(KUtils::KeloSceneUsdHydraSkipNode::kInterfaceId),
              &KeloUsdHydraSkipMarker);
    attached = nullptr;
    // The frame 9 must be ignored. The write below passes time 0 and is logged at t=4, the last
    // frame set while a renderer was attached.
    exporter.setCurrentFrame(9.0);  // no renderer: the frame stays
    attached = facade.get();
    exporter.setIntAtTime(node, "p", 1, 0.0f);
    EXPECT_EQ(writes, (WriteLog{"p int 1 t=4"}));
    HdKeloCameraState active;
    active.path = SdfPath("/Cam");
    active.motionSamples = 2;
    exporter.setActiveCameraState(active);
    EXPECT_EQ(exporter.getActiveCameraPath(), SdfPath("/Cam"));
}

}  // namespace
