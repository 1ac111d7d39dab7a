// Syncs 1,000 Hydra meshes of 10,000 triangles each, half of them sharing
// one content, into a fresh exporter on 1 and on 4 threads, and reports the
// times and their ratio. Triangulation, hashing and the plug-in writes of
// different meshes run side by side; the exporter's locks must not make
// them take turns.
//
// Run by hand: bench/hydra_mesh_sync_bench [meshes] (default 1000).

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/geometry/mesh.h"

#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/imaging/hd/tokens.h"
#include "usd/hd_testing.h"

#include <usdprovider/kelo_usd_renderer.h>
#include <usdsupport/usd_export.h>

#include <kelo/recording_host.h>
#include <kelo/scene.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A grid of 50 x 100 quads: 5,100 points, 10,000 triangles.
constexpr int kGridColumns = 100;
constexpr int kGridRows = 50;

// Builds the one topology that every mesh of a run shares: 50 x 100 quads with a vertex count of 4
// each. The scheme "none" asks for no subdivision, so the quads are only split into two triangles
// each.
HdMeshTopology gridTopology() {
    HdMeshTopology topology;
    topology.scheme = TfToken("none");
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column) {
            // A row of quads has one more point than it has quads, so the stride is 101. Row 1,
            // column 2 starts at 103 and its quad runs round 103, 104, 205, 204. gridPoints must
            // keep the same row-by-row order.
            const int corner = row * (kGridColumns + 1) + column;
            topology.faceVertexCounts.push_back(4);
            for (int v : {corner, corner + 1, corner + kGridColumns + 2, corner + kGridColumns + 1})
                topology.faceVertexIndices.push_back(v);
        }
    return topology;
}

// Both loops include their upper bound, which gives 51 x 101 points for the 50 x 100 quads. Only
// the z value depends on the argument, so equal heights yield equal content and different heights
// yield different content.
VtArray<GfVec3f> gridPoints(float height) {
    VtArray<GfVec3f> points;
    for (int row = 0; row <= kGridRows; ++row)
        for (int column = 0; column <= kGridColumns; ++column)
            points.push_back(GfVec3f(static_cast<float>(column), static_cast<float>(row), height));
    return points;
}

// Gives the render index a delegate to be made with. It supports no prim types and creates
// nothing; syncSeconds constructs its HdKeloMesh objects itself and calls Sync on them directly.
class BenchRenderDelegate final : public HdRenderDelegate {
public:
    const TfTokenVector& GetSupportedRprimTypes() const override { return none; }
    const TfTokenVector& GetSupportedSprimTypes() const override { return none; }
    const TfTokenVector& GetSupportedBprimTypes() const override { return none; }
    HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    HdRprim* CreateRprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyRprim(HdRprim*) override {}
    HdSprim* CreateSprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroySprim(HdSprim*) override {}
    HdBprim* CreateBprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyBprim(HdBprim*) override {}
    HdInstancer* CreateInstancer(HdSceneDelegate*, const SdfPath&) override { return nullptr; }
    void DestroyInstancer(HdInstancer*) override {}
    void CommitResources(HdChangeTracker*) override {}

private:
    TfTokenVector none;
};

class BenchParameterStore final : public KUtils::ParameterOwnership {
public:
    // Takes over each parameter and holds it until the store is destroyed. The store is declared
    // before the renderer facade that uses it, so it goes away after the facade.
    void adopt(std::unique_ptr<KUtils::KeloPluginParameter> parameter) override { kept.push_back(std::move(parameter)); }
    std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> kept;
};

// Counts the shared mesh plug-ins of a scene (not the ray-server instances
// that place a mesh of several users).
class MeshPluginCount final : public EnumPluginsCallback {
public:
    int32_t visit(Plugin* instance) override {
        // A null instance or a null name becomes the empty string, which fails the prefix test
        // below and is not counted.
        const char* name = instance ? instance->getPluginName() : nullptr;
        const std::string text = name ? name : "";
        if (text.starts_with("|data|mesh|") && !text.ends_with("|rayserver_instance")) ++count;
        return 1;
    }
    std::size_t count = 0;
};

