/*
 * Runs the export of a USD stage to plug-ins with recording passes in place of real ones, so that
 * order, arguments and the merged result can be compared. The fixture loads a stub plug-in
 * library, builds a stage with two prims and points the options at the stage and the result; run()
 * then hands everything to the export, which gives back its working stage. Other tests build an
 * exporter directly to try its caches, filter, scene names and attribute import. Plug-ins and kept
 * parameters are shared through the fixture and have to be released before the library goes.
 */
#include "usdprovider/direct_export.h"

#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>
#include <kelo/scene.h>
#include <kutils/plugin_host/plugin_manager.h>

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/sdf/valueTypeName.h"
#include "pxr/usd/usdGeom/schemas.h"

#include <gtest/gtest.h>

#include "kept_params.h"

#include <memory>
#include <string>
#include <vector>

#include "recording_progress.h"
#include "test_paths.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// A plug-in that is a material only by what it answers.
class FakePlugin final : public Plugin {
public:
    explicit FakePlugin(bool material) : _material(material) {}
    // There is no descriptor to ask, so the code under test can learn a fake's kind only through
    // getInterface.
    PluginDesc* getPluginDesc() const override { return nullptr; }
    PluginInterface* getInterface(uint64_t id) const override {
        // The marker is no real interface: a caller may test the pointer but must not call through
        // it. Other ids go to the base class.
        if (_material && id == kMaterialInterfaceId) return reinterpret_cast<PluginInterface*>(kKindMarker);
        return Plugin::getInterface(id);
    }

private:
    bool _material;
};

// Records what the passes are given and lets a test fill the caches.
class RecordingPasses final : public DirectExportPasses {
public:
    Plugin* exportUsdObject(KeloUsdDirectExporter& exporter, const UsdPrim& root, double time, int flag) override {
        // The root path and flag become one text, such as "object /World/Cam 0", so a single
        // vector comparison checks the order and arguments of both passes.
        calls.push_back("object " + root.GetPath().GetString() + " " + std::to_string(flag));
        times.push_back(time);
        // The hook runs inside the first pass, so what it puts in the caches is there before the
        // walk and before the tables are merged. Tests that leave it empty skip it.
        if (fill) fill(exporter);
        return nullptr;
    }
    void walkUsdPrims(KeloUsdDirectExporter&, const UsdPrim& root, KeloPluginParameter* parent, double) override {
        // The parent is logged only as present or absent, and the time is not recorded here.
        calls.push_back("walk " + root.GetPath().GetString() + (parent ? " parent" : " none"));
    }
    std::vector<std::string> calls;
    std::vector<double> times;
    std::function<void(KeloUsdDirectExporter&)> fill;
};

// Answers 0 to refuse and 1 to accept, and refuses a single type. It has no refusal for an empty
// type, so a 0 for one must come from the exporter.
class RefusingFilter final : public ScenePluginFilter {
public:
    int acceptPluginType(const CharString& type, CharString&, int) override {
        return std::string(type.ptr()) == "CameraPhysical" ? 0 : 1;
    }
};

std::vector<UsdGeomXformOp> opsOf(const UsdStageRefPtr& stage, const char* path) {
    // The USD call demands this flag, but the tests look only at the ops, so its value is dropped.
    bool resets = false;
    return UsdGeomXformable(stage->GetPrimAtPath(SdfPath(path))).GetOrderedXformOps(&resets);
}

class DirectExport : public ::testing::Test {
protected:
    DirectExport() {
        // Loaded before a test body starts, so that tests can create plug-ins by type name or look
        // up their descriptors.
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
        stage = UsdStage::CreateInMemory();
        UsdGeomXform::Define(stage, SdfPath("/World"));
        UsdGeomXform::Define(stage, SdfPath("/World/Cam"));
        options.stage = stage;
        // The options hold the address of the result, so both live in the fixture and stay valid
        // for each run.
        options.result = &result;
        // A time other than zero shows that the passes receive the requested time and not a
        // default.
        options.time = UsdTimeCode(12.0);
    }
    ~DirectExport() override {
        // Users go before what they use: the kept parameters first, then the plug-ins while their
        // library is still loaded, and the library last. Unloading earlier would leave plug-in
        // destructors pointing at code that is gone.
        store.kept.clear();
        manager->deleteAllPlugins();
        manager->unloadAllLibraries(&host);
    }
    // The last argument is an output: after the call, working holds the stage the export worked
    // on, or nothing if the request was turned down.
    void run() { exportUsdStageToPlugins(plugMan, store, options, passes, working); }

