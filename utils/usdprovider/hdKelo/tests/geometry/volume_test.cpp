/*
 * Tests how a HdKeloVolume turns its field files, bound material and instancer into cache, shader,
 * wrapper and node plug-ins. The fixture describes a volume in a scripted scene, builds the prim
 * itself and syncs it with chosen dirty bits, then looks plug-ins up by the names the volume gives
 * them. Fields and materials live in a render index and mark the volume dirty through its change
 * tracker. Deletions are checked by counting lines in the exporter's trace, so the tests raise the
 * debug level before the step that deletes.
 */
#include "strand_fixture.h"

#include "hdKelo/prims/material.h"
#include "hdKelo/geometry/volume.h"
#include "hdKelo/geometry/volume_field_assets.h"

#include <functional>

#include "pxr/imaging/hd/resourceRegistry.h"

#include <algorithm>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

// Fills a material's settings as the test says.
class VolumeMaterialTranslation final : public HdKeloMaterialNetworkTranslation {
public:
    void exportMaterial(HdKeloExporter&, const SdfPath&, const HdMaterialNetworkMap&,
                        HdKeloPrimExportSettings& settings) override {
        // Calling an empty std::function throws, so a test that sets no callback gets its settings
        // back as they came in.
        if (fill) fill(settings);
    }
    std::function<void(HdKeloPrimExportSettings&)> fill;
};

// Makes the field bprims a volume looks its fields up by, and materials
// over the test's translation.
class FieldRenderDelegate final : public HdRenderDelegate {
public:
    const TfTokenVector& GetSupportedRprimTypes() const override { return volumes; }
    const TfTokenVector& GetSupportedSprimTypes() const override { return materials; }
    const TfTokenVector& GetSupportedBprimTypes() const override { return fields; }
    HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    // No rprim is made here: the tests build their volumes themselves, and register the path with
    // the change tracker where they need its dirty bits.
    HdRprim* CreateRprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyRprim(HdRprim*) override {}
    // The material receives a pointer to this delegate's own translation, so the delegate has to
    // outlive the materials it makes.
    HdSprim* CreateSprim(const TfToken&, const SdfPath& id) override { return new HdKeloMaterial(id, &translation); }
    void DestroySprim(HdSprim* sprim) override { delete sprim; }
    HdBprim* CreateBprim(const TfToken&, const SdfPath& id) override { return new HdKeloVDBAsset(id); }
    void DestroyBprim(HdBprim* bprim) override { delete bprim; }
    HdInstancer* CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) override {
        return new HdInstancer(delegate, id);
    }
    void DestroyInstancer(HdInstancer* instancer) override { delete instancer; }
    void CommitResources(HdChangeTracker*) override {}

    VolumeMaterialTranslation translation;

private:
    TfTokenVector none;
    TfTokenVector materials{HdPrimTypeTokens->material};
    TfTokenVector volumes{HdPrimTypeTokens->volume};
    TfTokenVector fields{TfToken("openvdbAsset")};
};

const TfToken kVdbType("openvdbAsset");

// A scene whose materials all have an (empty) network.
class VolumeScene final : public pellorn::usd::ScriptedSceneDelegate {
public:
    using ScriptedSceneDelegate::ScriptedSceneDelegate;
    // The value holds a network map even though the map is empty, so a material sync gets as far
    // as the translation, where the callback fills the settings.
    VtValue GetMaterialResource(const SdfPath&) override { return VtValue(HdMaterialNetworkMap{}); }
};

class VolumeTest : public ExporterTest {
protected:
    using Scripted = pellorn::usd::ScriptedSceneDelegate;

