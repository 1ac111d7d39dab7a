// One small scene through the render index: a camera, a textured dome, a
// rectangle light and a preview-surface material, synced by the engine and
// saved as a scene file.
#include "light_fixture.h"

#include "hdKelo/prims/camera.h"
#include "hdKelo/lights/light_filter.h"
#include "hdKelo/prims/material.h"
#include "hdKelo/materials/shader_network_translation.h"

#include "pxr/imaging/hd/engine.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/usd/sdf/assetPath.h"

#include <kelo/scene_exporter.h>

#include <unistd.h>

#include <filesystem>
#include <map>

// The tail of the file puts these parts together: the engine syncs the sprims with the exporter as
// their render parameter, the exporter writes plugins into the fixture's scene, and the test
// counts those plugins by type before and after a round trip through a file.
PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Makes the sprims of this scene the way the delegate's sprim factory does.
class SprimRenderDelegate final : public HdRenderDelegate {
public:
    explicit SprimRenderDelegate(HdKeloExporter& exporter) : exporter(exporter) {}
    const TfTokenVector& GetSupportedRprimTypes() const override { return none; }
    const TfTokenVector& GetSupportedSprimTypes() const override { return sprims; }
    const TfTokenVector& GetSupportedBprimTypes() const override { return none; }
    HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    // Each sprim's sync receives the exporter as its render parameter. The member is a reference,
    // so this const method can still hand out a mutable pointer.
    HdRenderParam* GetRenderParam() const override { return &exporter; }
    HdRprim* CreateRprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyRprim(HdRprim*) override {}
    // The material keeps working with this delegate's own translation object, so the delegate has
    // to outlive the materials it makes. Types that match none of the three tests fall through to
    // the light, which for the supported list means the dome and the rectangle. A new non-light
    // type in that list needs its own branch here.
    HdSprim* CreateSprim(const TfToken& type, const SdfPath& id) override {
        if (type == HdPrimTypeTokens->camera) return new HdKeloCamera(id);
        if (type == HdPrimTypeTokens->material) return new HdKeloMaterial(id, &translation);
        if (type == HdPrimTypeTokens->lightFilter) return new HdKeloLightFilter(type, id);
        return new HdKeloLight(id, type);
    }
    void DestroySprim(HdSprim* sprim) override { delete sprim; }
    HdBprim* CreateBprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyBprim(HdBprim*) override {}
    HdInstancer* CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) override {
        return new HdInstancer(delegate, id);
    }
    void DestroyInstancer(HdInstancer* instancer) override { delete instancer; }
    // Hydra calls this after its sync phase and before the tasks run, so the exporter's events run
    // once the prims of that execution have been synced.
    void CommitResources(HdChangeTracker*) override { exporter.runSyncEvents(); }

private:
    // Borrowed from the fixture and not owned. The index and its sprims reach the renderer scene
    // through it.
    HdKeloExporter& exporter;
    HdKeloShaderNetworkTranslation translation;
    TfTokenVector none;
    // The index creates sprims just for the types listed here, so a prim of another type in the
    // scene script would never reach CreateSprim.
    TfTokenVector sprims{HdPrimTypeTokens->camera, HdPrimTypeTokens->material, HdPrimTypeTokens->domeLight,
                         HdPrimTypeTokens->rectLight, HdPrimTypeTokens->lightFilter};
};

// The scripted scene, with the material's network.
class NetworkSceneDelegate final : public pellorn::usd::ScriptedSceneDelegate {
public:
    using ScriptedSceneDelegate::ScriptedSceneDelegate;
    // The path is ignored: any material gets the same network, which is enough while the scene has
    // a single one. The value holds a copy, so the map must be filled before the material syncs.
    VtValue GetMaterialResource(const SdfPath&) override { return VtValue(networks); }
    HdMaterialNetworkMap networks;
};

// Counts plugins by type name. Two plugins of one type give a count of 2, so comparing two such
// maps finds a lost or doubled instance as well as a missing type.
std::map<std::string, int> pluginTypesOf(KUtils::KeloScene& scene) {
    struct Visit final : ::EnumPluginsCallback {
        std::map<std::string, int> types;
        int visit(Plugin* plugin) override {
            ++types[KUtils::getPluginTypeName(plugin)];
            return 1;
        }
    } visit;
    scene.enumPlugins(&visit);
    return visit.types;
}

}  // namespace

// The exporter, the scene, the facade and the plugin manager used below come from the light
// fixture; this class just gives the test its own suite name.
class ScriptedSceneTest : public LightExporterTest {};

