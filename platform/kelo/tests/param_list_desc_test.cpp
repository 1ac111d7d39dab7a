/*
 * Declares parameters and outputs on a description and reads the definitions back by name, alias
 * and index. One shared declaration covers the kinds, and its order fixes the indices that the
 * large test expects, so a new entry in the middle shifts the later rows. Aliases are set after
 * the parameter they belong to, because they attach to a name that is already declared. Smaller
 * lists cover the copying of texts, aliases that are already taken, and names shared by a
 * parameter and an output.
 */
#include <gtest/gtest.h>
#include <kelo/parameter_list.h>

#include <cstring>
#include <string>

namespace {

using namespace KUtils;

// The scale is not the identity and the offset below has three different parts, so a value that
// was dropped or mixed up in storage would not compare equal.
const Matrix kScale2{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
const Transform kMoved{kScale2, {1, 2, 3}};

// One declaration of every kind, in this order.
void declareEveryKind(KeloParameterListDesc& d) {
  // The argument after the default becomes the definition's count; the table in the test expects
  // -1, 3 or 0 back, exactly as passed here.
  d.addParamBool("visible", true, -1, "shown", "hide=(::mode=2)");
  d.addParamInt("mode", 3, -1, nullptr, "enum=(0:Max;1:Maya)");
  d.addParamFloat("weight", 0.25f, -1, "weight");
  d.addParamDouble("time", 2.5, -1, "time");
  d.addParamString("file", "a.klscene", -1, "file", "fileAsset=(klscene), fileAssetOp=(load)");
  // A null default and an empty one are different: this one reads back as a null text yet still
  // counts as having a default, while the next reads back as "".
  d.addParamString("label", nullptr, -1, "no text");
  d.addParamString("empty", "", -1, "empty text");
  d.addParamColor("tint", Color{0.1f, 0.2f, 0.3f}, -1, "tint");
  d.addParamAColor("fill", AColor{{0.4f, 0.5f, 0.6f}, 0.7f}, -1, "fill");
  d.addParamVector("up", Vector{0, 0, 1}, 3, "up");
  d.addParamMatrix("basis", kScale2, -1, "basis");
  d.addParamTransform("tm", 1, kMoved, -1, "placement");
  // The id needs more than 32 bits. Cut to 32 it would become 84354064, which is what the
  // inequality in the test guards against.
  d.addParamPlugin("volume", 137523307536ull, 0, "volumes");
  d.addParamTexture("color", AColor{{1, 0, 0}, 0.5f}, -1, "colour input");
  d.addParamTexture("bare", -1, "no default");
  // A colour without alpha is widened when stored, so {0, 1, 0} reads back with an alpha of 1.
  d.addParamTexture("rgb", Color{0, 1, 0}, -1, "rgb default");
  d.addParamTextureFloat("amount", 0.5f, -1, "amount");
  d.addParamTextureInt("id", 7, -1, "id");
  d.addParamTextureVector("dir", Vector{1, 0, 0}, -1, "dir");
  d.addParamTextureMatrix("mtx", kScale2, -1, "mtx");
  d.addParamTextureTransform("xf", kMoved, -1, "xf");
  d.addParam("frames", kParamList, 0, "per-frame list");
  // This repeats the name of the texture input at index 13 on purpose. The output gets its own
  // definition at index 22 and does not replace the input.
  d.addOutputParamTexture("color", "the colour output");
  d.addOutputParamTextureFloat("out_float", nullptr);
  d.addOutputParamTextureInt("out_int", nullptr);
  d.addOutputParamTextureVector("out_vector", nullptr);
  d.addOutputParamTextureTransform("out_transform", nullptr);
  d.setParamAliases("amount", "strength");
}

TEST(KeloParamDesc, EveryKindReadsBackWhole) {
  KeloParameterListDesc desc;
  declareEveryKind(desc);
  // The parameters take indices 0 to 21 and the outputs 22 to 26. The alias adds no definition of
  // its own.
  ASSERT_EQ(desc.getNumParamDefs(), 27);

  struct Row {
    const char* name;
    int index;
    int type;
    int count;
    int hasDefault;
  };
  const Row rows[] = {
      {"visible", 0, kParamBool, -1, 1},        {"mode", 1, kParamInt, -1, 1},
      {"weight", 2, kParamFloat, -1, 1},        {"time", 3, kParamDouble, -1, 1},
      {"file", 4, kParamString, -1, 1},         {"label", 5, kParamString, -1, 1},
      {"tint", 7, kParamColor, -1, 1},          {"fill", 8, kParamAColor, -1, 1},
      {"up", 9, kParamVector, 3, 1},            {"basis", 10, kParamMatrix, -1, 1},
      {"tm", 11, kParamTransform, -1, 1},       {"volume", 12, kParamPlugin, 0, 0},
      {"color", 13, kParamTexture, -1, 1},      {"bare", 14, kParamTexture, -1, 0},
      {"amount", 16, kParamTextureFloat, -1, 1}, {"id", 17, kParamTextureInt, -1, 1},
      {"dir", 18, kParamTextureVector, -1, 1},  {"mtx", 19, kParamTextureMatrix, -1, 1},
      {"xf", 20, kParamTextureTransform, -1, 1}, {"frames", 21, kParamList, 0, 0},
      {"out_float", 23, 1001, -1, 0},           {"out_int", 24, 1002, -1, 0},
      {"out_vector", 25, 1003, -1, 0},          {"out_transform", 26, 1005, -1, 0},
      {"strength", 16, kParamTextureFloat, -1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(desc.findParamDefIndex(row.name), row.index);
    const KeloParamDef* def = desc.findParamDef(row.name);
    ASSERT_NE(def, nullptr);
    // Both lookups must return the same address, so a name and an index reach one definition and
    // not two equal copies.
    EXPECT_EQ(def, desc.getParamDef(row.index));
    EXPECT_EQ(def->type, row.type);
    EXPECT_EQ(def->count, row.count);
    EXPECT_EQ(def->hasDefault, row.hasDefault);
  }
  // The output of the doubled name keeps its own definition.
  EXPECT_EQ(desc.getParamDef(22)->type, kParamOutputTexture);
  // The name "color" finds the input at 13, so this output is reached by its index.
  EXPECT_STREQ(desc.getParamDef(22)->name, "color");
  EXPECT_TRUE(desc.getParamDef(22)->isOutput());

  // A boolean default is kept in the integer field, true as 1.
  EXPECT_EQ(desc.findParamDef("visible")->defaultValue.intValue, 1);
  EXPECT_STREQ(desc.findParamDef("visible")->meta, "hide=(::mode=2)");
  EXPECT_EQ(desc.findParamDef("mode")->description, nullptr);
  EXPECT_FLOAT_EQ(desc.findParamDef("weight")->defaultValue.floatValue, 0.25f);
  EXPECT_DOUBLE_EQ(desc.findParamDef("time")->defaultValue.doubleValue, 2.5);
  EXPECT_STREQ(desc.findParamDef("file")->defaultValue.text, "a.klscene");
  EXPECT_EQ(desc.findParamDef("label")->defaultValue.text, nullptr);
  EXPECT_STREQ(desc.findParamDef("empty")->defaultValue.text, "");
  EXPECT_EQ(desc.findParamDef("tint")->defaultValue.color, (Color{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(desc.findParamDef("fill")->defaultValue.acolor, (AColor{{0.4f, 0.5f, 0.6f}, 0.7f}));
  EXPECT_EQ(desc.findParamDef("up")->defaultValue.vector, (Vector{0, 0, 1}));
  EXPECT_EQ(desc.findParamDef("basis")->defaultValue.matrix, kScale2);
  EXPECT_EQ(desc.findParamDef("tm")->defaultValue.transform, kMoved);
  EXPECT_EQ(desc.findParamDef("tm")->transformFlag, 1);
  EXPECT_EQ(desc.findParamDef("volume")->acceptedInterface, 137523307536ull);
  EXPECT_NE(desc.findParamDef("volume")->acceptedInterface, uint64_t{uint32_t(137523307536ull)});
  EXPECT_EQ(desc.findParamDef("color")->defaultValue.acolor, (AColor{{1, 0, 0}, 0.5f}));
  EXPECT_EQ(desc.findParamDef("rgb")->defaultValue.acolor, (AColor{{0, 1, 0}, 1.0f}));
  EXPECT_EQ(desc.findParamDef("id")->defaultValue.intValue, 7);
  EXPECT_EQ(desc.findParamDef("xf")->defaultValue.transform, kMoved);

  // Names are matched with their case, so "Visible" is not "visible". An absent name, an empty one
  // and a null one give -1 as an index.
  for (const char* absent : {"Visible", "nothing", ""}) EXPECT_EQ(desc.findParamDefIndex(absent), -1) << absent;
  EXPECT_EQ(desc.findParamDefIndex(nullptr), -1);
  EXPECT_EQ(desc.findParamDef("nothing"), nullptr);
  // Indices run from 0 to 26; one past the end and one before the start both give null.
  EXPECT_EQ(desc.getParamDef(27), nullptr);
  EXPECT_EQ(desc.getParamDef(-1), nullptr);
}

TEST(KeloParamDesc, TextsAreCopied) {
  KeloParameterListDesc desc;
  std::string name = "radius";
  std::string meta = "displayName=(Radius)";
  std::string text = "abc";
  desc.addParamFloat(name.c_str(), 1.0f, -1, nullptr, meta.c_str());
  desc.addParamString("s", text.c_str(), -1, nullptr);
  // The new texts have the same lengths as the old ones, so they would normally overwrite the same
  // memory. A description that had kept the pointers would then read back x's.
  name.assign("xxxxxx");
  meta.assign("xxxxxxxxxxxxxxxxxxxx");
  text.assign("xxx");
  EXPECT_EQ(desc.findParamDefIndex("radius"), 0);
  EXPECT_STREQ(desc.getParamDef(0)->meta, "displayName=(Radius)");
  EXPECT_STREQ(desc.getParamDef(1)->defaultValue.text, "abc");
}

TEST(KeloParamDesc, AliasesAreFoundLikeNamesAndNeverReplaceOne) {
  KeloParameterListDesc desc;
  desc.addParamFloat("intensity", 1.0f, -1, nullptr);
  desc.addParamFloat("size", 1.0f, -1, nullptr);
  // Commas, spaces and semicolons all separate aliases. The result counts the ones accepted: two
  // out of three here, as "size" goes on naming the parameter at index 1.
  EXPECT_EQ(desc.setParamAliases("intensity", "multiplier, power;size"), 2);  // "size" is taken
  EXPECT_EQ(desc.findParamDefIndex("multiplier"), 0);
  EXPECT_EQ(desc.findParamDefIndex("power"), 0);
  EXPECT_EQ(desc.findParamDefIndex("size"), 1);
  // The definition lists the names it took, in order.
  EXPECT_STREQ(desc.getParamDef(0)->aliases, "multiplier,power");
  EXPECT_EQ(desc.getParamDef(1)->aliases, nullptr);
  // A later call adds to the earlier aliases and returns only the number it added itself.
  EXPECT_EQ(desc.setParamAliases("intensity", "gain"), 1);
  EXPECT_STREQ(desc.getParamDef(0)->aliases, "multiplier,power,gain");
  // An unknown parameter gives -1, which differs from a count of zero, and its aliases are not
  // registered.
  EXPECT_EQ(desc.setParamAliases("absent", "x"), -1);
  EXPECT_EQ(desc.findParamDefIndex("x"), -1);
}

TEST(KeloParamDesc, AParameterWinsOverAnOutputOfTheSameName) {
  // Whichever comes first, the parameter is what a name finds.
  KeloParameterListDesc outputFirst;
  outputFirst.addOutputParamTexture("color", nullptr);
  outputFirst.addParamTexture("color", AColor{}, -1, nullptr);
  // The output sits at index 0 and the parameter at 1, so a search that stopped at the first match
  // would return the wrong one.
  EXPECT_EQ(outputFirst.findParamDefIndex("color"), 1);
  KeloParameterListDesc outputOnly;
  outputOnly.addParamFloat("a", 0, -1, nullptr);
  outputOnly.addOutputParamTextureFloat("result", nullptr);
  // With no parameter of that name, the same lookup does return the output.
  EXPECT_EQ(outputOnly.findParamDefIndex("result"), 1);
}

}  // namespace
