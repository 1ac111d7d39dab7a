#include "usdprovider/usd_scene.h"

#include "usdprovider/hydra/hydra_translator.h"

#include <kelo/scene_exporter.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../direct/refusing_filter.h"
#include "stub_plugins_fixture.h"
#include "usda_stage.h"

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

constexpr const char* kUsdSceneQuadUsda = R"(#usda 1.0
(
    upAxis = "Z"
    metersPerUnit = 0.5
)
def Mesh "Quad" {
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
}
)";

// Both groups hold an equal mesh under the same name, so starting at /B must leave one of them
// out. The settings prim lies outside both groups, which makes it the target for the filter check.
constexpr const char* kUsdSceneTwoGroupsUsda = R"(#usda 1.0
def Xform "A" {
    def Mesh "Quad" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
    }
}
def RenderSettings "Settings" { bool kelo:SettingsOptions:geom_displacement = 0 }
def Xform "B" {
    def Mesh "Quad" {
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
    }
}
)";

// What the scene asked of its Hydra path, in order.
struct RecordingHydraTranslation final : HydraStageTranslation {
    // The log is held by reference and belongs to the fixture, so entries remain readable after
    // the translation object is gone.
    explicit RecordingHydraTranslation(std::vector<std::string>& calls) : log(calls) {}
    void setTopLevel(int topLevel) override { log.push_back("topLevel " + std::to_string(topLevel)); }
    void setResolution(int width, int height) override {
        log.push_back("resolution " + std::to_string(width) + "x" + std::to_string(height));
    }
    // The name is joined to a std::string, so it must not be null; the scene has to turn a missing
    // path into an empty text first.
    void setCameraName(const char* name) override { log.push_back(std::string("camera '") + name + "'"); }
    void setRenderSettingsName(const char* name) override { log.push_back(std::string("settings '") + name + "'"); }
    void setRendererOption(int option) override { log.push_back("option " + std::to_string(option)); }
    void setCollectMode(int collect, int, int) override { log.push_back("collect " + std::to_string(collect)); }
    void takeCollectedPlugins(Table<Plugin*>&) override { log.push_back("take"); }
    void setExistingPlugins(const ExistingPluginTable& plugins) override {
        log.push_back("existing " + std::to_string(plugins.count()));
    }
    ErrorCode translateStageWithHydra(const UsdStageRefPtr& stage, ScenePluginFilter*, UsdTimeCode time,
                                      ProgressCallback*) override {
        log.push_back("translate " + std::string(stage ? "stage" : "none") + " at " +
                      std::to_string(static_cast<int>(time.GetValue())));
        // An empty error code means success.
        return {};
    }
    bool updateTime(double time, double) override {
        log.push_back("update " + std::to_string(static_cast<int>(time)));
        // Reports true only when the time differs from the last one, and stores it in the same
        // expression. Starting from 0, a call with 5 gives true and a second call with 5 gives
        // false.
        return time != lastTime && (lastTime = time, true);
    }
    std::vector<std::string>& log;
    double lastTime = 0.0;
};

// Offers a table of plugins to the scene as an attachable interface. It has no owner and returns
// its table by reference, so it has to stay alive while it is attached.
struct UsdSceneExistingPlugins final : ExistingPluginsInterface {
    PluginBase* getOwner() const override { return nullptr; }
    const ExistingPluginTable& getExistingPlugins() const override { return plugins; }
    ExistingPluginTable plugins;
};