    KeloRecordingHost host;
    // The order of these members counts. plugMan is built from *manager, so the manager must be
    // declared before it and is destroyed after it; the host stands above both because the
    // destructor still passes it to the unloading.
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{newDefaultPluginManager(), &deletePluginManager};
    DefKeloUsdPlugMan plugMan{*manager};
    KeptParams store;
    UsdStageRefPtr stage;
    KeloUsdExportResult result;
    KeloUsdExportOptions options;
    RecordingPasses passes;
    UsdStageRefPtr working;
};

TEST_F(DirectExport, RootChoiceAndPassOrder) {
    struct Case {
        const char* rootPath;
        const char* root;
    };
    // Only a path that names an existing prim is taken as the root. An empty path, an unknown prim
    // and a malformed path each fall back to the pseudo-root "/".
    for (const Case c : {Case{"", "/"}, Case{"/World/Cam", "/World/Cam"}, Case{"/Nowhere", "/"}, Case{"not a path", "/"}}) {
        // The recorder adds to its list on each run, so without this the second case would see
        // four calls instead of two.
        passes.calls.clear();
        options.rootPrimPath = c.rootPath;
        run();
        const std::string root = c.root;
        EXPECT_EQ(passes.calls, (std::vector<std::string>{"object " + root + " 0", "walk " + root + " none"}))
            << c.rootPath;
        EXPECT_EQ(passes.times.back(), 12.0);
        ASSERT_TRUE(working);
        // The export works on a stage of its own, while the result still refers to the stage the
        // caller passed in.
        EXPECT_NE(working, stage);
        EXPECT_EQ(result.stage, stage);
    }
}