    // A volume of the fields (name, file) at /World/smoke.
    HdKeloVolume& addVolume(std::initializer_list<std::pair<const char*, const char*>> fields) {
        // Each field gets two entries: a descriptor on the volume and a bprim at a child path that
        // carries the file path. The field density, for instance, ends up at /World/smoke/density.
        Scripted::Builder volume = scripted.Add(Scripted::Kind::Rprim, HdPrimTypeTokens->volume, volumeId);
        for (const auto& [name, file] : fields) {
            const SdfPath fieldId = volumeId.AppendChild(TfToken(name));
            volume.VolumeField(TfToken(name), kVdbType, fieldId);
            scripted.Add(Scripted::Kind::Bprim, kVdbType, fieldId)
                .Value(HdKeloDelegateTokens().filePath, VtValue(std::string(file)));
        }
        scripted.Populate();
        prim = std::make_unique<HdKeloVolume>(volumeId);
        return *prim;
    }
    // Takes the bits by value, so the caller's copy stays as it was. Sync must clear them all; a
    // bit left over would mean unfinished work.
    void sync(HdDirtyBits bits) {
        prim->Sync(&scripted, &exporter, &bits, TfToken());
        EXPECT_EQ(bits, 0u);
    }
    std::string name(const char* suffix) { return exporter.getPluginName(volumeId) + suffix; }
    // Rebuilds the name of a per-file plug-in: the volume's plug-in name, the middle part and the
    // file's 64-bit hash as hex text. Two fields with the same file therefore meet at one name.
    std::string hashName(const char* middle, const std::string& file) {
        return name(middle) + HdKelo::hexText(fnv1aHash(file));
    }
    Kelo::Plugin find(const std::string& pluginName) { return exporter.findPluginByName(pluginName); }
    // How often the exporter traced the plug-in's deletion.
    long deletions(const std::string& pluginName, const char* type) const {
        const std::vector<std::string> all = traces();
        return std::count(all.begin(), all.end(), "deletePlugin(" + pluginName + " [" + type + "])");
    }
    bool deleted(const std::string& pluginName, const char* type) const { return deletions(pluginName, type) > 0; }

    const SdfPath volumeId{"/World/smoke"};
    // The order of these members matters: the index points to the render delegate and the scripted
    // scene to the index. Members are destroyed in reverse, so prim goes first and the render
    // delegate last.
    FieldRenderDelegate renderDelegate;
    std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
    VolumeScene scripted{index.get(), SdfPath("/delegate")};
    std::unique_ptr<HdKeloVolume> prim;
};

// Plug-in names contain this hash, so another hash or letter case would rename caches and shaders.
// For the single byte a, 64-bit FNV-1a gives af63dc4c8601ec8c.
TEST(VolumeCacheNames, FieldFilesHashWithFnv1a) {
    EXPECT_EQ(HdKelo::hexText(fnv1aHash("")), "CBF29CE484222325");
    EXPECT_EQ(fnv1aHash("a"), 0xaf63dc4c8601ec8cull);
}

// Six fields end in three caches: density and temperature share a file, vel and nameless have
// their own, while the op: path and the field without a bprim give none.
TEST_F(VolumeTest, EachFileBecomesOneCacheAndOneShader) {
    addVolume({{"density", "/data/smoke.vdb"},
               {"temperature", "/data/smoke.vdb"},
               {"vel", "/data/vel.vdb"},
               {"held", "op:/obj/sim"},
               {"nameless", ""}});
    // A field whose bprim is not in the render index.
    scripted.Edit(volumeId).VolumeField(TfToken("lost"), kVdbType, SdfPath("/World/lost"));
    sync(prim->GetInitialDirtyBitsMask());

    const std::vector<std::string> files{"", "/data/smoke.vdb", "/data/vel.vdb"};
    ASSERT_EQ(prim->getCachePlugins().size(), files.size());
    ASSERT_EQ(prim->getSimulations().size(), files.size());
    for (const std::string& file : files) {
        const Kelo::Plugin cache = find(hashName("|cache|", file));
        ASSERT_NE(cache.handle, nullptr) << file;
        EXPECT_EQ(text(cache, "cache_path"), file) << file;
        // A cache is made even for an empty file name, but its path parameter then stays
        // unwritten.
        EXPECT_EQ(written(cache, "cache_path"), !file.empty()) << file;
        const auto simulation = prim->getSimulations().find(hashName("|default|", file));
        ASSERT_NE(simulation, prim->getSimulations().end()) << file;
        EXPECT_EQ(simulation->second.cache.handle, cache.handle) << file;
        EXPECT_EQ(reference(simulation->second.shader, "cache"), cache.handle) << file;
        // With neither a running renderer nor a material, the shader stays in mode 0 and gets no
        // wrapper.
        EXPECT_EQ(facade->getParamInt(simulation->second.shader.handle, "rendMode"), 0) << file;
        EXPECT_FALSE(simulation->second.hasWrapper) << file;
    }
    EXPECT_EQ(prim->getSimulations().at(hashName("|default|", "/data/smoke.vdb")).fieldNames,
              (HdKeloFieldNames{"density", "temperature"}));
    EXPECT_EQ(find(hashName("|cache|", "op:/obj/sim")).handle, nullptr);

    // A second full sync must reuse the plug-ins it finds, so the count stays the same.
    const int plugins = pluginCount();
    sync(prim->GetInitialDirtyBitsMask());
    EXPECT_EQ(pluginCount(), plugins);
}

