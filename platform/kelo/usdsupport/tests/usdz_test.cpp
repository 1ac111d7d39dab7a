// Packages (".usdz"): the first file is the root layer, relative paths
// written inside name files of the package, and damaged packages fail with
// their name and the reason.
#include "test_paths.h"
#include "usd_test_folder.h"
#include "usdsupport/usda.h"

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"
#include "usd/diagnostics.h"
#include "usd/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

using UsdzPackage = UsdTestFolder;

// The arguments are pasted in unescaped, so `subLayer` must not contain "@" and `prim` must be a
// legal prim name. With "b.usda" and "A" the layer sublayers @b.usda@ and defines /A, which shows
// in the stage that this layer was composed.
std::string UsdzLayerText(const std::string& subLayer, const std::string& prim) {
    return "#usda 1.0\n(\n    subLayers = [@" + subLayer + "@]\n)\ndef Xform \"" + prim + "\" {}\n";
}

TEST_F(UsdzPackage, TheFirstFileIsTheRootLayer) {
    const auto stage = UsdStage::Open(std::string(USD_DATA) + "/usdz/single_usdc.usdz");
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Root_USDC")));
}

// The root sublayers "layers/a.usda", which sublayers "b.usda": both inside
// the package, though files of those names lie beside it on disk.
TEST_F(UsdzPackage, RelativePathsNameFilesOfThePackage) {
    // Decoys on disk: both define /FromDisk directly or through their sublayer, so a path resolved
    // against the folder instead of the package would bring that prim onto the stage.
    Write("layers/a.usda", UsdzLayerText("b.usda", "FromDisk"));
    Write("layers/b.usda", "#usda 1.0\ndef Xform \"FromDisk\" {}\n");
    const std::string package =
        Write("asset.usdz", pellorn::usd::MakeStoredPackage({{"root.usda", UsdzLayerText("layers/a.usda", "Root")},
                                                             {"layers/a.usda", UsdzLayerText("b.usda", "A")},
                                                             {"layers/b.usda", "#usda 1.0\ndef Xform \"B\" {}\n"}}));
    pellorn::usd::DiagnosticCapture capture;
    const auto stage = UsdStage::Open(package);
    ASSERT_TRUE(stage);
    for (const char* prim : {"/Root", "/A", "/B"}) EXPECT_TRUE(stage->GetPrimAtPath(SdfPath(prim))) << prim;
    EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/FromDisk")));
    // Root, a and b; false leaves the session layer out of the count.
    EXPECT_EQ(stage->GetLayerStack(false).size(), 3u);
    // A packaged layer is identified as package[path inside]. Find returns just layers already
    // open, so `stage` must still be alive here. The path also shows that "b.usda" was taken
    // relative to layers/a.usda, not to the package's top.
    EXPECT_TRUE(SdfLayer::Find(package + "[layers/b.usda]"));
}

// A path climbing out of the package, or an absolute one, names nothing,
// even where a file of that name lies beside the package: it is refused by
// name.
TEST_F(UsdzPackage, NothingOutsideThePackageIsReachedFromInside) {
    const std::string outside = Write("outside.usda", "#usda 1.0\ndef Xform \"Outside\" {}\n");
    const std::pair<std::string, std::string> escapes[] = {
        {"../outside.usda", "the package holds no file '../outside.usda'"},
        {outside, "'" + outside + "' is an absolute path, which names no file of a package"}};
    int count = 0;
    for (const auto& [escaping, reason] : escapes) {
        // The counter gives each case its own file, asset0.usdz then asset1.usdz, so no layer of
        // one case can answer for the other.
        const std::string package = Write("asset" + std::to_string(count++) + ".usdz",
                                          pellorn::usd::MakeStoredPackage({{"root.usda", UsdzLayerText(escaping, "Root")}}));
        pellorn::usd::DiagnosticCapture capture;
        const auto stage = UsdStage::Open(package);
        // A sublayer that cannot be resolved does not stop the stage from opening: /Root still
        // composes and the refusal arrives as a diagnostic.
        ASSERT_TRUE(stage) << escaping;
        EXPECT_TRUE(stage->GetPrimAtPath(SdfPath("/Root"))) << escaping;
        EXPECT_FALSE(stage->GetPrimAtPath(SdfPath("/Outside"))) << escaping;
        EXPECT_TRUE(capture.Contains(reason)) << escaping;
    }
}

// `damage` edits the bytes of a valid package in place. `reason` is the text expected right after
// the package path and ": ". `name` becomes part of the test's name, so it must be unique and
// alphanumeric.
struct UsdzDamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;
};

// The edits rely on the first ZIP local header starting at byte 0: flags at 6, compression method
// at 8, name length at 26 and 27. The cut at 80 must land inside the file's data, so changing the
// packaged name or text can move it into another case.
const UsdzDamageCase kUsdzDamageCases[] = {
    {"Compressed", [](std::string& zip) { zip[8] = 8; }, "file 'root.usda' is compressed"},
    {"Encrypted", [](std::string& zip) { zip[6] = 1; }, "file 'root.usda' is encrypted"},
    {"SizeAfterTheData", [](std::string& zip) { zip[6] = 8; },
     "file 'root.usda' at offset 0 gives its size after its data"},
    {"CutInsideTheFile", [](std::string& zip) { zip.resize(80); }, "the package is damaged: package file data"},
    {"NameLongerThanTheFile", [](std::string& zip) { zip[26] = zip[27] = static_cast<char>(0xFF); },
     "the package is damaged: package file name"},
    {"NoFiles", [](std::string& zip) { zip = std::string(22, '\0'); }, "the package holds no file"},
};

class UsdzDamage : public UsdzPackage, public testing::WithParamInterface<UsdzDamageCase> {};

TEST_P(UsdzDamage, FailsWithThePackagesNameAndTheReason) {
    // Each case starts from a fresh valid package, so its one edit is the sole cause of the
    // failure.
    std::string zip = pellorn::usd::MakeStoredPackage({{"root.usda", "#usda 1.0\ndef Xform \"Root\" {}\n"}});
    GetParam().damage(zip);
    const std::string package = Write("damaged.usdz", zip);
    // The capture must exist before the layer is opened, because the reason is reported during
    // that call.
    pellorn::usd::DiagnosticCapture capture;
    EXPECT_FALSE(SdfLayer::FindOrOpen(package));
    EXPECT_TRUE(capture.Contains(package + ": " + GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Packages, UsdzDamage, testing::ValuesIn(kUsdzDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
