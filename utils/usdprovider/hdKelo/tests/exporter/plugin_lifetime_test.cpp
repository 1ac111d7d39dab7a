/*
 * Follows plug-ins from creation through sharing to deletion, checking handles, the debug trace
 * and the recorded writes. A prim's HdKeloNode holds the handles it owns plus a key and pointer
 * into a geometry cache shared between prims. Getting geometry takes a reference on the cache
 * entry, while changing the key or finalizing the prim gives it back. Entries outlive their last
 * user and can be picked up again by key. The trace depends on debugLevel: level 1 shows the cache
 * messages, and level 4 adds creation, deletion and finalizing.
 */
#include "exporter_fixture.h"

#include <atomic>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Turns down one plug-in type by returning 0 and accepts the others with 1; the remaining two
// arguments are neither read nor changed.
class RefusingFilter final : public KUtils::ScenePluginFilter {
public:
    explicit RefusingFilter(std::string refused) : _refused(std::move(refused)) {}
    int acceptPluginType(const KUtils::CharString& type, KUtils::CharString&, int) override {
        return _refused == type.ptr() ? 0 : 1;
    }

private:
    std::string _refused;
};

// Makes a named plug-in through the exporter and counts its calls.
class CountingCreation final : public HdKeloCreatePluginCallback {
public:
    CountingCreation(HdKeloExporter& exporter, std::string name) : _exporter(exporter), _name(std::move(name)) {}
    void create(Kelo::Plugin& out) override {
        // Counting happens before the plug-in is requested, so a call is counted whatever the
        // exporter returns.
        ++calls;
        out = _exporter.getOrCreatePlugin(_name, "GeomStaticMesh");
    }
    // Atomic because the concurrency test hands one callback to several threads; a plain int would
    // be a data race if creation ever ran twice at once.
    std::atomic<int> calls{0};

private:
    // Held by reference, so the exporter has to outlive this callback.
    HdKeloExporter& _exporter;
    std::string _name;
};

TEST_F(ExporterTest, NamesAreCleanedBeforeLookupAndTheTraceShowsThemAsGiven) {
    exporter.renderSettings.debugLevel = 4;
    const Kelo::Plugin spaced = make("/World/My Mesh", "Node");
    const Kelo::Plugin written = make("|World|My_sp_Mesh", "Node");
    EXPECT_EQ(spaced.handle, written.handle);
    EXPECT_STREQ(spaced.handle->getPluginName(), "|World|My_sp_Mesh");
    // The trace keeps the caller's spelling, while the plug-in itself carries the cleaned name,
    // with each slash turned into a bar and the space into _sp_.
    EXPECT_EQ(traces().front(), "getOrCreatePlugin(/World/My Mesh, Node)");
    // An existing name keeps its type.
    EXPECT_EQ(exporter.getOrCreatePluginOfType("|World|My_sp_Mesh", "GeomStaticMesh").handle, spaced.handle);
    EXPECT_EQ(pluginCount(), 1);
    // Finding does not clean the name.
    EXPECT_EQ(exporter.findPluginByName("/World/My Mesh").handle, nullptr);
    // Lookups need the cleaned spelling, which callers holding a raw path must produce first.
    EXPECT_EQ(exporter.findPlugin("|World|My_sp_Mesh").handle, spaced.handle);
}

TEST_F(ExporterTest, ARefusedTypeGivesAnEmptyReference) {
    RefusingFilter filter("Node");
    facade->setPluginFilter(&filter);
    EXPECT_EQ(exporter.getOrCreatePlugin("/a", "Node").handle, nullptr);
    EXPECT_NE(exporter.getOrCreatePlugin("/b", "GeomStaticMesh").handle, nullptr);
    // The filter is a local object while the facade belongs to the fixture, so the pointer is
    // taken back before the filter goes out of scope.
    facade->setPluginFilter(nullptr);
}