class UsdSceneTest : public StubPluginsTest {
protected:
    HydraTranslationMaker recordingHydra() {
        // The maker captures the fixture, so a scene that uses it must not outlive the test. Its
        // own arguments, the scene and the ownership object, are not needed for recording.
        return [this](KeloUsdScene&, ParameterOwnership&) {
            return std::make_unique<RecordingHydraTranslation>(hydraCalls);
        };
    }
    static KeloSceneUsdInterface3& usdOf(KeloUsdScene& scene) {
        return *static_cast<KeloSceneUsdInterface3*>(scene.getInterface(KeloSceneUsdInterface3::kInterfaceId));
    }
    // Counts plugins by exact type name through the scene's enumeration. Other scenes on the same
    // manager can contribute to the number, so tests with several scenes subtract earlier counts.
    static int typeCount(KeloScene& scene, const char* type = "GeomStaticMesh") {
        struct Count final : EnumPluginsCallback {
            explicit Count(const char* counted) : type(counted) {}
            // Kept as a std::string so that the comparison below is between texts and not between
            // pointers.
            const std::string type;
            int found = 0;
            int visit(Plugin* plugin) override {
                found += type == getPluginTypeName(plugin);
                // The enumeration goes on after a one, which counts above one depend on.
                return 1;
            }
        } count(type);
        scene.enumPlugins(&count);
        return count.found;
    }
    // Runs `check` in a child process whose environment `prepare` sets first,
    // so that the process-wide choices are read anew; the child's exit code
    // is 0 when every check held, its output says which did not. The child
    // starts afresh rather than as a fork, which would inherit the choices
    // an earlier test of this process read.
    static void inChildProcess(const std::function<void()>& prepare, const std::function<bool()>& check) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                prepare();
                ::_exit(check() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Writes the label of a failed check to stderr, since the child's exit code tells only that
    // something failed. Callers chain these with &&, so the first failure ends the chain and is
    // the one named.
    static bool holds(bool condition, const char* what) {
        if (!condition) std::cerr << "failed: " << what << "\n";
        return condition;
    }

    std::vector<std::string> hydraCalls;
    // The process id in the name keeps processes that run at the same time from using one dump
    // file.
    std::string dumpFile = (std::filesystem::temp_directory_path() /
                            ("usd_scene_dump_" + std::to_string(::getpid()) + ".klscene"))
                               .string();
};

TEST_F(UsdSceneTest, SceneFileNamesGoToTheSceneReaderAndOthersOpenAsLayers) {
    KeloUsdScene scene(manager.get(), nullptr, 0);
    // The base reader names its own fault; the USD path would say -1.
    const ErrorCode asScene = scene.readFileEx("missing/model.klscene.usda", nullptr, nullptr, 0, &progress);
    ASSERT_TRUE(asScene);
    EXPECT_NE(asScene.getErrorCode(0), -1);
    EXPECT_FALSE(scene.usdMode());

    const ErrorCode asUsd = scene.readFileEx("missing/model.usda", nullptr, nullptr, 0, &progress);
    ASSERT_TRUE(asUsd);
    EXPECT_EQ(asUsd.getErrorCode(0), -1);
    EXPECT_NE(std::string(asUsd.toString().ptr()).find("Failed to create USD layer \"missing/model.usda\""),
              std::string::npos)
        << asUsd.toString().ptr();
    // The mode is switched on although the layer could not be opened; it tells which path was
    // taken, not whether it succeeded.
    EXPECT_TRUE(scene.usdMode());
    EXPECT_EQ(progress.textsAt(kMessageSummary),
              std::vector<std::string>{"Reading USD scene file \"missing/model.usda\"\n"});
}

TEST_F(UsdSceneTest, TheTranslatorIsChosenOncePerProcess) {
    struct TranslatorChoiceCase {
        const char* value;  // null: unset
        int hydra;
    };
    // Forms of zero, including "0x0" and "08", choose the direct walk. Text that is no number
    // counts like an unset variable and chooses Hydra.
    for (const TranslatorChoiceCase& c : {TranslatorChoiceCase{"0", 0}, TranslatorChoiceCase{"0x0", 0},
                                          TranslatorChoiceCase{"08", 0}, TranslatorChoiceCase{"1", 1},
                                          TranslatorChoiceCase{"abc", 1}, TranslatorChoiceCase{nullptr, 1}}) {
        SCOPED_TRACE(c.value ? c.value : "<unset>");
        inChildProcess(
            [&] {
                if (c.value) ::setenv("KELO_USD_HYDRA_TRANSLATOR", c.value, 1);
                else ::unsetenv("KELO_USD_HYDRA_TRANSLATOR");
            },
            [&] {
                const bool first = hydraTranslatorChosen();
                ::setenv("KELO_USD_HYDRA_TRANSLATOR", c.hydra ? "0" : "1", 1);
                return holds(first == (c.hydra != 0), "choice") && holds(hydraTranslatorChosen() == first, "kept");
            });
    }
}

TEST_F(UsdSceneTest, TheDirectWalkTranslatesTheAttachedStageAndDumpsItsPlugins) {
    inChildProcess(
        [&] {
            ::setenv("KELO_USD_HYDRA_TRANSLATOR", "0", 1);
            ::setenv("KELO_USD_KLSCENE_DUMP_PATH", dumpFile.c_str(), 1);
        },
        [&] {
            // The recording maker is passed although the direct walk should not need it; any use
            // of Hydra would then leave an entry in the log.
            KeloUsdScene scene(manager.get(), nullptr, 0, recordingHydra());
            usdOf(scene).setStage(stageFromUsda(kUsdSceneQuadUsda));
            // No such file exists. The read succeeds because the attached stage is used in place
            // of the file name.
            const bool read = !scene.readFileEx("not/read.usda", nullptr, nullptr, 0, &progress);
            const bool dumped = std::filesystem::exists(dumpFile);
            // Removing the dump here lets the check after updateTime see whether a second one was
            // written.
            std::filesystem::remove(dumpFile);
            KeloScene readBack(manager.get(), nullptr, 0);
            // The direct walk translates for one time only and reports that nothing moved.
            const bool moved = usdOf(scene).updateTime(2.0, 2.0);
            return holds(read, "read") && holds(typeCount(scene) == 1, "one mesh") && holds(dumped, "dumped") &&
                   holds(!moved, "no time update") && holds(!std::filesystem::exists(dumpFile), "no second dump") &&
                   holds(hydraCalls.empty(), "Hydra untouched");
        });
}

TEST_F(UsdSceneTest, TheDirectWalkStartsAtTheRootPathAndAsksTheFilter) {
    inChildProcess([] { ::setenv("KELO_USD_HYDRA_TRANSLATOR", "0", 1); },
                   [&] {
                       KeloUsdScene whole(manager.get(), nullptr, 0);
                       usdOf(whole).setStage(stageFromUsda(kUsdSceneTwoGroupsUsda));
                       whole.readFileEx("not/read.usda", nullptr, nullptr, 0, nullptr);
                       // The scenes share one manager, which a USD scene
                       // enumerates: each counts what it added.
                       const int wholeMeshes = typeCount(whole);
                       const int wholeSettings = typeCount(whole, "SettingsOptions");
                       KeloUsdScene rooted(manager.get(), nullptr, 0);
                       usdOf(rooted).setStage(stageFromUsda(kUsdSceneTwoGroupsUsda));
                       // The root path has to be set before the read, because the walk starts from
                       // it.
                       usdOf(rooted).setRootPath("/B");
                       rooted.readFileEx("not/read.usda", nullptr, nullptr, 0, nullptr);
                       // The manager now holds three meshes, and taking off the first scene's two
                       // leaves the one under /B.
                       const int rootedMeshes = typeCount(rooted) - wholeMeshes;
                       KeloUsdScene filtered(manager.get(), nullptr, 0);
                       usdOf(filtered).setStage(stageFromUsda(kUsdSceneTwoGroupsUsda));
                       RefusingFilter refusal("SettingsOptions");
                       filtered.readFileEx("not/read.usda", &refusal, nullptr, 0, nullptr);
                       // The total is five by now: 5 - 2 - 1 = 2, so refusing the settings type
                       // did not cost any mesh.
                       const int filteredMeshes = typeCount(filtered) - wholeMeshes - rootedMeshes;
                       return holds(wholeMeshes == 2, "both meshes") && holds(wholeSettings == 1, "settings") &&
                              holds(rootedMeshes == 1, "rooted") && holds(filteredMeshes == 2, "meshes unfiltered") &&
                              holds(typeCount(filtered, "SettingsOptions") == wholeSettings, "settings refused");
                   });
}

TEST_F(UsdSceneTest, TheHydraPathGetsTheSettingsAndDumpsOnlyWhenTheTimeMoves) {
    inChildProcess(
        [&] {
            ::setenv("KELO_USD_HYDRA_TRANSLATOR", "1", 1);
            ::setenv("KELO_USD_KLSCENE_DUMP_PATH", dumpFile.c_str(), 1);
        },
        [&] {
            KeloUsdScene scene(manager.get(), nullptr, 0, recordingHydra());
            UsdSceneExistingPlugins existing;
            existing.plugins.insert("|Kept", nullptr);
            // Has to be attached before the read, which passes the table on to the translation;
            // its single entry gives "existing 1" in the log.
            scene.addInterface(&existing, 0);
            KeloSceneUsdInterface3& usd = usdOf(scene);
            usd.setTopLevel(1);
            usd.setResolution(800, 600);
            // A null path is allowed here and must reach the translation as an empty name.
            usd.setCameraPath(nullptr);
            usd.setRenderSettingsPath("/Render/Settings");
            usd.setRendererOption(3);
            usd.setCollectMode(0, 0, 0);
            // This time appears in the log as "at 4", the time the stage is translated for.
            usd.setTime(4.0);
            usd.setStage(stageFromUsda(kUsdSceneQuadUsda));
            const bool read = !scene.readFileEx("not/read.usda", nullptr, nullptr, 0, nullptr);
            const bool dumpedAfterRead = std::filesystem::exists(dumpFile);
            // The dump is removed after every step, so that each check sees a file written by its
            // own step alone.
            std::filesystem::remove(dumpFile);
            const bool moved = usd.updateTime(5.0, 5.0);
            const bool dumpedAfterMove = std::filesystem::exists(dumpFile);
            std::filesystem::remove(dumpFile);
            // The same time again: the translation is still asked, hence the second "update 5",
            // but it answers false and no dump may follow.
            const bool stayed = usd.updateTime(5.0, 5.0);
            const bool dumpedAfterStay = std::filesystem::exists(dumpFile);
            // The table's object is declared after the scene and destroyed before it, so it is
            // detached while both still exist.
            scene.removeInterface(&existing);
            // The order counts: settings and existing plugins must arrive before the translation
            // starts. With a collect mode of 0 no "take" may appear.
            const std::vector<std::string> expected{"topLevel 1", "resolution 800x600", "camera ''",
                                                    "settings '/Render/Settings'", "option 3", "collect 0",
                                                    "existing 1", "translate stage at 4", "update 5", "update 5"};
            for (const std::string& call : hydraCalls) std::cerr << call << "\n";
            return holds(read, "read") && holds(hydraCalls == expected, "calls") &&
                   holds(dumpedAfterRead, "dump after read") && holds(moved && dumpedAfterMove, "dump after move") &&
                   holds(!stayed && !dumpedAfterStay, "no dump when the time stays");
        });
}

TEST_F(UsdSceneTest, TheHydraPathWithoutTranslationFails) {
    inChildProcess([] { ::setenv("KELO_USD_HYDRA_TRANSLATOR", "1", 1); },
                   [&] {
                       // No maker is given, so the Hydra path has nothing to translate with and
                       // must return an error without leaving a mesh behind.
                       KeloUsdScene scene(manager.get(), nullptr, 0);
                       usdOf(scene).setStage(stageFromUsda(kUsdSceneQuadUsda));
                       const ErrorCode error = scene.readFileEx("not/read.usda", nullptr, nullptr, 0, nullptr);
                       return holds(static_cast<bool>(error), "an error") && holds(typeCount(scene) == 0, "no mesh");
                   });
}

TEST_F(UsdSceneTest, TheDefaultHydraPathMakesTheStagesMeshesThroughTheRenderersDelegate) {
    inChildProcess([] { ::unsetenv("KELO_USD_HYDRA_TRANSLATOR"); },
                   [&] {
                       // Uses the real translator in place of the recording one, so the plugins
                       // come from an actual Hydra run.
                       KeloUsdScene scene(manager.get(), nullptr, 0, makeKeloUsdHydraTranslator);
                       KeloSceneUsdInterface3& usd = usdOf(scene);
                       usd.setTopLevel(1);
                       usd.setStage(stageFromUsda(kUsdSceneTwoGroupsUsda));
                       const ErrorCode error = scene.readFileEx("not/read.usda", nullptr, nullptr, 0, &progress);
                       const int meshes = typeCount(scene);
                       const int nodes = typeCount(scene, "Node");
                       const bool moved = usd.updateTime(2.0, 2.0);
                       const bool stayed = usd.updateTime(2.0, 2.0);
                       // The stage is released before the last mesh count in the return statement,
                       // so that count also shows that the mesh remains without it.
                       usd.setStage(nullptr);
                       // The two equal quads share their geometry under a node each.
                       return holds(!error, "translated") && holds(meshes == 1 && nodes == 2, "one mesh, two nodes") &&
                              holds(typeCount(scene) == 1, "no mesh made again by the time moves") &&
                              holds(moved && !stayed, "time moves");
                   });
}

TEST_F(UsdSceneTest, UpAxisAndUnitsComeFromTheCurrentStage) {
    KeloUsdScene scene(manager.get(), nullptr, 0);
    auto& info = *static_cast<KeloSceneInfoUsdInterface*>(scene.getInterface(KeloSceneInfoUsdInterface::kInterfaceId));
    EXPECT_STREQ(info.getInterfaceName(), "EXT_KELOSCENE_SCENEINFO_USD");
    // Before a stage is attached there is no up direction, and the answer is a zero vector.
    const Vector none = info.getUpAxis();
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    struct UpAxisCase {
        const char* metadata;
        Vector expected;
        float metersPerUnit;
    };
    // Missing metadata falls back to USD's defaults: 0.01 metres per unit in the second case and Y
    // as the up axis in the third.
    for (const UpAxisCase& c : {UpAxisCase{"upAxis = \"Y\"\n metersPerUnit = 2", {0, 1, 0}, 2.0f},
                                UpAxisCase{"upAxis = \"Z\"", {0, 0, 1}, 0.01f},
                                UpAxisCase{"metersPerUnit = 1", {0, 1, 0}, 1.0f}}) {
        const std::string usda = std::string("#usda 1.0\n(\n ") + c.metadata + "\n)\n";
        // One scene serves all cases, so the answers have to follow the stage just attached and
        // not values kept from the one before.
        usdOf(scene).setStage(stageFromUsda(usda.c_str()));
        const Vector up = info.getUpAxis();
        EXPECT_EQ(up.x, c.expected.x) << c.metadata;
        EXPECT_EQ(up.y, c.expected.y) << c.metadata;
        EXPECT_EQ(up.z, c.expected.z) << c.metadata;
        EXPECT_FLOAT_EQ(info.getMetersPerUnit(), c.metersPerUnit) << c.metadata;
    }
}

TEST_F(UsdSceneTest, AnswersItsUsdInterfacesByEveryIdentifier) {
    KeloUsdScene scene(manager.get(), nullptr, 0);
    PluginInterface* const usd = scene.getInterface(KeloSceneUsdInterface3::kInterfaceId);
    ASSERT_NE(usd, nullptr);
    // The older identifiers lead to the same object as the newest one, so callers built against an
    // earlier interface still find it.
    EXPECT_EQ(scene.getInterface(KeloSceneUsdInterface2::kInterfaceId), usd);
    EXPECT_EQ(scene.getInterface(KeloSceneUsdInterface::kInterfaceId), usd);
    EXPECT_EQ(usd->getOwner(), &scene);
    // This interface is answered only after a caller has attached one, as the Hydra path test
    // does.
    EXPECT_EQ(scene.getInterface(ExistingPluginsInterface::kInterfaceId), nullptr);
    auto& second = *static_cast<KeloSceneUsdInterface2*>(usd);
    second.setRootPath("/World");
    // The root path can be read back at once, without a stage or a read.
    EXPECT_STREQ(second.getRootPath().ptr(), "/World");
}

}  // namespace
