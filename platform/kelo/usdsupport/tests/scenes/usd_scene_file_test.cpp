// A USD file opened through the USD support and the provider it loads,
// translated by the direct walk into plug-ins of the placeholder types and
// written to a scene file that reads back alike.
#include <usdsupport/usd_scenes.h>

#include <kelo/recording_host.h>
#include <kelo/scene_exporter.h>
#include <kelo/parameter_list.h>
#include <kelo/usd_support.h>
#include <kutils/plugin_api/plugin_desc.h>
#include <kutils/plugin_host/plugin_manager.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_paths.h"

using namespace KUtils;

namespace {

// Opens one sample USD file through a provider and checks the scene it makes, both in memory and
// after a trip through a scene file. The helpers look plug-ins up by name and follow their
// parameters, and sampleSceneFaults joins them into a list of mismatches, so the direct walk and
// the Hydra path answer to the same expectations. The fixture owns the plug-in manager, the
// placeholder library and the dump path, and selects the direct walk before a provider is loaded.
// The last test goes through the core's own scene factory instead of a provider and also checks
// how file names are told apart.
struct ScenePluginsByName {
    std::map<std::string, Plugin*> named;
    std::map<std::string, int> types;
};

// Plug-ins without a name are counted by type but left out of `named`. If two share a name, the
// one visited later replaces the earlier.
ScenePluginsByName scenePluginsByName(KeloScene& scene) {
    struct Visit final : EnumPluginsCallback {
        ScenePluginsByName found;
        int visit(Plugin* plugin) override {
            ++found.types[getPluginTypeName(plugin)];
            if (const char* name = plugin->getPluginName(); name && *name) found.named[name] = plugin;
            // Returning 1 keeps the enumeration going; the counts by type need it to reach the
            // last plug-in.
            return 1;
        }
    } visit;
    scene.enumPlugins(&visit);
    return visit.found;
}

// Gives null for a null plug-in as well as for one without the interface, so callers can pass on
// the result of sceneLink unchecked, as groupPlacements does.
KeloPluginParameter* sceneParam(Plugin* plugin, const char* name) {
    KeloPluginInterface* const target = plugin ? getKeloPluginInterface(plugin) : nullptr;
    return target ? target->getParameter(name) : nullptr;
}

// Reads element 0 at time 0. The cast is unchecked, so `name` must be a parameter that holds
// plug-ins.
Plugin* sceneLink(Plugin* plugin, const char* name) {
    KeloPluginParameter* const found = sceneParam(plugin, name);
    return found ? static_cast<Plugin*>(found->getObject(0, 0.0, nullptr)) : nullptr;
}

// How a group places what it holds: a group is a node whose geometry is an
// instancer, and each instance record of that instancer places one plug-in
// (elements 1 and 6 of a record are its transform and object).
struct GroupPlacement {
    // The node whose geometry is the instancer holding the record; worldHeight climbs from here to
    // the next group.
    Plugin* groupNode = nullptr;
    DoubleTransform instance;
};

// Gathers the nodes first and then opens their instancers, keying the result by the plug-in that
// is placed. A plug-in found in several records keeps the placement read last.
std::map<Plugin*, GroupPlacement> groupPlacements(KeloScene& scene) {
    constexpr int kPlacedTransform = 1;
    constexpr int kPlacedObject = 6;
    struct Visit final : EnumPluginsCallback {
        std::vector<Plugin*> nodes;
        int visit(Plugin* plugin) override {
            if (std::string(getPluginTypeName(plugin)) == "Node") nodes.push_back(plugin);
            return 1;
        }
    } visit;
    scene.enumPlugins(&visit);
    std::map<Plugin*, GroupPlacement> placements;
    for (Plugin* node : visit.nodes) {
        Plugin* const instancer = sceneLink(node, "geometry");
        KeloPluginParameter* const instances = sceneParam(instancer, "instances");
        // Nodes whose geometry is a mesh have no "instances" and drop out here, as do nodes
        // without geometry.
        if (!instances) continue;
        // Counting starts at 1, so element 0 of the list is not read as a placement: a count of 3
        // gives records 1 and 2.
        for (int k = 1; k < instances->getCount(0.0); ++k) {
            // While the nested list is open, the element indices below count within record k. It
            // has to be closed again before the next record can be opened from the outer list.
            instances->openNestedList(k);
            auto* object = static_cast<Plugin*>(instances->getObject(kPlacedObject, 0.0, nullptr));
            placements[object] = {node, instances->getTransform(kPlacedTransform, 0.0)};
            instances->closeNestedList();
        }
    }
    return placements;
}

// A null node or one without a transform counts as height 0, which leaves the sum in worldHeight
// unchanged.
double nodeHeight(Plugin* node) {
    KeloPluginParameter* const transform = sceneParam(node, "transform");
    return transform ? transform->getTransform(0, 0.0).offset[2] : 0.0;
}

// The world height of a node's origin through the groups that hold it (the
// sample only translates, so the offsets add up).
double worldHeight(Plugin* node, const std::map<Plugin*, GroupPlacement>& placements) {
    double height = nodeHeight(node);
    // Each step adds the record's offset and the group node's own, then looks for a group holding
    // that group. A node at 0.25 in a record at 0.5 of a group node at 0.25 stands at 1.0. The
    // climb ends at a node that no record places.
    for (auto found = placements.find(node); found != placements.end(); found = placements.find(found->second.groupNode))
        height += found->second.instance.offset[2] + nodeHeight(found->second.groupNode);
    return height;
}

// What differs from the sample's cube and ground quad in `written` and in
// the scene file written from it and read back; empty when all matches.
std::vector<std::string> sampleSceneFaults(PluginManager* manager, KeloScene& written, const std::string& dumpPath) {
    // Mismatches are gathered rather than asserted, so one run reports several, and the death
    // test's child can print them and turn them into an exit code. Only a missing writer or an
    // unreadable file returns early, since the later checks need the scene read back.
    std::vector<std::string> faults;
    const ScenePluginsByName made = scenePluginsByName(written);
    // The contains check comes first because at() throws for a type that was never counted.
    if (!made.types.contains("GeomStaticMesh") || made.types.at("GeomStaticMesh") != 2) faults.push_back("two meshes");
    const SceneInfoWithPlugMan info(manager, nullptr, nullptr);
    KeloPluginsExporterBase* const writer = KeloPluginsExporterBaseExt::newKeloPluginsExporter(info, dumpPath.c_str(), 0, nullptr);
    if (!writer) return {"a scene writer"};
    // Zero means failure here, whereas readFile below reports failure with a non-zero result. The
    // error text is fetched while the writer still exists.
    if (writer->exportScene(1, 0.0, -1e30, 1e30, 0) == 0) faults.push_back(std::string("written: ") + writer->lastError());
    KeloPluginsExporterBase::deleteKeloPluginsExporter(writer);

    KeloScene readBack(manager, nullptr, 0);
    if (readBack.readFile(dumpPath.c_str(), nullptr, 1, nullptr)) return {"read back: " + readBack.getLastError().message};
    const ScenePluginsByName read = scenePluginsByName(readBack);
    const auto placements = groupPlacements(readBack);
    struct MeshExpectation {
        const char* node;
        int vertices;
        double z;
    };
    // Node names carry their whole path with '|' between the levels. Heights are compared without
    // a tolerance, so the offsets of the groups and the node must add up to exactly 1 and -3.
    for (const MeshExpectation& mesh : {MeshExpectation{"|Box|Cube", 8, 1.0}, MeshExpectation{"|Floor|Ground", 4, -3.0}}) {
        const std::string node = mesh.node;
        // No skip after this fault: the checks that follow look only at the scene read back.
        if (!made.named.contains(node)) faults.push_back(node + " made");
        if (!read.named.contains(node)) {
            faults.push_back(node + " read back");
            continue;
        }
        // The node is known to be in the map by now, so at() cannot throw.
        Plugin* const geometry = sceneLink(read.named.at(node), "geometry");
        if (!geometry || std::string(getPluginTypeName(geometry)) != "GeomStaticMesh") {
            faults.push_back(node + " mesh");
            continue;
        }
        if (sceneParam(geometry, "vertices")->getCount(0.0) != mesh.vertices) faults.push_back(node + " vertices");
        if (!sceneParam(read.named.at(node), "transform")) faults.push_back(node + " transform");
        if (worldHeight(read.named.at(node), placements) != mesh.z) faults.push_back(node + " height");
    }
    return faults;
}

class UsdSceneFile : public ::testing::Test {
protected:
    // The variable has to be set before the first provider load of the process, because a later
    // change is not seen. The library is loaded here so that its plug-in types exist before a test
    // makes a scene.
    UsdSceneFile() {
        ::setenv("KELO_USD_HYDRA_TRANSLATOR", "0", 1);
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    }
    // Plug-ins go before the libraries that implement them. Setting KEEP_USD_SCENE_DUMP to any
    // value, even an empty one, leaves the written scene file for inspection.
    ~UsdSceneFile() override {
        manager->deleteAllPlugins();
        manager->unloadAllLibraries(&host);
        if (!std::getenv("KEEP_USD_SCENE_DUMP")) std::filesystem::remove(dumpPath);
    }