TEST_F(ExporterTest, DeletionClearsTheReferenceAndTracesNameAndType) {
    exporter.renderSettings.debugLevel = 4;
    Kelo::Plugin empty;
    // Deleting an empty reference does nothing and leaves no trace, so callers need no check of
    // their own.
    exporter.deletePlugin(empty);
    EXPECT_TRUE(traces().empty());
    Kelo::Plugin node = make("/World/Box", "Node");
    exporter.deletePlugin(node);
    EXPECT_EQ(node.handle, nullptr);
    EXPECT_EQ(node.renderer, nullptr);
    // The plug-in is already gone at this point, yet the call is still traced, with the name alone
    // because there is no plug-in reference to take a type from.
    exporter.deletePluginByName("|World|Box");
    EXPECT_EQ(traces(), (std::vector<std::string>{"getOrCreatePlugin(/World/Box, Node)",
                                                  "deletePlugin(|World|Box [Node])", "deletePlugin(|World|Box)"}));
}

TEST_F(ExporterTest, CacheEntriesAreSharedAndKeepTheirPlugin) {
    exporter.renderSettings.debugLevel = 1;
    const Kelo::Plugin mesh = make("|data|mesh|ABC", "GeomStaticMesh");
    const SdfPath a("/A"), b("/B"), c("/C");
    // The trace prints keys in hexadecimal without a prefix, hence data:ABC in the expected lines.
    const std::uint64_t key = 0xABC;
    Kelo::Plugin* first = exporter.registerCachedGeometry(a, key, &mesh);
    const Kelo::Plugin other = make("|data|mesh|other", "GeomStaticMesh");
    // The key is already taken, so the entry keeps mesh, ignores other and counts a second user.
    // Callers must go on with the returned pointer and not with the plug-in they passed in.
    Kelo::Plugin* second = exporter.registerCachedGeometry(b, key, &other);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->handle, mesh.handle);
    exporter.releaseCachedGeometry(c, key);  // not a user: count unchanged, still a change
    // Exact equality: up to here no other change bit has been raised.
    EXPECT_EQ(exporter.changes(), 0x800u);
    // The two real users leave, taking the count from 2 to 1 to 0. The further release by /B finds
    // no users and adds no trace line.
    exporter.releaseCachedGeometry(a, key);
    exporter.releaseCachedGeometry(b, key);
    exporter.releaseCachedGeometry(b, key);  // no users left: nothing
    // The entry survived at zero users, so the same pointer comes back and the count rises to 1.
    EXPECT_EQ(exporter.useCachedGeometry(a, key), first);
    // Key 0 means "not cached" for both lookup and registration, and a null plug-in cannot be
    // registered either.
    EXPECT_EQ(exporter.useCachedGeometry(a, 0), nullptr);
    EXPECT_EQ(exporter.registerCachedGeometry(a, 0, &mesh), nullptr);
    EXPECT_EQ(exporter.registerCachedGeometry(a, 7, nullptr), nullptr);
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "/A: Registering |data|mesh|ABC [GeomStaticMesh] (data:ABC)",
                            "/B: Using |data|mesh|ABC [GeomStaticMesh] (data:ABC refs:2)",
                            "/C: Un-referencing |data|mesh|ABC [GeomStaticMesh] (data:ABC refs:2)",
                            "/A: Un-referencing |data|mesh|ABC [GeomStaticMesh] (data:ABC refs:1)",
                            "/B: Un-referencing |data|mesh|ABC [GeomStaticMesh] (data:ABC refs:0)",
                            "/A: Using |data|mesh|ABC [GeomStaticMesh] (data:ABC refs:1)",
                        }));
}