TEST_F(VolumeTest, AMaterialUpdateWithoutMaterialTouchesNothing) {
    addVolume({{"density", "/data/smoke.vdb"}});
    sync(prim->GetInitialDirtyBitsMask());
    ASSERT_EQ(prim->getSimulations().size(), 1u);
    const Kelo::Plugin shader = prim->getSimulations().begin()->second.shader;
    record(shader, "enabled");
    record(shader, "node_transform");
    // Drops what was logged so far, so the log then holds just the writes of the syncs below.
    writes.clear();
    sync(HdKeloDirtyVolume);
    EXPECT_TRUE(writes.empty());
    // A transform edit writes the shader's node transform alone.
    sync(HdChangeTracker::DirtyTransform);
    ASSERT_FALSE(writes.empty());
    // A logged write starts with the parameter name and a space. As enabled is recorded too, a
    // transform sync that also wrote it would fail here.
    for (const std::string& write : writes) EXPECT_TRUE(write.starts_with("node_transform ")) << write;
}

TEST_F(VolumeTest, HidingDeletesThePluginsAndShowingMakesThemAgain) {
    addVolume({{"density", "/data/smoke.vdb"}});
    sync(prim->GetInitialDirtyBitsMask());
    ASSERT_EQ(prim->getSimulations().size(), 1u);
    // Copied, because hiding empties the map that the name comes from.
    const std::string shaderName = prim->getSimulations().begin()->first;
    const int plugins = pluginCount();

    exporter.renderSettings.debugLevel = 4;
    scripted.Edit(volumeId).Visible(false);
    sync(HdChangeTracker::DirtyVisibility);
    EXPECT_TRUE(prim->getSimulations().empty());
    EXPECT_TRUE(prim->getCachePlugins().empty());
    EXPECT_TRUE(deleted(shaderName, "SklShaderSim"));
    EXPECT_TRUE(deleted(hashName("|cache|", "/data/smoke.vdb"), "SklShaderCache"));

    scripted.Edit(volumeId).Visible(true);
    // The visibility bit alone has to bring everything back, under the same shader name and with
    // as many plug-ins as before hiding.
    sync(HdChangeTracker::DirtyVisibility);
    EXPECT_NE(find(shaderName).handle, nullptr);
    EXPECT_EQ(prim->getSimulations().begin()->first, shaderName);
    EXPECT_EQ(pluginCount(), plugins);
}

TEST_F(VolumeTest, AChangedFieldFileRebuildsTheCaches) {
    addVolume({{"density", "/data/a.vdb"}});
    sync(prim->GetInitialDirtyBitsMask());
    HdKeloVDBAsset* field =
        dynamic_cast<HdKeloVDBAsset*>(index->GetBprim(kVdbType, volumeId.AppendChild(TfToken("density"))));
    ASSERT_NE(field, nullptr);
    // Registers the volume with no dirty bits, so the bits read back below are those the field's
    // sync set.
    index->GetChangeTracker().RprimInserted(volumeId, HdChangeTracker::Clean);
    scripted.Edit(volumeId.AppendChild(TfToken("density")))
        .Value(HdKeloDelegateTokens().filePath, VtValue(std::string("/data/b.vdb")));
    HdDirtyBits fieldBits = HdField::DirtyParams;
    field->Sync(&scripted, &exporter, &fieldBits);
    const HdDirtyBits marked = index->GetChangeTracker().GetRprimDirtyBits(volumeId);
    EXPECT_EQ(marked, HdKeloDirtyAsset);

    exporter.renderSettings.debugLevel = 4;
    // Passing on exactly the bits the field marked shows that they are enough to swap the old
    // cache for the new one.
    sync(marked);
    EXPECT_TRUE(deleted(hashName("|cache|", "/data/a.vdb"), "SklShaderCache"));
    EXPECT_NE(find(hashName("|cache|", "/data/b.vdb")).handle, nullptr);
    EXPECT_EQ(prim->getCachePlugins().size(), 1u);
}

