#include "hdKelo/converters.h"

#include "pxr/base/tf/pathUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

PXR_NAMESPACE_USING_DIRECTIVE
namespace fs = std::filesystem;

namespace {

// A scratch folder with one existing file, made the working folder so that
// relative paths resolve against it.
class HdKeloAssetPaths : public testing::Test {
protected:
    void SetUp() override {
        _previous = fs::current_path();
        _root = fs::temp_directory_path() / ("hd_kelo_assets_" + std::to_string(::getpid()));
        fs::create_directories(_root / "tex");
        std::ofstream(_root / "tex" / "wood.png") << "png";
        // The resolver answers for existing regular files, so a file stands in
        // where a tile path's directory must resolve.
        std::ofstream(_root / "tiles") << "folder stand-in";
        fs::current_path(_root);
    }
    void TearDown() override {
        fs::current_path(_previous);
        fs::remove_all(_root);
    }
    std::string root() const { return fs::canonical(_root).string(); }

private:
    fs::path _previous;
    fs::path _root;
};

TEST_F(HdKeloAssetPaths, ResolvesPlainPathsAndKeepsWhatDoesNotResolve) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    } const cases[] = {
        {"empty", "", ""},
        {"existing relative file", "tex/wood.png", root() + "/tex/wood.png"},
        {"missing relative file", "tex/missing.png", "tex/missing.png"},
        {"tag first", "<UDIM>/a.png", "<UDIM>/a.png"},
        {"tag without a folder", "wood_<UDIM>.png", "wood_<UDIM>.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveAssetText(c.input), c.expected);
    }
}

TEST_F(HdKeloAssetPaths, TilePathResolvesItsFolderWithForwardSlashesAndKeepsTheTag) {
    EXPECT_EQ(resolveAssetText("tiles\\sub\\..\\wood_<UDIM>.png"), root() + "/tiles/wood_<UDIM>.png")
        << "the folder part tiles/sub/.. is normalised before it resolves";
    EXPECT_EQ(resolveAssetText(".\\tiles\\wood_<UDIM>.<UVTILE>.png"), root() + "/tiles/wood_<UDIM>.<UVTILE>.png");
}

TEST_F(HdKeloAssetPaths, UnresolvedTileFolderJoinsAsEmptyFolder) {
    EXPECT_EQ(resolveAssetText("C:\\nowhere\\wood_<UDIM>.png"), "wood_<UDIM>.png");
}

TEST_F(HdKeloAssetPaths, AssetPathPrefersItsResolvedPathOverTheResolver) {
    // The authored path exists and would resolve; a resolved path that names
    // another file shows the resolver was not asked.
    EXPECT_EQ(assetPathToText(SdfAssetPath("tex/wood.png", "/elsewhere/./x/../wood.png")), "/elsewhere/wood.png");
    EXPECT_EQ(assetPathToText(SdfAssetPath("tex/wood.png")), root() + "/tex/wood.png");
    EXPECT_EQ(assetPathToText(SdfAssetPath("tex/../missing.png")), "missing.png");
    EXPECT_EQ(assetPathToText(SdfAssetPath()), "");
}

}  // namespace