TEST_F(ScriptedSceneTest, ATexturedDomeRectangleAndMaterialReachASceneFileAndACameraItsView) {
    SprimRenderDelegate renderDelegate(exporter);
    // Declared after the delegate so that it is destroyed first: the index hands its sprims back
    // to DestroySprim while the delegate still exists.
    std::unique_ptr<HdRenderIndex> renderIndex(HdRenderIndex::New(&renderDelegate, {}));
    NetworkSceneDelegate stage(renderIndex.get(), SdfPath("/scene"));
    using StageKind = pellorn::usd::ScriptedSceneDelegate::Kind;
    // The dome's texture is what should bring in the environment mapping and bitmap types looked
    // for below, beside LightDome itself.
    stage.Add(StageKind::Sprim, HdPrimTypeTokens->domeLight, SdfPath("/sky"))
        .Value(TfToken("texture:file"), VtValue(SdfAssetPath("/maps/sky.exr")));
    stage.Add(StageKind::Sprim, HdPrimTypeTokens->rectLight, SdfPath("/key")).Value(TfToken("intensity"), VtValue(4.0f));
    stage.Add(StageKind::Sprim, HdPrimTypeTokens->material, SdfPath("/Looks/Wood"));
    HdMaterialNetwork surface;
    surface.nodes.push_back(
        {SdfPath("/Looks/Wood/Surface"), TfToken("UsdPreviewSurface"), {{TfToken("roughness"), VtValue(0.5f)}}});
    // The network is stored as a copy under the surface terminal, so a node pushed to the local
    // variable after this line would not reach the material.
    stage.networks.map[HdMaterialTerminalTokens->surface] = surface;
    // Comes after the three prims have been described. The camera, described later, is inserted
    // into the index by hand instead.
    stage.Populate();
    HdEngine engine;
    engine.Execute(renderIndex.get(), nullptr);

    // Kept for the whole test: it is checked for the expected types here and later serves as the
    // reference for the scene read back from the file.
    const std::map<std::string, int> written = pluginTypesOf(*scene);
    for (const char* type : {"LightDome", "UVWGenEnvironment", "BitmapBuffer", "TexBitmap", "TexAColorOp",
                             "LightRectangle", "MtlRenderStats"})
        EXPECT_GT(written.count(type), 0u) << type;
    // The prim path "/key" gives the plugin name "|key", with the slash replaced by a bar. The 4.0
    // authored on the prim must arrive there unchanged.
    EXPECT_FLOAT_EQ(facade->getParamFloat(exporter.findPlugin("|key").handle, "intensity"), 4.0f);

    // The process id in the name keeps test processes running side by side from writing to the
    // same file: process 4242 uses hd_kelo_scripted_4242.klscene.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("hd_kelo_scripted_" + std::to_string(::getpid()) + ".klscene"))
                                 .string();
    KUtils::SceneInfoWithPlugMan info(scene.get());
    KUtils::KeloPluginsExporterBase* const writer =
        KUtils::KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, path.c_str(), 1, nullptr);
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(writer, nullptr);
    EXPECT_NE(writer->exportScene(1, 0.0, -1e28, 1e300, 0), 0) << writer->lastError();
    // The writer goes back through the counterpart of the function that made it, and before the
    // file is opened for reading.
    KUtils::KeloPluginsExporterBase::deleteKeloPluginsExporter(writer);
    KUtils::KeloScene reread(manager.get(), nullptr, 0);
    // This call reports success as a false value, the opposite of exportScene above, which gives a
    // nonzero value on success.
    EXPECT_FALSE(reread.readFile(path.c_str(), nullptr, 1, nullptr)) << reread.getLastError().message;
    // Compares the number of plugins of each type, so a plugin lost, added or doubled by the round
    // trip fails here. Parameter values are not compared.
    EXPECT_EQ(pluginTypesOf(reread), written);
    std::filesystem::remove(path);

    // A render camera added later writes the view on the next execution.
    // (Its views are left out of the file: the renderer declares a view's
    // "scene_name" one text, which a file cannot hold as the list written.)
    exporter.sceneState.isTopLevel = 1;
    stage.Add(StageKind::Sprim, HdPrimTypeTokens->camera, SdfPath("/cam"))
        .Value(TfToken("kelo:CameraPhysical_use"), VtValue(true))
        .Value(TfToken("horizontalAperture"), VtValue(36.0f))
        .Value(TfToken("verticalAperture"), VtValue(24.0f));
    // The values were put on the prim before this insertion, so the camera finds them at its first
    // sync.
    renderIndex->InsertSprim(HdPrimTypeTokens->camera, &stage, SdfPath("/cam"));
    engine.Execute(renderIndex.get(), nullptr);
    // The scene still holds the lights and the material from the first execution, so this looks
    // for the view's types and not for an exact set.
    const std::map<std::string, int> viewed = pluginTypesOf(*scene);
    for (const char* type : {"RenderView", "CameraPhysical", "SettingsCamera", "SettingsCameraDof"})
        EXPECT_GT(viewed.count(type), 0u) << type;
    EXPECT_EQ(exporter.lastCameraState().path, SdfPath("/cam"));
}