// One run: a fresh renderer scene, exporter and set of mesh prims.
double syncSeconds(int meshCount, int threads, std::size_t& meshPlugins) {
    KUtils::KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{KUtils::newDefaultPluginManager(),
                                                                     &KUtils::deletePluginManager};
    manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    double seconds = 0.0;
    {
        // The scene and all that uses it live in this inner scope, so they are destroyed before
        // the plug-in libraries are unloaded at the end of the function.
        KUtils::KeloScene scene(manager.get(), nullptr, 0);
        BenchParameterStore store;
        KUtils::KeloUsdKeloRenderer facade(scene, store, nullptr, 0);
        Kelo::KeloRenderer* attached = &facade;
        // The exporter is given the address of the local pointer, not of the facade, so that
        // pointer has to stay in place for as long as the exporter does.
        HdKeloExporter exporter{&attached};
        exporter.sceneState.isTopLevel = 1;
        exporter.createClayMaterial();

        BenchRenderDelegate renderDelegate;
        std::unique_ptr<HdRenderIndex> index{HdRenderIndex::New(&renderDelegate, {})};
        pellorn::usd::ScriptedSceneDelegate scripted{index.get(), SdfPath("/bench")};
        const HdMeshTopology topology = gridTopology();
        const VtArray<GfVec3f> shared = gridPoints(0.0f);
        std::vector<std::unique_ptr<HdKeloMesh>> meshes;
        // Topology and points are prepared before the clock starts. With 1000 meshes, 500 share
        // height 0 and the odd ones take heights 1, 3 up to 999, which makes 501 different
        // contents.
        for (int i = 0; i < meshCount; ++i) {
            const SdfPath path("/World/mesh" + std::to_string(i));
            // Even meshes share one content; each odd one has its own height.
            const VtArray<GfVec3f> points = i % 2 == 0 ? shared : gridPoints(static_cast<float>(i));
            scripted.Add(pellorn::usd::ScriptedSceneDelegate::Kind::Rprim, HdPrimTypeTokens->mesh, path)
                .Topology(topology)
                .Primvar(HdTokens->points, HdInterpolationVertex, VtValue(points));
            meshes.push_back(std::make_unique<HdKeloMesh>(path));
        }

        // The arena caps the number of threads working on the loop, the calling thread included,
        // so a value of 1 gives the serial time.
        tbb::task_arena arena(threads);
        const auto start = std::chrono::steady_clock::now();
        arena.execute([&] {
            tbb::parallel_for(0, meshCount, [&](int i) {
                HdKeloMesh& mesh = *meshes[static_cast<std::size_t>(i)];
                // Each iteration has its own mesh and its own dirty bits; only the scene delegate
                // and the exporter are shared between threads. The initial mask makes this a full
                // first sync.
                HdDirtyBits bits = mesh.GetInitialDirtyBitsMask();
                mesh.Sync(&scripted, &exporter, &bits, TfToken());
            });
        });
        // The time is taken here so that counting the plug-ins and finalizing the meshes stay out
        // of it.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        MeshPluginCount counted;
        scene.enumPlugins(&counted);
        meshPlugins = counted.count;
        // Finalize needs the exporter, so it runs while the exporter and the scene still exist.
        for (auto& mesh : meshes) mesh->Finalize(&exporter);
    }
    manager->unloadAllLibraries(&host);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 2, which still leaves one mesh of each
    // kind.
    const int meshCount = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    std::size_t plugins = 0;
    // Each call builds its own scene and exporter, so the second run finds nothing cached in them
    // by the first. The plug-in count is overwritten by the next call and is therefore printed in
    // between.
    const double one = syncSeconds(meshCount, 1, plugins);
    std::printf("%d meshes of %d triangles, 1 thread:  %.3f s (%zu mesh plug-ins)\n", meshCount,
                2 * kGridRows * kGridColumns, one, plugins);
    const double four = syncSeconds(meshCount, 4, plugins);
    std::printf("%d meshes of %d triangles, 4 threads: %.3f s (%zu mesh plug-ins)\n", meshCount,
                2 * kGridRows * kGridColumns, four, plugins);
    // Times of 4.0 s and 1.6 s print as 2.50x. The target is only printed; the exit code does not
    // depend on it.
    std::printf("speed-up on 4 threads: %.2fx (target 2x)\n", one / four);
    return 0;
}