TEST_F(VolumeTest, ARunningRendererDrawsTheSimulationThroughAWrapper) {
    KUtils::KeloUsdKeloRenderer running(*scene, store, nullptr, 1);
    // This points at a local renderer, so it is set back at the end of the test, before that
    // renderer is destroyed.
    attached = &running;
    addVolume({{"density", "/data/smoke.vdb"}});
    sync(prim->GetInitialDirtyBitsMask());
    ASSERT_EQ(prim->getSimulations().size(), 1u);
    const HdKeloSimulation& simulation = prim->getSimulations().begin()->second;
    EXPECT_TRUE(simulation.hasWrapper);
    // While a renderer runs, the shader is in mode 1 and not volumetric. It is drawn through
    // geometry: the node points at the wrapper, not at the shader.
    EXPECT_EQ(running.getParamInt(simulation.shader.handle, "rendMode"), 1);
    EXPECT_FALSE(running.getParamBool(simulation.shader.handle, "renderAsVolumetric"));
    const std::string shaderName = prim->getSimulations().begin()->first;
    const Kelo::Plugin wrapper = find(shaderName + "|wrapper");
    ASSERT_NE(wrapper.handle, nullptr);
    EXPECT_EQ(running.getPluginMeta(wrapper.handle), running.getPluginMeta("SklShaderSimGeom"));
    const Kelo::Plugin node = find(shaderName + "|node");
    EXPECT_EQ(reference(node, "geometry"), wrapper.handle);
    exporter.renderSettings.debugLevel = 4;
    // Finalize has to delete shader, wrapper and node. Their names are built from a copy of the
    // map key, so they can still be checked afterwards.
    prim->Finalize(&exporter);
    EXPECT_TRUE(deleted(shaderName, "SklShaderSim"));
    EXPECT_TRUE(deleted(shaderName + "|wrapper", "SklShaderSimGeom"));
    EXPECT_TRUE(deleted(shaderName + "|node", "Node"));
    attached = facade.get();
}

}  // namespace

namespace {

TEST_F(VolumeTest, AnInstancedVolumePlacesItsSimulationsThroughItsGrids) {
    // The flag grids says whether the volume makes a GeomInstancer of its own, and sources whether
    // that plug-in's source list is written.
    struct InstancedVolumeCase {
        const char* what;
        std::vector<std::pair<const char*, const char*>> fields;
        bool grids;
        bool sources;
    };
    // A single simulation is instanced without grids. Two are gathered as the sources of one grids
    // plug-in, and with none the grids exist but their sources stay unwritten.
    const InstancedVolumeCase cases[] = {
        {"no simulation", {}, true, false},
        {"one simulation", {{"density", "/data/a.vdb"}}, false, false},
        {"two simulations", {{"density", "/data/a.vdb"}, {"heat", "/data/b.vdb"}}, true, true},
    };
    for (const InstancedVolumeCase& c : cases) {
        // The pointer difference is the index of the case, so each case gets its own instancer:
        // scatter_0, scatter_1 and scatter_2.
        const SdfPath instancer = SdfPath("/World/scatter_" + std::to_string(&c - cases));
        Scripted::Builder volume = scripted.Add(Scripted::Kind::Rprim, HdPrimTypeTokens->volume, volumeId);
        for (const auto& [field, file] : c.fields) {
            const SdfPath fieldId = volumeId.AppendChild(TfToken(field));
            volume.VolumeField(TfToken(field), kVdbType, fieldId);
            scripted.Add(Scripted::Kind::Bprim, kVdbType, fieldId)
                .Value(HdKeloDelegateTokens().filePath, VtValue(std::string(file)));
            // The density field occurs in two cases and the index lives across them, so a bprim
            // that is already there is not inserted again.
            if (!index->GetBprim(kVdbType, fieldId)) index->InsertBprim(kVdbType, &scripted, fieldId);
        }
        scripted.Add(Scripted::Kind::Instancer, TfToken(), instancer)
            .InstanceIndices(volumeId, {0, 1})
            .Primvar(HdInstancerTokens->instanceTranslations, HdInterpolationInstance,
                     VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(2, 0, 0)}));
        volume.Instancer(instancer);
        index->InsertInstancer(&scripted, instancer);
        HdKeloVolume instanced(volumeId);
        HdDirtyBits bits = instanced.GetInitialDirtyBitsMask();
        instanced.Sync(&scripted, &exporter, &bits, TfToken());

        EXPECT_EQ(instanced.getSimulations().size(), c.fields.size()) << c.what;
        const Kelo::Plugin& grids = instanced.getGridsHandle();
        EXPECT_EQ(grids.handle != nullptr, c.grids) << c.what;
        if (grids.handle) {
          EXPECT_EQ(written(grids, "sources"), c.sources) << c.what;
        }
        for (const auto& [name, simulation] : instanced.getSimulations())
            EXPECT_TRUE(facade->getParamBool(simulation.shader.handle, "use_node_transform_for_instancing")) << c.what;
        const Kelo::Plugin node = find(name("|node"));
        ASSERT_NE(node.handle, nullptr) << c.what;
        EXPECT_EQ(reference(node, "geometry"), instanced.getExportState().instancesHandle.handle) << c.what;

