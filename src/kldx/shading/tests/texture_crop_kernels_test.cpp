// Every texture with a uvwgen input answers its nouvw_color where its
// channel generator crops the uvw off the texture's square, and reads the
// uvw everywhere else: the generator spreads the point's u from [0, 1] over
// [-1, 2], so u 0.1 lands at -0.7 (off the square), u 0.5 at 0.5 (on it).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "graph_eval_fixture.h"

namespace {

using kldx::ShadingNode;

constexpr std::array<float, 4> kCropNoUvw{0.875f, 0.125f, 0.75f, 1};

class TextureCropKernels : public kldx_test::GraphEvalFixture {
 protected:
  // The texture of `type` (its `output`) over a generator (a channel
  // generator, else a randomiser) spreading the uvw and cropping in u and v
  // when `crop`, at the point's u.
  Color4 croppedTexture(const char* type, const char* output, bool crop, float u, bool randomizer = false) {
    kldx_test::GraphBuilder own(*manager.createGraph());
    ShadingNode& generator = own.node(randomizer ? "UVWGenRandomizer" : "UVWGenChannel");
    if (randomizer) {
      // Every draw at its minimum: u and v times 3, less 1.
      own.input(generator, "mode").intValue = 1;
      own.input(generator, "variance_uscale_min").floats[0] = 300;
      own.input(generator, "variance_u_min").floats[0] = -1;
      own.input(generator, "variance_v_min").floats[0] = -1;
    } else {
      own.input(generator, "uvw_transform").floats = {3, 0, 0, 0, 3, 0, 0, 0, 1, -1, -1, 0};
      own.input(generator, "tex_transform").floats = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
      own.input(generator, "coverage").floats = {1, 1, 1};
    }
    own.input(generator, "crop_u").intValue = crop ? 1 : 0;
    own.input(generator, "crop_v").intValue = crop ? 1 : 0;
    ShadingNode& texture = own.node(type, true, output);
    own.constant(texture, "nouvw_color", kCropNoUvw);
    own.connect(texture, "uvwgen", generator);
    point.uvw = {u, 0.5f, 0};
    return evaluate(texture);
  }

  // Of each texture of a family: the nouvw_color where cropped off, the
  // texture itself on the square and, uncropped, off it.
  void expectCroppedFamily(std::initializer_list<std::array<const char*, 2>> family, bool randomizer = false) {
    for (const auto& [type, output] : family) {
      SCOPED_TRACE(std::string(type) + " " + output);
      const Color4 off = croppedTexture(type, output, true, 0.1f, randomizer);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(off[i], kCropNoUvw[i]) << i;
      EXPECT_NE(croppedTexture(type, output, true, 0.5f, randomizer), kCropNoUvw);
      EXPECT_NE(croppedTexture(type, output, false, 0.1f, randomizer), kCropNoUvw);
    }
  }
};

TEST_F(TextureCropKernels, NoiseTexturesAnswerTheirNoUvwColourOffTheSquare) {
  expectCroppedFamily({{"TexNoise", ""},
                       {"TexNoiseMax", ""},
                       {"TexGradient", ""},
                       {"TexSimplexNoise", ""},
                       {"TexMarble", ""},
                       {"TexMarbleMax", ""},
                       {"TexStucco", ""},
                       {"TexRock", ""},
                       {"TexSpeckle", ""},
                       {"TexSplat", ""},
                       {"TexSmoke", ""}});
}

TEST_F(TextureCropKernels, ProceduralTexturesAnswerTheirNoUvwColourOffTheSquare) {
  expectCroppedFamily(
      {{"TexChecker", ""}, {"TexRamp", ""}, {"TexGradRamp", ""}, {"TexTiles", ""}, {"SklShaderOceanTex", ""}, {"TexSnow", ""}});
}

TEST_F(TextureCropKernels, PatternTexturesAnswerTheirNoUvwColourOffTheSquare) {
  expectCroppedFamily({{"TexGrid", ""}, {"TexBulge", ""}, {"TexCloth", ""}, {"TexSwirl", ""}, {"TexBerconTile", ""}});
}

TEST_F(TextureCropKernels, CellularTexturesAnswerTheirNoUvwColourOffTheSquare) {
  expectCroppedFamily({{"TexCellular", ""}, {"TexGranite", ""}, {"TexLeather", ""}});
}

// The randomiser crops as the channel generator does.
TEST_F(TextureCropKernels, ARandomizersCropGivesTheNoUvwColourOffTheSquare) {
  expectCroppedFamily({{"TexChecker", ""}, {"TexNoise", ""}}, true);
}

}  // namespace