TEST_F(DirectExport, RootTransformEditsOnlyTheWorkingStage) {
    std::string before;
    stage->GetRootLayer()->ExportToString(&before);
    const GfMatrix4d moved = GfMatrix4d(1.0).SetTranslate(GfVec3d(1, 2, 3));
    // Only the address is stored, so the matrix has to outlive both runs below.
    options.rootTransform = &moved;

    run();  // the pseudo-root is the root and there is no default prim: nothing is added
    // Having nowhere to put the transform does not stop the export: both passes still run.
    EXPECT_EQ(passes.calls.size(), 2u);
    EXPECT_TRUE(opsOf(working, "/World").empty());

    stage->SetDefaultPrim(stage->GetPrimAtPath(SdfPath("/World")));
    // Taken again because SetDefaultPrim itself writes to the root layer. Against the earlier
    // text, the comparison below would fail on the test's own edit.
    stage->GetRootLayer()->ExportToString(&before);
    run();
    const auto ops = opsOf(working, "/World");
    // With a default prim set, the transform lands on /World although the root is still the
    // pseudo-root. It arrives as a single op holding the full matrix, here a translation by (1, 2,
    // 3).
    ASSERT_EQ(ops.size(), 1u);
    GfMatrix4d written;
    ASSERT_TRUE(ops[0].GetAttr().Get(&written));
    EXPECT_EQ(written, moved);
    std::string after;
    stage->GetRootLayer()->ExportToString(&after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(opsOf(stage, "/World").empty());
}

TEST_F(DirectExport, WorkingStageKeepsStageMetadata) {
    UsdGeomSetStageUpAxis(stage, TfToken("Z"));
    UsdGeomSetStageMetersPerUnit(stage, 0.01);
    const UsdStageRefPtr copy = makeWorkingStage(stage);
    // USD reads the up axis and the unit scale from a stage's root and session layers, not from
    // sublayers. The copy has a new root layer, so both values must be carried over explicitly or
    // readers would get fallbacks.
    EXPECT_EQ(UsdGeomGetStageUpAxis(copy), TfToken("Z"));
    EXPECT_EQ(UsdGeomGetStageMetersPerUnit(copy), 0.01);
    EXPECT_TRUE(copy->GetPrimAtPath(SdfPath("/World/Cam")).IsValid());
    // The original root layer is the one sublayer of the copy's root. Prims such as /World/Cam
    // therefore compose through it, while edits can go to a layer the caller does not own.
    const std::vector<std::string> sublayers = copy->GetRootLayer()->GetSubLayerPaths();
    EXPECT_EQ(sublayers, std::vector<std::string>{stage->GetRootLayer()->GetIdentifier()});
}

TEST_F(DirectExport, WorkingStageKeepsMuting) {
    // The reference keeps the anonymous layer alive while the test works with its identifier.
    const SdfLayerRefPtr extra = SdfLayer::CreateAnonymous("extra.usda");
    stage->GetRootLayer()->InsertSubLayerPath(extra->GetIdentifier());
    stage->MuteLayer(extra->GetIdentifier());
    const UsdStageRefPtr copy = makeWorkingStage(stage);
    // Muting is state of a stage and is not stored in its layers, so sharing the layers would not
    // be enough to keep it.
    EXPECT_TRUE(copy->IsLayerMuted(extra->GetIdentifier()));
}

TEST_F(DirectExport, SceneAdaptorMakesPluginsInTheScene) {
    KeloScene scene(manager.get(), nullptr, 0);
    KeloSceneUsdPlugMan adaptor(scene);
    EXPECT_NE(adaptor.createPluginByType("SettingsOutput"), nullptr);
    EXPECT_NE(adaptor.createPluginById(manager->getPluginDescByName("SettingsGI")->getPluginID()), nullptr);
    EXPECT_EQ(adaptor.createPluginByType("NoSuchType"), nullptr);
    // One plug-in made by type and one by id. The unknown type gave null and added nothing to the
    // scene.
    EXPECT_EQ(scene.getNumPlugins(), 2);
}

TEST_F(DirectExport, MergesTablesInOrderSkippingNull) {
    // These live on the stack, so the caches and the result table may hold their addresses but
    // must not delete them.
    FakePlugin geometry(false), material(true), shader(false), modifier(false), camera(false), node(false);
    passes.fill = [&](KeloUsdDirectExporter& exporter) {
        exporter.cache(KeloUsdDirectExporter::geometryCache).insert("/geo", &geometry);
        exporter.cache(KeloUsdDirectExporter::geometryCache).insert("/failed", nullptr);
        exporter.cache(KeloUsdDirectExporter::materialCache).insert("/mat", &material);
        exporter.cache(KeloUsdDirectExporter::shaderCache).insert("/shared", &shader);
        exporter.cache(KeloUsdDirectExporter::modifierCache).insert("/shared", &modifier);
        exporter.cache(KeloUsdDirectExporter::modifierCache).insert("/mod", &modifier);
        exporter.cache(KeloUsdDirectExporter::cameraCache).insert("/cam", &camera);
        exporter.cache(KeloUsdDirectExporter::nodeCache).insert("/node", &node);
    };
    run();
    // Eight inserts leave five entries: the null "/failed" is skipped, "/shared" counts once
    // though two tables have it, and the node table is not merged.
    EXPECT_EQ(result.plugins.count(), 5u);
    const auto at = [&](const char* name) {
        // A missing name and a stored null both come back as null here, so it takes the count
        // above to show that "/failed" and "/node" were not stored.
        const auto found = result.plugins.find(name);
        return found == result.plugins.end() ? nullptr : found.value();
    };
    EXPECT_EQ(at("/geo"), &geometry);
    EXPECT_EQ(at("/mat"), &material);
    EXPECT_EQ(at("/shared"), &shader);  // the shader table merges before the modifiers
    EXPECT_EQ(at("/mod"), &modifier);
    EXPECT_EQ(at("/cam"), &camera);
    EXPECT_EQ(at("/failed"), nullptr);
    EXPECT_EQ(at("/node"), nullptr);
}

TEST_F(DirectExport, ExistingMaterialsArePrefilled) {
    FakePlugin material(true), other(false);
    KeloUsdPluginTable existing;
    existing.insert("mtl", &material);
    existing.insert("geo", &other);
    existing.insert("none", nullptr);
    options.existingPlugins = &existing;
    // The constructor alone does the prefilling; no export is run.
    KeloUsdDirectExporter exporter(plugMan, store, options);
    const KeloUsdPluginTable& materials = exporter.cache(KeloUsdDirectExporter::materialCache);
    // Of the three entries only "mtl" is taken: "geo" does not answer the material query, and
    // "none" has no plug-in to ask.
    EXPECT_EQ(materials.count(), 1u);
    EXPECT_EQ(materials.find("mtl").value(), &material);
}

TEST_F(DirectExport, PluginFilter) {
    KeloUsdDirectExporter open(plugMan, store, options);
    EXPECT_EQ(open.acceptsPlugin("CameraPhysical"), 1);
    // Without a filter everything is accepted, even an empty name. Once a filter is set, an empty
    // or null name is refused.
    EXPECT_EQ(open.acceptsPlugin(""), 1);
    RefusingFilter filter;
    options.filter = &filter;
    KeloUsdDirectExporter filtered(plugMan, store, options);
    EXPECT_EQ(filtered.acceptsPlugin("CameraPhysical"), 0);
    EXPECT_EQ(filtered.acceptsPlugin("CameraDefault"), 1);
    EXPECT_EQ(filtered.acceptsPlugin(""), 0);
    EXPECT_EQ(filtered.acceptsPlugin(nullptr), 0);
}

TEST_F(DirectExport, SceneNames) {
    KeloUsdDirectExporter exporter(plugMan, store, options);
    Plugin* plain = plugMan.createPluginByType("SettingsOutput");
    Plugin* prefixed = plugMan.createPluginById(manager->getPluginDescByName("SettingsOutput")->getPluginID());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(prefixed, nullptr);
    const UsdPrim cam = stage->GetPrimAtPath(SdfPath("/World/Cam"));
    exporter.addSceneName(cam, plain);
    exporter.addSceneNameWithPrefix(cam, prefixed);
    const auto names = [](Plugin* plugin) {
        std::vector<std::string> texts;
        // A null text is turned into an empty string, since std::string must not be built from a
        // null pointer.
        for (const CharString& text : getKeloPluginInterface(plugin)->getParameter("scene_name")->getStringList(0.0))
            texts.push_back(text.ptr() ? text.ptr() : "");
        return texts;
    };
    EXPECT_EQ(names(plain), (std::vector<std::string>{"Cam", "/World/Cam"}));
    // The list holds the prim's name and then its path. The prefix is put straight before the
    // path, whose own leading slash separates them: "scene" and "/World/Cam" give
    // "scene/World/Cam".
    EXPECT_EQ(names(prefixed), (std::vector<std::string>{"Cam", "scene/World/Cam"}));
    // Each of the two calls made one list parameter, and the store keeps both.
    EXPECT_EQ(store.kept.size(), 2u);
}

TEST_F(DirectExport, ImportsKeloAttributes) {
    const UsdPrim prim = stage->GetPrimAtPath(SdfPath("/World"));
    // An attribute name carries a prefix, the plug-in type and the parameter name. Type and
    // parameter may be joined by "_" or by ":", so this line and the next use one form each.
    prim.CreateAttribute(TfToken("kelo:SettingsOutput_img_width"), SdfValueTypeNames->Int).Set(320);
    prim.CreateAttribute(TfToken("kelo:SettingsOutput:img_height"), SdfValueTypeNames->Int).Set(200);
    prim.CreateAttribute(TfToken("kelo:SettingsOutput_img_pixelAspect"), SdfValueTypeNames->Half);
    // For LightMesh the prefix is "primvars:kelo:". The colour below has the plain "kelo:" prefix
    // and is therefore passed over.
    prim.CreateAttribute(TfToken("primvars:kelo:LightMesh_enabled"), SdfValueTypeNames->Bool).Set(true);
    prim.CreateAttribute(TfToken("kelo:LightMesh_color"), SdfValueTypeNames->Color4f);
    KeloUsdDirectExporter exporter(plugMan, store, options);

    Plugin* output = plugMan.createPluginByType("SettingsOutput");
    exporter.importKeloAttributes(prim, output);
    KeloPluginInterface* params = getKeloPluginInterface(output);
    // The parameter exists only if the import made it, so a null must stop the test before the
    // pointer is used.
    ASSERT_NE(params->getParameter("img_width"), nullptr);
    EXPECT_EQ(params->getParameter("img_width")->getInt(0, 0.0), 320);
    EXPECT_EQ(params->getParameter("img_height")->getInt(0, 0.0), 200);
    EXPECT_EQ(params->getParameter("img_pixelAspect"), nullptr);  // half: no parameter class

    Plugin* light = plugMan.createPluginByType("LightMesh");
    exporter.importKeloAttributes(prim, light);
    KeloPluginInterface* lightParams = getKeloPluginInterface(light);
    ASSERT_NE(lightParams->getParameter("enabled"), nullptr);
    EXPECT_EQ(lightParams->getParameter("enabled")->getBool(0, 0.0), 1);
    EXPECT_EQ(lightParams->getParameter("color"), nullptr);  // "kelo" is not this type's prefix

    // The pseudo-root has none of these attributes; the call only has to return.
    exporter.importKeloAttributes(stage->GetPseudoRoot(), output);
}

TEST_F(DirectExport, RequestWithoutStageReportsAndExportsNothing) {
    RecordingProgress progress;
    options.stage = nullptr;
    options.progress = &progress;
    // Filled beforehand, so that finding it empty afterwards shows the failed request cleared it
    // and did not merely leave it alone.
    working = UsdStage::CreateInMemory();
    run();
    EXPECT_TRUE(passes.calls.empty());
    EXPECT_FALSE(working);
    EXPECT_EQ(result.plugins.count(), 0u);
    EXPECT_EQ(progress.textsAt(9998), std::vector<std::string>{"USD export: the request has no stage\n"});
}

TEST(DirectExportTokens, NineTokensInOrder) {
    const KeloUsdDirectExportTokens& tokens = keloUsdDirectExportTokens();
    // Equal addresses show that repeated calls share one token object.
    EXPECT_EQ(&tokens, &keloUsdDirectExportTokens());
    EXPECT_EQ(TfToStringVector(tokens.allTokens),
              (std::vector<std::string>{"st", "TextureCoordinate", "Color", "uv", "visibility", "kelo", "mtlx", "vertex",
                                        "faceVarying"}));
}

}  // namespace
