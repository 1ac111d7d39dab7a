/*
 * Writes small text layers and textures to a temporary folder, lists the dependencies of one layer
 * and compares the three resulting tables of layers, assets and sequences. The fixture registers
 * the text format before a layer is opened and removes the folder at the end. Paths are brought to
 * a normal form before comparison, so different spellings of one path do not matter.
 */
#include "usdprovider/file_dependencies.h"

#include <usdsupport/usda.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using KUtils::CharString;
using KUtils::Table;

namespace {

// A folder of layer and texture files, removed afterwards.
class DependencyFolder : public ::testing::Test {
protected:
    DependencyFolder() { KeloUsdSupport::registerUsdaFormat(); }
    ~DependencyFolder() override {
        std::error_code ignored;
        // The overload with an error code does not throw, which matters in a destructor; a failed
        // removal is ignored.
        std::filesystem::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& text = {}) const {
        const std::filesystem::path file = std::filesystem::path(folder) / name;
        // An output stream creates a file but not its folders, so "tex/real.png" needs "tex"
        // first. Without text the file stays empty, which is enough for textures here.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    std::string at(const std::string& name) const { return (std::filesystem::path(folder) / name).string(); }
    // The paths in their normal form ("a/./b" as "a/b").
    static std::vector<std::string> textsOf(const Table<CharString>& list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.count(); ++i)
            texts.push_back(std::filesystem::path(list[i].ptr()).lexically_normal().string());
        return texts;
    }

    // The process id keeps test processes that run side by side out of each other's folder.
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("usd_file_dependencies_" + std::to_string(::getpid())))
                                   .string();
    Table<CharString> layers;
    Table<CharString> assets;
    Table<CharString> sequences;
};

TEST_F(DependencyFolder, LayersAreListedDepthFirstOnceEachAndCyclesEnd) {
    write("A.usda", "#usda 1.0\n(\n subLayers = [@S.usda@]\n)\ndef Xform \"Ref\" (references = @B.usda@) {}\n");
    write("B.usda", "#usda 1.0\n(\n subLayers = [@S.usda@]\n defaultPrim = \"Root\"\n)\n"
                    "def Xform \"Root\" (references = @A.usda@) {}\n");
    write("S.usda", "#usda 1.0\n");
    listUsdFileDependencies(at("A.usda").c_str(), layers, assets, sequences);
    // A and B refer to each other, and both have S as a sublayer. S still appears once, and the
    // walk ends. The starting file A is in the list only because B refers back to it.
    EXPECT_EQ(textsOf(layers), (std::vector<std::string>{at("B.usda"), at("A.usda"), at("S.usda")}));
    EXPECT_TRUE(textsOf(assets).empty());
}

TEST_F(DependencyFolder, AssetsAreListedBySampleAndSequencesApart) {
    // Only these textures exist. The layer below also names tex/missing.png and tex/list.png,
    // which are not written and do not turn up in the results.
    for (const char* texture : {"tex/real.png", "tex/early.png", "tex/late.png", "seq/frame.0001.png"}) write(texture);
    write("B.usda", "#usda 1.0\n");
    write("A.usda", R"(#usda 1.0
(
    subLayers = [@B.usda@]
)
def Shader "Tex" {
    asset inputs:file = @tex/real.png@
    asset inputs:tiles = @./tex/wood.<UDIM>.png@
    asset inputs:missing = @tex/missing.png@
    asset inputs:layer = @B.usda@
    asset inputs:animated.timeSamples = { 1: @tex/early.png@, 2: @tex/late.png@ }
    asset[] inputs:list = [@tex/list.png@]
}
def Shader "Sequence" {
    int inputs:frame_sequence = 1
    asset inputs:file = @seq/frame.0001.png@
    asset inputs:again = @tex/real.png@
}
)");
    // Listed earlier, kept: the listing only appends.
    assets.append(CharString("earlier"));
    listUsdFileDependencies(at("A.usda").c_str(), layers, assets, sequences);
    // B is both a sublayer and the value of inputs:layer, yet it is listed once, as a layer.
    EXPECT_EQ(textsOf(layers), std::vector<std::string>{at("B.usda")});
    // In the prim's attribute order; the layer and the unresolved plain path
    // are left out, the tiles anchored to the layer that wrote them.
    EXPECT_EQ(textsOf(assets), (std::vector<std::string>{"earlier", at("tex/early.png"), at("tex/late.png"),
                                                         at("tex/real.png"), at("tex/wood.<UDIM>.png")}));
    // The prim with frame_sequence set to 1 sends its frame here, as the single path that was
    // written.
    EXPECT_EQ(textsOf(sequences), std::vector<std::string>{at("seq/frame.0001.png")});
}

TEST_F(DependencyFolder, AFileThatIsNoLayerListsNothing) {
    listUsdFileDependencies(at("absent.usda").c_str(), layers, assets, sequences);
    listUsdFileDependencies(nullptr, layers, assets, sequences);
    // Counts cannot be negative, so a zero sum means that all three tables stayed empty after both
    // the absent file and the null path.
    EXPECT_EQ(layers.count() + assets.count() + sequences.count(), 0);
}

}  // namespace