TEST_F(ExporterTest, CachedCreationRunsOncePerKeyAndReleasesAnOldKey) {
    CountingCreation creation(exporter, "|data|mesh|1");
    HdKeloNode state;
    const SdfPath path("/A");
    exporter.getOrCreateGeometry(path, state, 1, creation);
    // The state already holds key 1, so the repeated call neither runs the callback nor changes
    // the entry.
    exporter.getOrCreateGeometry(path, state, 1, creation);
    EXPECT_EQ(creation.calls, 1);
    ASSERT_NE(state.geometryPlugin, nullptr);
    EXPECT_EQ(state.geometryKey, 1u);
    Kelo::Plugin* firstEntry = state.geometryPlugin;

    exporter.renderSettings.debugLevel = 1;
    CountingCreation second(exporter, "|data|mesh|2");
    // Moving from key 1 to key 2 first gives up the old entry, dropping it to refs:0, and then
    // registers the new one; the two trace lines below fix that order.
    exporter.getOrCreateGeometry(path, state, 2, second);
    EXPECT_EQ(second.calls, 1);
    EXPECT_NE(state.geometryPlugin, firstEntry);
    ASSERT_EQ(traces().size(), 2u);
    EXPECT_EQ(traces()[0], "/A: Un-referencing |data|mesh|1 [GeomStaticMesh] (data:1 refs:0)");
    EXPECT_EQ(traces()[1], "/A: Registering |data|mesh|2 [GeomStaticMesh] (data:2)");

    // Key 0 detaches the prim: pointer and key are cleared, and the callback is not run.
    exporter.getOrCreateGeometry(path, state, 0, second);
    EXPECT_EQ(state.geometryPlugin, nullptr);
    EXPECT_EQ(state.geometryKey, 0u);
    EXPECT_EQ(second.calls, 1);

    // An entry without users is found again by its key.
    exporter.getOrCreateGeometry(SdfPath("/B"), state, 1, creation);
    EXPECT_EQ(state.geometryPlugin, firstEntry);
    EXPECT_EQ(creation.calls, 1);
}

// Each handle gets its own name so that the trace proves the order of deletion. The sets hold one
// entry apiece, which keeps the expected lines independent of iteration order.
TEST_F(ExporterTest, FinalizeDeletesThePrimsPluginsInOrderAndSwitchesItsLightOff) {
    HdKeloNode state;
    const SdfPath path("/P");
    state.nodeHandle = make("node", "Node");
    state.objectPropertiesHandle = make("props", "Node");
    state.instancesHandle = make("instances", "GeomInstancer");
    state.auxiliaryHandle = make("aux", "Node");
    state.nestedInstancerHandles.insert(make("nested", "GeomInstancer"));
    state.prototypeExtraNodes.insert(make("extra_proto", "Node"));
    state.tertiaryHandle = make("tertiary", "Node");
    state.extraNodes.insert(make("extra", "Node"));
    state.lightHandle = make("light", "LightMesh");
    state.mapChannelsHandle = make("channels", "Node");
    state.rayserverWrapper = make("wrapper", "GeomInstancer");
    state.materialHandle = make("material", "MtlSingleBRDF");
    // The true in the middle marks the material as owned by this prim, which is what lets finalize
    // delete it. Deletion starts with dc_mtl, then dc_brdf, then dc_tex, the reverse of the order
    // given here, followed by the remaining three as listed.
    state.displayColorMaterial = {make("dc_tex", "TexUserColor"), make("dc_brdf", "BRDFDiffuse"),
                                  make("dc_mtl", "MtlSingleBRDF"), true, make("dc_uvw", "UVWGenChannel"),
                                  make("dc_opacity", "TexUVW"), make("dc_opacity_uvw", "UVWGenChannel")};
    CountingCreation creation(exporter, "|data|mesh|5");
    // Cached geometry is not deleted with the prim; finalize just gives up its reference, shown as
    // refs:0 in the trace.
    exporter.getOrCreateGeometry(path, state, 5, creation);
    record(state.lightHandle, "enabled");

    // Raised after the setup, so that the many creation calls above stay out of the expected
    // trace.
    exporter.renderSettings.debugLevel = 4;
    exporter.finalize(path, state);
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "HdKeloExporter::finalize(/P)", "deletePlugin(node [Node])", "deletePlugin(props [Node])",
                            "deletePlugin(instances [GeomInstancer])", "deletePlugin(aux [Node])",
                            "deletePlugin(nested [GeomInstancer])", "deletePlugin(extra_proto [Node])",
                            "deletePlugin(tertiary [Node])", "deletePlugin(extra [Node])",
                            "/P: Un-referencing |data|mesh|5 [GeomStaticMesh] (data:5 refs:0)",
                            "deletePlugin(channels [Node])", "deletePlugin(wrapper [GeomInstancer])",
                            "deletePlugin(dc_mtl [MtlSingleBRDF])", "deletePlugin(dc_brdf [BRDFDiffuse])",
                            "deletePlugin(dc_tex [TexUserColor])", "deletePlugin(dc_uvw [UVWGenChannel])",
                            "deletePlugin(dc_opacity [TexUVW])", "deletePlugin(dc_opacity_uvw [UVWGenChannel])"}));
    // The light stays in the scene and is switched off by writing enabled = 0. Its handle and the
    // material handle remain set, whereas deleted handles are cleared.
    EXPECT_EQ(writes, (WriteLog{"enabled bool 0 t=0"}));
    EXPECT_NE(state.lightHandle.handle, nullptr);
    EXPECT_NE(state.materialHandle.handle, nullptr);
    EXPECT_EQ(state.nodeHandle.handle, nullptr);
    EXPECT_TRUE(state.extraNodes.empty());
    // Masked with 0x800, so this check holds even if finalizing raises other change bits.
    EXPECT_EQ(exporter.changes() & 0x800u, 0x800u);
}

