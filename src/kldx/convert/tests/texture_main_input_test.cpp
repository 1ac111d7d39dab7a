// The fixed table of texture types' main inputs, looked up by type name.
#include "kldx/shading/texture_main_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kldx::TextureMainInput;

struct MainInputLookup {
  const char* type;
  const char* main;
  const char* second;
  // Is -1 in the rows without a list index, the empty row included, because 0 is a real index.
  int32_t listIndex;
  const char* fallback;
};

std::string mainInputText(const char* text) { return text ? text : "(null)"; }

TEST(TextureMainInputTable, RowsGiveTheirInputsAndOtherNamesTheEmptyRow) {
  // Each test fills the table itself, so it can run alone or in any order; filling it twice is
  // harmless, as the next test checks.
  kldx::initTextureMainInputTable();
  const MainInputLookup cases[] = {
      {"TexLayered", "textures", nullptr, 0, nullptr},
      {"TexNoise", "color1", "color2", -1, nullptr},
      {"TexForestColor", "maps_list", nullptr, 0, "default_color"},
      // The second colour comes first here.
      {"TexXSIFlagstone", "color2", "color1", -1, nullptr},
      {"TexRemap", "color_colors", nullptr, 0, nullptr},
      {"TexDirt", "white_color", nullptr, -1, nullptr},
      {"FloatToTex", "input", nullptr, -1, nullptr},
      {"texRenderHair", "a_color_tex", "b_color_tex", -1, nullptr},
      // Listed without an input, and not listed at all: both empty.
      {"TexBitmap", nullptr, nullptr, -1, nullptr},
      {"TexUVWGenToTexture", nullptr, nullptr, -1, nullptr},
      {"TexNoSuchType", nullptr, nullptr, -1, nullptr},
      // Names compare with their case.
      {"TexRenderHair", nullptr, nullptr, -1, nullptr},
      {"texlayered", nullptr, nullptr, -1, nullptr},
      {"", nullptr, nullptr, -1, nullptr},
  };
  for (const MainInputLookup& lookup : cases) {
    SCOPED_TRACE(lookup.type);
    const TextureMainInput row = kldx::findTextureMainInput(lookup.type);
    EXPECT_EQ(mainInputText(row.mainInput), mainInputText(lookup.main));
    EXPECT_EQ(mainInputText(row.secondInput), mainInputText(lookup.second));
    EXPECT_EQ(row.listIndex, lookup.listIndex);
    EXPECT_EQ(mainInputText(row.fallbackInput), mainInputText(lookup.fallback));
  }
  // A null name is answered with the empty row too.
  EXPECT_EQ(kldx::findTextureMainInput(nullptr).mainInput, nullptr);
}

TEST(TextureMainInputTable, FillingAgainAndAddingAListedTypeChangeNothing) {
  kldx::initTextureMainInputTable();
  // The row that is already there wins: "TexNoise" keeps "color1" and -1 and does not take
  // "elsewhere" and 3.
  kldx::addTextureMainInput("TexNoise", {"elsewhere", nullptr, 3, nullptr});
  kldx::initTextureMainInputTable();
  const TextureMainInput noise = kldx::findTextureMainInput("TexNoise");
  EXPECT_EQ(mainInputText(noise.mainInput), "color1");
  EXPECT_EQ(mainInputText(noise.secondInput), "color2");
  EXPECT_EQ(noise.listIndex, -1);

  // A new type is found by its full name once added.
  kldx::addTextureMainInput("TexMainInputProbe", {"probe_input", nullptr, 2, "probe_fallback"});
  const TextureMainInput probe = kldx::findTextureMainInput("TexMainInputProbe");
  EXPECT_EQ(mainInputText(probe.mainInput), "probe_input");
  EXPECT_EQ(probe.listIndex, 2);
  EXPECT_EQ(mainInputText(probe.fallbackInput), "probe_fallback");
  // A longer name that merely begins with a listed one does not match.
  EXPECT_EQ(kldx::findTextureMainInput("TexMainInputProbeX").mainInput, nullptr);
}

}  // namespace