        // No longer instanced: the grids go.
        exporter.renderSettings.debugLevel = 4;
        // The grids name is the same in each case, so the count before the sync is subtracted. The
        // third case, for example, follows a deletion already made in the first.
        const long gridsDeleted = deletions(name("|grids"), "GeomInstancer");
        scripted.Edit(volumeId).Instancer(SdfPath());
        bits = HdChangeTracker::DirtyInstancer;
        instanced.Sync(&scripted, &exporter, &bits, TfToken());
        EXPECT_EQ(instanced.getGridsHandle().handle, nullptr) << c.what;
        EXPECT_EQ(deletions(name("|grids"), "GeomInstancer") - gridsDeleted, c.grids ? 1 : 0) << c.what;
        // Removes what is left of this case, as the next one builds a new volume at the same path
        // and with the same names.
        instanced.Finalize(&exporter);
        exporter.renderSettings.debugLevel = 0;
    }
}

}  // namespace

namespace {

TEST_F(VolumeTest, TheBoundMaterialConfiguresTheShadersAndUpdatesThemAlone) {
    const SdfPath materialId("/Looks/Smoke");
    exporter.sceneState.isTopLevel = 1;
    int renderMode = 2;
    // The mode is captured by reference, so changing the local below alters what the next material
    // sync exports. Assigning the default table replaces the whole table, so the override must
    // come after it.
    renderDelegate.translation.fill = [&renderMode](HdKeloPrimExportSettings& s) {
        s.volumeKind = 1;
        s.volumeName = "|Looks|Smoke|vol";
        s.volume.volumeShaderTable = defaultVolumeSettings();
        s.volume.volumeShaderTable[TfToken("renderMode")] = VtValue(renderMode);
    };
    scripted.Add(Scripted::Kind::Sprim, HdPrimTypeTokens->material, materialId);
    addVolume({{"density", "/data/smoke.vdb"}});
    scripted.Edit(volumeId).Material(materialId);
    auto* material = dynamic_cast<HdKeloMaterial*>(index->GetSprim(HdPrimTypeTokens->material, materialId));
    ASSERT_NE(material, nullptr);
    HdDirtyBits materialBits = HdMaterial::AllDirty;
    // The material is synced before the volume, because the volume's own sync uses the settings
    // exported here.
    material->Sync(&scripted, &exporter, &materialBits);
    sync(prim->GetInitialDirtyBitsMask());

    ASSERT_EQ(prim->getSimulations().size(), 1u);
    // Both names refer into the volume's map and are read again after the second volume sync, so
    // that sync has to keep the entry.
    const auto& [shaderName, simulation] = *prim->getSimulations().begin();
    EXPECT_EQ(shaderName, hashName("|Looks|Smoke|vol|", "/data/smoke.vdb"));
    // Mode 2 brings a wrapper even without a running renderer. The shader is named after the
    // material's volume instead of |default|.
    EXPECT_TRUE(simulation.hasWrapper);
    EXPECT_EQ(facade->getParamInt(simulation.shader.handle, "rendMode"), 2);
    EXPECT_EQ(facade->getPluginMeta(simulation.wrapper.handle), facade->getPluginMeta("SklShaderSimGeom"));
    EXPECT_TRUE(facade->getParamBool(simulation.wrapperNode.handle, "visible"));
    EXPECT_TRUE(material->getUsers().contains(volumeId));

    // The material's volume changes: its users get the volume bit, and that
    // sync reconfigures the shaders alone.
    index->GetChangeTracker().RprimInserted(volumeId, HdChangeTracker::Clean);
    renderMode = 3;
    materialBits = HdMaterial::AllDirty;
    material->Sync(&scripted, &exporter, &materialBits);
    const HdDirtyBits marked = index->GetChangeTracker().GetRprimDirtyBits(volumeId);
    EXPECT_EQ(marked, HdKeloDirtyVolume);
    const int plugins = pluginCount();
    sync(marked);
    // Mode 3 renders as a volume and needs no wrapper, yet the wrapper's node is hidden rather
    // than deleted, so the number of plug-ins stays the same.
    EXPECT_EQ(pluginCount(), plugins);
    EXPECT_EQ(facade->getParamInt(simulation.shader.handle, "rendMode"), 3);
    EXPECT_TRUE(facade->getParamBool(simulation.shader.handle, "renderAsVolumetric"));
    EXPECT_FALSE(prim->getSimulations().begin()->second.hasWrapper);
    EXPECT_FALSE(facade->getParamBool(simulation.wrapperNode.handle, "visible"));
}

}  // namespace