TEST_F(ExporterTest, FinalizeLeavesTheSharedClayMaterial) {
    exporter.createClayMaterial();
    HdKeloNode state;
    state.displayColorMaterial = exporter.getDisplayColorMaterial(SdfPath("/P"), {});
    // The rest of the test means something only for a material the prim does not own, so it stops
    // here otherwise.
    ASSERT_FALSE(state.displayColorMaterial.ownMaterial);
    exporter.renderSettings.debugLevel = 4;
    exporter.finalize(SdfPath("/P"), state);
    // No deletePlugin line may follow: the clay material is shared, and deleting it would pull it
    // from under other prims.
    EXPECT_EQ(traces(), (std::vector<std::string>{"HdKeloExporter::finalize(/P)"}));
    EXPECT_NE(state.displayColorMaterial.material.handle, nullptr);
}

TEST_F(ExporterTest, CopiedParametersAreTheValuesTheSourceHolds) {
    const Kelo::Plugin source = make("|src", "EnvironmentFog");
    const Kelo::Plugin copy = make("|copy", "EnvironmentFog");
    facade->setParamValue(source.handle, "color_tex", KUtils::AColor{{0.25f, 0.5f, 1}, 1});
    facade->setParamValue(source.handle, "emission_mult_tex", 3.0f);
    record(copy, "color_tex");
    record(copy, "emission_mult_tex");
    // Recorded but never set on the source, so a write here would show that unset parameters are
    // copied as well.
    record(copy, "fade_out_radius");
    exporter.copyPluginParameters(copy, source);
    EXPECT_EQ(writes, (WriteLog{"color_tex acolor 0.25,0.5,1 1 t=0", "emission_mult_tex float 3 t=0"}));
    writes.clear();
    // An empty source is accepted and copies nothing.
    exporter.copyPluginParameters(copy, Kelo::Plugin{});
    EXPECT_TRUE(writes.empty());
}

// Runs under the thread sanitizer too.
class ExporterConcurrency : public ExporterTest {};

// Even-numbered threads ask for geometry under the one key 42 while odd-numbered ones finalize
// their own prim, eight of each. However the threads interleave, the callback must run once and
// the even states must share one entry.
TEST_F(ExporterConcurrency, OneCreationForOneKeyWhileOtherPrimsFinalize) {
    constexpr int kThreads = 16;
    CountingCreation creation(exporter, "|data|mesh|shared");
    // Sized before any thread starts and not resized later, so each thread can hold a reference to
    // its own element without locking.
    std::vector<HdKeloNode> states(kThreads);
    // Odd states receive a node up front, which gives finalize something to delete while the
    // others create.
    for (int t = 1; t < kThreads; t += 2)
        states[static_cast<std::size_t>(t)].nodeHandle = make("n" + std::to_string(t), "Node");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing its own copy; the other
            // locals are shared by reference.
            const SdfPath path("/P" + std::to_string(t));
            HdKeloNode& state = states[static_cast<std::size_t>(t)];
            if (t % 2 == 0) exporter.getOrCreateGeometry(path, state, 42, creation);
            else exporter.finalize(path, state);
        });
    // The results may be read only after joining, and the threads must end before the locals they
    // refer to are destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(creation.calls, 1);
    for (int t = 0; t < kThreads; t += 2)
        EXPECT_EQ(states[static_cast<std::size_t>(t)].geometryPlugin, states[0].geometryPlugin);
}

}  // namespace
