/*
 * Compares the token lists offered to Hydra and to shader discovery with their exact contents and
 * order. Two further objects are state of the whole process that is set up once: the rprim type
 * list, extended by the first set-up, and the volume field map, filled by the first callback.
 * Their tests let four threads compete and then make a late call that must have no effect.
 */
#include "usdprovider/hydra_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fresh_process.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

std::vector<std::string> texts(const TfTokenVector& tokens) { return TfToStringVector(tokens); }

TEST(HydraLists, PrimTypeLists) {
    EXPECT_EQ(texts(HdKeloSupportedSprimTypes()),
              (std::vector<std::string>{"camera", "material", "diskLight", "distantLight", "domeLight",
                                        "rectLight", "sphereLight", "extComputation", "lightFilter",
                                        "cylinderLight", "KeloLightRectangle", "KeloLightSpot",
                                        "KeloLightAmbient", "KeloLightOmni", "KeloLightDome", "KeloLightIES",
                                        "KeloLightMesh", "KeloMayaLightDirect", "KeloSunLight"}));
    EXPECT_EQ(texts(HdKeloSupportedBprimTypes()),
              (std::vector<std::string>{"renderBuffer", "renderSettings", "openvdbAsset", "bprimHoudiniFieldAsset"}));
}

TEST(HydraLists, ContextsTagsAndUris) {
    EXPECT_EQ(texts(HdKeloMaterialRenderContexts()), (std::vector<std::string>{"kelo", "mtlx", "mdl"}));
    EXPECT_EQ(texts(NdrKeloDiscoveryTypes()), (std::vector<std::string>{"kelo", "mdl"}));
    EXPECT_EQ(NdrKeloBuiltinUri(), TfToken("<built-in>"));
    // This list holds plain strings while the getter above returns a token, so the same text has
    // to be kept in both.
    EXPECT_EQ(NdrKeloSearchUris(), (std::vector<std::string>{"<built-in>"}));
    EXPECT_EQ(texts(HdKeloSyncRenderTags()), (std::vector<std::string>{"geometry", "render"}));
    EXPECT_EQ(texts(KeloSurfaceRenderContexts()), (std::vector<std::string>{"kelo", "mtlx", ""}));
    EXPECT_EQ(HdKeloDomeTextureFormatToken(), TfToken("textureFormat"));
    EXPECT_TRUE(HdKeloNoBuiltinPrimvars().empty());
    EXPECT_TRUE(HdKeloSkippedPointParams().contains("render_type"));
    EXPECT_EQ(HdKeloSkippedPointParams().size(), 1u);
    // The getters hand out one object, not fresh copies.
    EXPECT_EQ(&HdKeloSyncRenderTags(), &HdKeloSyncRenderTags());
}

// The built-in rprim types, then the first set-up's extension, once: four
// threads set up at once with one list, a later set-up changes nothing.
bool extendedOnceByTheFirstSetUp() {
    const std::vector<std::string> builtIn{"mesh",         "basisCurves",        "points",
                                           "volume",       "KeloUsd",            "KeloGeomStaticMesh",
                                           "KeloGeomMeshFile", "KeloGeomMayaHair", "KeloGeomHair"};
    // Checked before a set-up is made: it shows that the list starts with only the nine built-in
    // types.
    if (texts(HdKeloSupportedRprimTypes()) != builtIn) return false;

    // PluginA is in the list twice on purpose: the extension is appended as given, without
    // dropping duplicates.
    const TfTokenVector registered{TfToken("PluginA"), TfToken("PluginB"), TfToken("PluginA")};
    std::vector<std::thread> setUps;
    for (int i = 0; i < 4; ++i) setUps.emplace_back([&] { extendHdKeloSupportedRprimTypes(registered); });
    // All four must have finished before the late call, so that it cannot be the first. The join
    // also keeps the captured list alive for as long as the threads use it.
    for (std::thread& setUp : setUps) setUp.join();
    extendHdKeloSupportedRprimTypes({TfToken("PluginLate")});

    std::vector<std::string> expected = builtIn;
    // Nine built-in types and one copy of the three registered ones make twelve. Had each thread
    // extended the list, there would be 21 even before the late call.
    expected.insert(expected.end(), {"PluginA", "PluginB", "PluginA"});
    return texts(HdKeloSupportedRprimTypes()) == expected;
}

// The extension happens once per process, and other tests of the executable
// may have set up before this one: it runs in a fresh process.
TEST(HydraListsConcurrency, RprimTypesExtendedOnceByTheFirstSetUp) {
    EXPECT_IN_FRESH_PROCESS(extendedOnceByTheFirstSetUp());
}

TEST(HydraListsConcurrency, VolumeFieldMapFilledOnce) {
    int fills = 0;
    const auto fill = [&](HdKeloVolumeFieldMapType& map) {
        // A plain int is enough only because the callback runs once; two runs at the same time
        // would race on it and on the map.
        ++fills;
        map[TfToken("density")] = VtValue(1);
        map[TfToken("color")] = VtValue(2);
    };
    std::vector<std::thread> requests;
    for (int i = 0; i < 4; ++i) requests.emplace_back([&] { HdKeloVolumeFieldMap(fill); });
    for (std::thread& request : requests) request.join();
    // This callback would empty the map, so the two entries found below show that it was not
    // called.
    const HdKeloVolumeFieldMapType& map = HdKeloVolumeFieldMap([](HdKeloVolumeFieldMapType& m) { m.clear(); });
    EXPECT_EQ(fills, 1);
    ASSERT_EQ(map.size(), 2u);
    // "density" was inserted first, so finding "color" in front shows that the map sorts by text
    // and not by insertion.
    EXPECT_EQ(map.begin()->first, TfToken("color"));  // token text order
}

}  // namespace
