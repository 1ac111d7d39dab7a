// A USD file opened through the USD support and the provider it loads,
// translated by the direct walk into plug-ins of the placeholder types and
// written to a scene file that reads back alike.
#include <usdsupport/usd_scenes.h>

#include <kelo/recording_host.h>
#include <kelo/scene_exporter.h>
#include <kelo/parameter_list.h>
#include <kutils/plugin_desc.h>
#include <kutils/plugin_manager.h>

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

struct ScenePluginsByName {
    std::map<std::string, Plugin*> named;
    std::map<std::string, int> types;
};

ScenePluginsByName scenePluginsByName(KeloScene& scene) {
    struct Visit final : EnumPluginsCallback {
        ScenePluginsByName found;
        int visit(Plugin* plugin) override {
            ++found.types[getPluginTypeName(plugin)];
            if (const char* name = plugin->getPluginName(); name && *name) found.named[name] = plugin;
            return 1;
        }
    } visit;
    scene.enumPlugins(&visit);
    return visit.found;
}

KeloPluginParameter* sceneParam(Plugin* plugin, const char* name) {
    KeloPluginInterface* const target = plugin ? getKeloPluginInterface(plugin) : nullptr;
    return target ? target->getParameter(name) : nullptr;
}

Plugin* sceneLink(Plugin* plugin, const char* name) {
    KeloPluginParameter* const found = sceneParam(plugin, name);
    return found ? static_cast<Plugin*>(found->getObject(0, 0.0, nullptr)) : nullptr;
}

// How a group places what it holds: a group is a node whose geometry is an
// instancer, and each instance record of that instancer places one plug-in
// (elements 1 and 6 of a record are its transform and object).
struct GroupPlacement {
    Plugin* groupNode = nullptr;
    DoubleTransform instance;
};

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
        if (!instances) continue;
        for (int k = 1; k < instances->getCount(0.0); ++k) {
            instances->openNestedList(k);
            auto* object = static_cast<Plugin*>(instances->getObject(kPlacedObject, 0.0, nullptr));
            placements[object] = {node, instances->getTransform(kPlacedTransform, 0.0)};
            instances->closeNestedList();
        }
    }
    return placements;
}

double nodeHeight(Plugin* node) {
    KeloPluginParameter* const transform = sceneParam(node, "transform");
    return transform ? transform->getTransform(0, 0.0).offset[2] : 0.0;
}

// The world height of a node's origin through the groups that hold it (the
// sample only translates, so the offsets add up).
double worldHeight(Plugin* node, const std::map<Plugin*, GroupPlacement>& placements) {
    double height = nodeHeight(node);
    for (auto found = placements.find(node); found != placements.end(); found = placements.find(found->second.groupNode))
        height += found->second.instance.offset[2] + nodeHeight(found->second.groupNode);
    return height;
}

class UsdSceneFile : public ::testing::Test {
protected:
    UsdSceneFile() {
        ::setenv("KELO_USD_HYDRA_TRANSLATOR", "0", 1);
        manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr);
    }
    ~UsdSceneFile() override {
        manager->deleteAllPlugins();
        manager->unloadAllLibraries(&host);
        if (!std::getenv("KEEP_USD_SCENE_DUMP")) std::filesystem::remove(dumpPath);
    }

    KeloRecordingHost host;
    std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager{newDefaultPluginManager(), &deletePluginManager};
    std::string dumpPath = (std::filesystem::temp_directory_path() /
                            ("usd_scene_file_" + std::to_string(::getpid()) + ".klscene"))
                               .string();
};

TEST_F(UsdSceneFile, DirectWalkMakesMeshNodesThatSurviveASceneFile) {
    std::string error;
    KeloUSDProvider* const provider = KeloUsdSupport::loadUsdProvider(&error);
    ASSERT_NE(provider, nullptr) << error;
    EXPECT_EQ(KeloUsdSupport::loadUsdProvider(), provider);

    KeloUsdSupport::UsdScene usd(*provider, manager.get());
    ASSERT_NE(usd.scene(), nullptr);
    const std::string file = std::string(USD_SAMPLES_DIR) + "/cube_and_ground.usda";
    ASSERT_FALSE(usd.scene()->readFileEx(file.c_str(), nullptr, nullptr, 0, nullptr));

    auto* info = static_cast<KeloSceneInfoUsdInterface*>(usd.scene()->getInterface(KeloSceneInfoUsdInterface::kInterfaceId));
    ASSERT_NE(info, nullptr);
    const Vector up = info->getUpAxis();
    EXPECT_EQ(up.z, 1.0f);
    EXPECT_FLOAT_EQ(info->getMetersPerUnit(), 0.01f);

    const ScenePluginsByName written = scenePluginsByName(*usd.scene());
    EXPECT_EQ(written.types.at("GeomStaticMesh"), 2);
    ASSERT_EQ(written.named.count("|Box|Cube"), 1u);
    ASSERT_EQ(written.named.count("|Floor|Ground"), 1u);

    const SceneInfoWithPlugMan info2(manager.get(), nullptr, nullptr);
    KeloPluginsExporterBase* const writer = KeloPluginsExporterBaseExt::newKeloPluginsExporter(info2, dumpPath.c_str(), 0, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(writer->exportScene(1, 0.0, -1e30, 1e30, 0), 0) << writer->lastError();
    KeloPluginsExporterBase::deleteKeloPluginsExporter(writer);

    KeloScene readBack(manager.get(), nullptr, 0);
    ASSERT_FALSE(readBack.readFile(dumpPath.c_str(), nullptr, 1, nullptr)) << readBack.getLastError().message;
    const ScenePluginsByName read = scenePluginsByName(readBack);
    const auto placements = groupPlacements(readBack);
    struct MeshExpectation {
        const char* node;
        int vertices;
        float z;
    };
    for (const MeshExpectation& mesh : {MeshExpectation{"|Box|Cube", 8, 1.0f}, MeshExpectation{"|Floor|Ground", 4, -3.0f}}) {
        ASSERT_EQ(read.named.count(mesh.node), 1u) << mesh.node;
        Plugin* const node = read.named.at(mesh.node);
        Plugin* const geometry = sceneLink(node, "geometry");
        ASSERT_NE(geometry, nullptr) << mesh.node;
        EXPECT_STREQ(getPluginTypeName(geometry), "GeomStaticMesh");
        EXPECT_EQ(sceneParam(geometry, "vertices")->getCount(0.0), mesh.vertices) << mesh.node;
        ASSERT_NE(sceneParam(node, "transform"), nullptr) << mesh.node;
        EXPECT_DOUBLE_EQ(worldHeight(node, placements), mesh.z) << mesh.node;
    }
}

}  // namespace
