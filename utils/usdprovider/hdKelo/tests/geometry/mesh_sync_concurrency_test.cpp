#include "mesh_sync_fixture.h"

#include <atomic>
#include <map>
#include <set>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace strand_reads;

namespace {

using MeshSyncConcurrency = MeshSyncTest;

// Hydra syncs meshes on several threads at once: every mesh must come out
// whole, and meshes of equal content must still share one plug-in.
TEST_F(MeshSyncConcurrency, TwoHundredMeshesSyncedInParallelShareEqualContent) {
    constexpr int kMeshCount = 200;
    constexpr int kDistinct = 10;
    std::vector<TestMesh*> prims;
    for (int i = 0; i < kMeshCount; ++i) {
        // The even meshes have one of ten shapes; each odd one is its own.
        const float offset = i % 2 == 0 ? static_cast<float>(i % (2 * kDistinct)) : static_cast<float>(1000 + i);
        prims.push_back(&addMesh("/World/m" + std::to_string(i), 3, offset));
    }
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < kMeshCount; i = next++) {
                HdDirtyBits bits = prims[static_cast<std::size_t>(i)]->GetInitialDirtyBitsMask();
                prims[static_cast<std::size_t>(i)]->Sync(&scripted, &exporter, &bits, TfToken());
            }
        });
    for (std::thread& worker : workers) worker.join();

    std::map<float, std::set<::Plugin*>> meshesByOffset;
    std::set<::Plugin*> all;
    for (TestMesh* mesh : prims) {
        const Kelo::Plugin geometry = geometryOf(*mesh);
        ASSERT_NE(geometry.handle, nullptr) << mesh->GetId();
        // A mesh with several users is placed through its ray-server instance.
        const Kelo::Plugin shared = exporter.findPluginByName(HdKelo::pluginNameText(geometry) + "|rayserver_instance");
        const ::Plugin* placed = reference(mesh->exportState.nodeHandle, "geometry");
        EXPECT_TRUE(placed == geometry.handle || (shared.handle && placed == shared.handle)) << mesh->GetId();
        EXPECT_EQ(ints(geometry, "faces").size(), 18u) << mesh->GetId();
        meshesByOffset[vectors(geometry, "vertices")[0][0]].insert(geometry.handle);
        all.insert(geometry.handle);
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kDistinct + kMeshCount / 2));
    for (const auto& [offset, meshes] : meshesByOffset) EXPECT_EQ(meshes.size(), 1u) << offset;
}

}  // namespace