    // Declared before the manager and so destroyed after it; the library is loaded and unloaded
    // with this host.
    KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{newDefaultPluginManager(), &deletePluginManager};
    // The process id keeps test processes running side by side from writing the same file.
    std::string dumpPath = (std::filesystem::temp_directory_path() /
                            ("usd_scene_file_" + std::to_string(::getpid()) + ".klscene"))
                               .string();
    const std::string sampleFile = (std::filesystem::path(USD_SAMPLES_DIR) / "cube_and_ground.usda").string();
};

TEST_F(UsdSceneFile, DirectWalkMakesMeshNodesThatSurviveASceneFile) {
    std::string error;
    KeloUSDProvider* const provider = KeloUsdSupport::loadUsdProvider(&error);
    ASSERT_NE(provider, nullptr) << error;
    // A second load hands back the provider already loaded, and the error argument may be left
    // out.
    EXPECT_EQ(KeloUsdSupport::loadUsdProvider(), provider);

    KeloUsdSupport::UsdScene usd(*provider, manager.get());
    ASSERT_NE(usd.scene(), nullptr);
    ASSERT_FALSE(usd.scene()->readFileEx(sampleFile.c_str(), nullptr, nullptr, 0, nullptr));

    auto* info = static_cast<KeloSceneInfoUsdInterface*>(usd.scene()->getInterface(KeloSceneInfoUsdInterface::kInterfaceId));
    ASSERT_NE(info, nullptr);
    const Vector up = info->getUpAxis();
    // The sample is z-up, which is why the height helpers read component 2 of the offsets.
    EXPECT_EQ(up.z, 1.0f);
    EXPECT_FLOAT_EQ(info->getMetersPerUnit(), 0.01f);
    // Comparing with an empty list makes a failure print the faults themselves.
    EXPECT_EQ(sampleSceneFaults(manager.get(), *usd.scene(), dumpPath), std::vector<std::string>{});
}

// The default Hydra path, in a process of its own: the translator choice is
// read once per process.
TEST_F(UsdSceneFile, HydraMakesMeshNodesAtTheirWorldPlacesThatSurviveASceneFile) {
    // The threadsafe style starts the test binary anew for the child, so the translator choice has
    // not been read there yet, even if an earlier test fixed it in this process. The child builds
    // the fixture too, which sets the variable to "0"; the body therefore unsets it before loading
    // the provider.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells where the child stopped: 2 without a provider, 3 when the file could not
    // be read, 1 when the scene has faults, which go to the error stream, and 0 when it matches.
    EXPECT_EXIT(
        {
            ::unsetenv("KELO_USD_HYDRA_TRANSLATOR");
            KeloUSDProvider* const provider = KeloUsdSupport::loadUsdProvider();
            if (!provider) ::_exit(2);
            KeloUsdSupport::UsdScene usd(*provider, manager.get());
            static_cast<KeloSceneUsdInterface3*>(usd.scene()->getInterface(KeloSceneUsdInterface3::kInterfaceId))
                ->setTopLevel(1);
            if (usd.scene()->readFileEx(sampleFile.c_str(), nullptr, nullptr, 0, nullptr)) ::_exit(3);
            const std::vector<std::string> faults = sampleSceneFaults(manager.get(), *usd.scene(), dumpPath);
            for (const std::string& fault : faults) std::cerr << "fault: " << fault << "\n";
            ::_exit(faults.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(UsdSceneFile, TheCoreOpensUsdFilesAsUsdScenesOnceItsUsdSupportStarted) {
    ASSERT_FALSE(keloInitUSDSupport(nullptr, nullptr));
    // Starting the support a second time reports success as well.
    EXPECT_FALSE(keloInitUSDSupport(nullptr, nullptr));
    KeloScene* scene = keloNewDefaultKeloScene(sampleFile.c_str(), manager.get(), nullptr, 0, nullptr);
    ASSERT_NE(scene, nullptr);
    // The USD interface shows that the factory picked a USD scene from the file name it was given.
    EXPECT_NE(scene->getInterface(KeloSceneUsdInterface3::kInterfaceId), nullptr);
    // The core's read of the file translates the stage.
    ASSERT_FALSE(scene->readFile(sampleFile.c_str(), nullptr, 1, nullptr));
    EXPECT_EQ(scenePluginsByName(*scene).types.at("GeomStaticMesh"), 2);
    // The scene is deleted while the manager it was made with is still alive; the fixture tears
    // that down afterwards.
    keloDeleteDefaultKeloScene(scene);

    struct UsdFileNameCase {
        const char* path;
        bool usd;
    };
    // Case does not matter, and the extension must match in full, so ".usdx" is refused. Only the
    // last path component counts: in "a.usda/b" the dot belongs to the folder. A null path is
    // answered with false.
    for (const UsdFileNameCase& c : {UsdFileNameCase{"a/b.usd", true}, UsdFileNameCase{"a/B.USDA", true},
                                     UsdFileNameCase{"a/b.usdc", true}, UsdFileNameCase{"a/b.USDZ", true},
                                     UsdFileNameCase{"a/b.klscene", false}, UsdFileNameCase{"a/b.usdx", false},
                                     UsdFileNameCase{"a.usda/b", false}, UsdFileNameCase{nullptr, false}})
        EXPECT_EQ(keloIsUsdSceneFile(c.path), c.usd) << (c.path ? c.path : "null");
}

}  // namespace
