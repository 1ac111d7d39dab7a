/*
 * Checks which file names count as patterns and how an asset-valued attribute becomes a path. The
 * second test writes a root layer and a sublayer to a scratch folder, opens them as one stage and
 * reads attributes back by name, so the files must be written before the open.
 */
#include "usdprovider/direct/asset_path_reads.h"

#include <usdsupport/usda.h>

#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_assets.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

TEST(AssetPathReads, TagsNameManyFiles) {
    struct Case {
        const char* path;
        bool tagged;
    };
    // The near misses matter as much as the hits: a dollar sign before a plain digit, a lone angle
    // bracket, a lower-case `$u` and empty brackets must leave a name untagged.
    for (const Case& c : {Case{"a.<UDIM>.png", true}, Case{"a.<uvtile>.png", true}, Case{"a.$U_$V.png", true},
                          Case{"a.$1V.png", true}, Case{"a.<frameNum>.exr", true}, Case{"a.<frame04>.exr", true},
                          Case{"plain.png", false}, Case{"cost$5.png", false}, Case{"a<b.png", false},
                          Case{"a.$u.png", false}, Case{"a.<>.png", false}})
        EXPECT_EQ(KeloUsd::hasFileNameTag(c.path), c.tagged) << c.path;
}

TEST(AssetPathReads, FilesResolveAndPatternsAnchorToTheirLayer) {
    KeloUsdSupport::registerUsdaFormat();
    const ScratchAssets assets;
    const std::filesystem::path folder = assets.folder;
    std::filesystem::create_directories(folder / "maps");
    std::filesystem::create_directories(folder / "sub");
    // An empty file is enough: the read gives a path, not contents.
    std::ofstream{folder / "maps" / "a.png"};
    std::ofstream{folder / "root.usda"} << R"(#usda 1.0
(
    subLayers = [@./sub/layer.usda@]
)
def Scope "P" {
    asset real = @./maps/a.png@
    asset missing = @./maps/none.png@
    asset tiles = @./maps/a.<UDIM>.png@
    string text = "./maps/a.png"
}
)";
    std::ofstream{folder / "sub" / "layer.usda"} << R"(#usda 1.0
over "P" { asset fromSub = @./t.<UDIM>.png@ }
)";
    const UsdStageRefPtr stage = UsdStage::Open((folder / "root.usda").string());
    ASSERT_TRUE(stage);
    const UsdPrim prim = stage->GetPrimAtPath(SdfPath("/P"));
    const auto read = [&prim](const char* name) {
        return KeloUsd::readAssetPath(prim.GetAttribute(TfToken(name)), UsdTimeCode::Default());
    };
    // Normalising both sides drops parts such as `./`, so only the location is compared.
    const auto same = [](const std::string& a, const std::filesystem::path& b) {
        return std::filesystem::path(a).lexically_normal() == b.lexically_normal();
    };
    EXPECT_TRUE(same(read("real"), folder / "maps" / "a.png")) << read("real");
    EXPECT_EQ(read("missing"), "");
    // No file has this literal name, yet the pattern comes back, while the missing plain file
    // reads as empty.
    EXPECT_TRUE(same(read("tiles"), folder / "maps" / "a.<UDIM>.png")) << read("tiles");
    // Anchored to the sublayer that wrote it, not to the root layer.
    EXPECT_TRUE(same(read("fromSub"), folder / "sub" / "t.<UDIM>.png")) << read("fromSub");
    // Text that looks like a path is not an asset value.
    EXPECT_EQ(read("text"), "");
    EXPECT_EQ(read("nothing"), "");
}

}  // namespace
