// Every declaration of the loaded library against the library's own data
// files (read here by a reader of the test's own), and oracles that do not
// come from those files: the numbers of types, declarations, kind sets,
// types without parameters and aliases, interface answers, and spot checks
// of awkward values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <kutils/params/def_params.h>

#include "catalogue_fixture.h"
#include "test_paths.h"

namespace {

using namespace KUtils;
using namespace stub_test;

// ---- the test's reader of the data files ----

std::vector<std::vector<std::string>> readTsv(const std::string& file) {
  // The directory and the file name are joined as they stand, so STUB_DATA_DIR has to end in its
  // own path separator.
  return plugin_test::readTsv(std::string(STUB_DATA_DIR) + file);
}

using plugin_test::jsonText;

// Splits at runs of white space, so "0 0  1" gives three words and an empty text gives an empty
// vector. Callers check the number of words before they use them.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream split(text);
  std::string word;
  while (split >> word) out.push_back(word);
  return out;
}

// Translates the kind names of the data file into the library's kind codes. The data calls
// kParamList "ParamType12", so the two spellings look unrelated although they mean the same kind.
// The map is built on the first call and shared by reference afterwards. A kind name missing here
// shows up as a failed count check in expectDeclaration.
const std::map<std::string, int32_t>& kindCodes() {
  static const std::map<std::string, int32_t> codes = {
      {"Bool", kParamBool},
      {"Int", kParamInt},
      {"Float", kParamFloat},
      {"Double", kParamDouble},
      {"Color", kParamColor},
      {"AColor", kParamAColor},
      {"Vector", kParamVector},
      {"Matrix", kParamMatrix},
      {"Transform", kParamTransform},
      {"String", kParamString},
      {"Plugin", kParamPlugin},
      {"Texture", kParamTexture},
      {"TextureFloat", kParamTextureFloat},
      {"TextureInt", kParamTextureInt},
      {"TextureVector", kParamTextureVector},
      {"TextureMatrix", kParamTextureMatrix},
      {"TextureTransform", kParamTextureTransform},
      {"OutputTexture", kParamOutputTexture},
      {"OutputTextureFloat", kParamOutputTextureFloat},
      {"OutputTextureInt", kParamOutputTextureInt},
      {"OutputTextureVector", kParamOutputTextureVector},
      {"OutputTextureTransform", kParamOutputTextureTransform},
      {"ParamType12", kParamList},
  };
  return codes;
}

bool isIdentity(const Matrix& m) { return m == Matrix::identity(); }

// Compares exactly, without a tolerance. Each word is parsed straight to float, because 0.1 parsed
// as a double would not equal the stored 0.1f. The array behind values must hold at least as many
// floats as there are words; nothing here checks that.
void expectFloats(const std::vector<std::string>& parts, const float* values, const std::string& where) {
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(values[i], std::strtof(parts[i].c_str(), nullptr)) << where;
}

// Compares one definition with its data row: index, name, kind, count,
// default, help, meta, alias, flag.
void expectDeclaration(const KeloParameterListDesc& params, const std::vector<std::string>& row) {
  // Column 0 holds the type name and the other columns follow in the order listed above, so row[5]
  // is the default and row[9] the flag. The label names the failing declaration, for example
  // "SunLight.shadowColor".
  const std::string where = row[0] + "." + row[2];
  const int index = std::stoi(row[1]);
  const KeloParamDef* def = params.getParamDef(index);
  // A failed ASSERT leaves just this helper. The calling loop goes on with the next row, so one
  // missing definition does not hide the results of the others.
  ASSERT_NE(def, nullptr) << where;
  EXPECT_STREQ(def->name, row[2].c_str()) << where;
  // Guards the at() call on the next line, which would throw for an unknown kind name and end the
  // whole test instead of this one row.
  ASSERT_EQ(kindCodes().count(row[3]), 1u) << where;
  EXPECT_EQ(def->type, kindCodes().at(row[3])) << where;
  // A dash in the data means a count of -1, which single parameters carry. Any other text is the
  // number itself, so "0" on a list must give 0 and "3" must give 3.
  EXPECT_EQ(def->count, row[4] == "-" ? -1 : std::stoi(row[4])) << where;
  const std::optional<std::string> help = jsonText(row[6]);
  const std::optional<std::string> meta = jsonText(row[7]);
  // Null and present have to agree before the texts are compared. An absent help text must be a
  // null pointer, not an empty string. The guard below keeps a null pointer out of the string
  // comparison, which would read through it.
  EXPECT_EQ(def->description == nullptr, !help) << where;
  if (help && def->description) {
    EXPECT_EQ(*help, def->description) << where;
  }
  EXPECT_EQ(def->meta == nullptr, !meta) << where;
  if (meta && def->meta) {
    EXPECT_EQ(*meta, def->meta) << where;
  }
  // The alias has to lead to the index of this very definition, not merely to some definition.
  if (!row[8].empty()) {
    EXPECT_EQ(params.findParamDefIndex(row[8].c_str()), index) << where;
  }
  // An empty flag column means 0, so rows without a flag still prove that the library sets none.
  EXPECT_EQ(def->transformFlag, row[9].empty() ? 0 : std::stoi(row[9])) << where;

  const std::string& text = row[5];
  const KeloParamDefault& value = def->defaultValue;
  const std::vector<std::string> parts = words(text);
  // Both spellings in the default column mean that the row states no default value.
  const bool none = text == "none" || text == "-";
  // For plug-in parameters, lists and outputs the hasDefault flag is not compared with the data.
  // For the other kinds it must be exactly 1 when the row states a value and 0 when it does not,
  // so a default of zero stays distinct from no default.
  if (row[3] != "Plugin" && row[3] != "ParamType12" && !def->isOutput()) {
    EXPECT_EQ(def->hasDefault, none ? 0 : 1) << where;
  }
  // Without a stated default there is no text to parse; going on would make std::stol throw on
  // "none".
  if (none) return;
  // The kind decides which member of the default holds the value. Several kinds share one: Bool,
  // Int and TextureInt use intValue, while AColor and Texture use acolor.
  switch (def->type) {
    case kParamBool:
    case kParamInt:
    // Booleans are written as numbers in the data, since std::stol throws on a word such as
    // "true".
    case kParamTextureInt: EXPECT_EQ(value.intValue, std::stol(text)) << where; break;
    case kParamFloat:
    case kParamTextureFloat: EXPECT_EQ(value.floatValue, std::strtof(text.c_str(), nullptr)) << where; break;
    // Parsed at full double precision; going through float first would round values such as 0.1
    // and the exact comparison would fail.
    case kParamDouble: EXPECT_EQ(value.doubleValue, std::strtod(text.c_str(), nullptr)) << where; break;
    case kParamColor: {
      // The size is asserted first because expectFloats reads one array element per word, and a
      // fourth word would read past the end of c.
      ASSERT_EQ(parts.size(), 3u) << where;
      const float c[] = {value.color.r, value.color.g, value.color.b};
      expectFloats(parts, c, where);
      break;
    }
    case kParamAColor:
    case kParamTexture: {
      ASSERT_EQ(parts.size(), 4u) << where;
      // The alpha value comes last, as in the data, so "0 0 0 1" is opaque black.
      const float c[] = {value.acolor.color.r, value.acolor.color.g, value.acolor.color.b, value.acolor.alpha};
      expectFloats(parts, c, where);
      break;
    }
    case kParamVector:
    case kParamTextureVector: {
      ASSERT_EQ(parts.size(), 3u) << where;
      const float v[] = {value.vector.x, value.vector.y, value.vector.z};
      expectFloats(parts, v, where);
      break;
    }
    case kParamMatrix:
    case kParamTextureMatrix:
      // Identity is the one matrix default this test understands. Data with any other matrix fails
      // here and needs a parser of its own before it can be checked.
      EXPECT_EQ(text, "identity") << where;
      EXPECT_TRUE(isIdentity(value.matrix)) << where;
      break;
    case kParamTransform:
    case kParamTextureTransform:
      EXPECT_EQ(text, "identity") << where;
      EXPECT_TRUE(isIdentity(value.transform.m)) << where;
      // The outer parentheses keep the macro from taking the commas inside the braces as argument
      // separators.
      EXPECT_EQ(value.transform.offset, (Vector{0, 0, 0})) << where;
      break;
    case kParamString: {
      // An empty optional demands a null pointer, while an empty string demands a pointer to an
      // empty text. The two are told apart here.
      const std::optional<std::string> expected = jsonText(text);
      EXPECT_EQ(value.text == nullptr, !expected) << where;
      if (expected && value.text) {
        EXPECT_EQ(*expected, value.text) << where;
      }
      break;
    }
    // For a plug-in parameter the default column holds the id of the accepted interface. It is
    // parsed as an unsigned 64-bit number, because an id such as 137523307536 does not fit in 32
    // bits.
    case kParamPlugin: EXPECT_EQ(def->acceptedInterface, std::stoull(text)) << where; break;
    // Lists and output kinds have no case above, so a row that gives one of them a default is
    // reported here.
    default: ADD_FAILURE() << where << ": a default for kind " << row[3];
  }
}

// The tests reach the library through loaded_: its host lists the registered descriptions, and its
// manager finds types and creates and deletes instances.
class StubCatalogue : public LibraryTest {};

// Walks both data files in step. The rows of params.tsv are expected in the type order of
// types.tsv, and within a type in index order, so one running row number replaces any search. The
// fixed row counts come first; without them a shortened data file would simply lead to fewer
// comparisons.
TEST_F(StubCatalogue, EveryDeclarationMatchesTheData) {
  const auto types = readTsv("types.tsv");
  const auto params = readTsv("params.tsv");
  ASSERT_EQ(types.size(), 523u);
  ASSERT_EQ(params.size(), 9405u);

  // Collected once so that positions can be compared. With 523 types, row 0 of types.tsv is held
  // against entry 522 and row 522 against entry 0.
  std::vector<std::string> registrationOrder;
  for (PluginDesc* d : loaded_->host.registered()) registrationOrder.push_back(d->getName());
  // Runs on across the types and is not reset: the rows of one type start where those of the type
  // before it ended.
  size_t row = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    const auto& type = types[t];
    // Columns 0, 1 and 3 are the name, the type id and the number of parameters. Column 2 is not
    // compared here.
    ASSERT_EQ(type.size(), 4u);
    // The host meets the types in enumeration order, the last registered first.
    EXPECT_EQ(registrationOrder[types.size() - 1 - t], type[0]);
    KeloPluginDesc* d = desc(type[0].c_str());
    ASSERT_NE(d, nullptr) << type[0];
    EXPECT_EQ(d->getPluginID(), std::stoull(type[1])) << type[0];
    const KeloParameterListDesc& list = *d->getParamListDesc();
    const int count = std::stoi(type[3]);
    // The loop below follows the count from the data, not the one from the library. If the library
    // declares fewer, the missing definitions are therefore reported one by one.
    EXPECT_EQ(list.getNumParamDefs(), count) << type[0];
    for (int i = 0; i < count; ++i, ++row) {
      // Stops the test if the counts in types.tsv add up to more rows than params.tsv has.
      ASSERT_LT(row, params.size());
      ASSERT_EQ(params[row].size(), 10u) << row;
      // Detects a slip between the two files. After one wrong count each later row would be
      // checked against the wrong list, so the test ends at the first row that belongs to another
      // type.
      ASSERT_EQ(params[row][0], type[0]);
      expectDeclaration(list, params[row]);
    }
  }
  // Catches the opposite slip, where rows are left over after the last type.
  EXPECT_EQ(row, params.size());
}

// The interface ids that declarations pass or types report.
const uint64_t kInterfaceIds[] = {
    2004287487,   2004287490,   2004287491, 2004287492, 2004287504, 2004287520, 2004353026, 2004353027,
    2004353029,   2004353040,   2004418561, 2005072101, 2005072102, 2005072103, 2005072105, 2005072106,
    2005101401,   2009093002,   2010030102, 2010040601, 2011030201, 2011041901, 2011072200, 2011100301,
    2014021801,   2014102302,   2015032301, 2015122220, 2017102756, 2019030101, 2019031901, 2019092014,
    2023021568,   137523307536, 137707397144, 2005072410, 2010002018, 0, 10};

// Takes its totals from the loaded library and compares them with numbers written in the test, so
// a mistake shared by the library and the data files still shows. Only the alias count reads
// params.tsv, to learn which names to look up.
TEST_F(StubCatalogue, CountsOfTypesDeclarationsKindSetsAndAliases) {
  int declarations = 0;
  int aliases = 0;
  std::set<std::string> withoutParameters;
  // The key is the list of interface ids a type supports and the value is the number of types with
  // exactly that list.
  std::map<std::vector<uint64_t>, int> kindSets;
  std::set<uint64_t> typeIds;
  for (PluginDesc* d : loaded_->host.registered()) {
    // Repeated ids collapse in the set, so its size of 523 shows that this many different type ids
    // exist.
    typeIds.insert(d->getPluginID());
    const KeloParameterListDesc& list = *static_cast<KeloPluginDesc*>(d)->getParamListDesc();
    declarations += list.getNumParamDefs();
    if (list.getNumParamDefs() == 0) withoutParameters.insert(d->getName());
    std::vector<uint64_t> kinds;
    for (uint64_t id : kInterfaceIds) {
      // The common plug-in interface is left out, since it would stand in each key and tell no two
      // types apart. The ids enter the key in the order of kInterfaceIds, and a key written out by
      // hand must use the same order to be found.
      if (id != kKeloPluginInterfaceId && d->supportsInterface(id)) kinds.push_back(id);
    }
    ++kindSets[kinds];
  }
  // Aliases are the names that find a definition other than their own.
  for (const auto& row : readTsv("params.tsv")) {
    const KeloParameterListDesc& list = *desc(row[0].c_str())->getParamListDesc();
    // Lookup by the alias has to return the index its row names; an alias the library does not
    // know adds nothing, and the total then falls short of 4.
    if (!row[8].empty() && list.findParamDefIndex(row[8].c_str()) == std::stoi(row[1])) ++aliases;
  }
  EXPECT_EQ(typeIds.size(), 523u);
  EXPECT_EQ(declarations, 9405);
  EXPECT_EQ(aliases, 4);
  EXPECT_EQ(withoutParameters,
            (std::set<std::string>{"TexParticleId", "TexParticleDiffuse", "TexMayaHairTransparency",
                                   "TexMayaHairIncandescence", "TexMayaHairColor", "RenderChannelBackToBeauty",
                                   "OutputTest", "GeomImagePlane", "CustomGlsl", "FilterPoint", "FilterCatmullRom"}));
  // A multiset keeps equal populations apart, such as the two sets with 8 types each. The 38
  // numbers below add up to 523, so each type is counted in one set.
  std::multiset<int> populations;
  for (const auto& [kinds, types] : kindSets) populations.insert(types);
  EXPECT_EQ(kindSets.size(), 38u);
  EXPECT_EQ(populations, (std::multiset<int>{175, 62, 53, 42, 33, 25, 24, 18, 15, 11, 8, 8, 7, 6, 4, 3, 3, 2, 2, 2,
                                             2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // The empty key stands for types that support none of the listed ids besides the common one.
  // at() throws when a set does not exist, where the index operator would quietly insert it with a
  // zero.
  EXPECT_EQ(kindSets.at({}), 25);
  EXPECT_EQ(kindSets.at({2004353026}), 175);
  EXPECT_EQ(kindSets.at({137523307536}), 8);
  // A type with four ids at once; they are written in the order of kInterfaceIds, not sorted by
  // kind or use.
  EXPECT_EQ(kindSets.at({2004287491, 2004287504, 2004418561, 137523307536}), 1);
}

// Creates one instance of each type and compares what it answers with what its description claims.
// The common interface must be a real object. The other supported ids yield a marker, a pointer
// value that stands for "yes" and may be compared but not dereferenced.
TEST_F(StubCatalogue, InstancesAnswerTheirKindIdsWithTheMarker) {
  for (PluginDesc* d : loaded_->host.registered()) {
    EXPECT_TRUE(d->supportsInterface(kKeloPluginInterfaceId)) << d->getName();
    Plugin* instance = d->newPlugin(nullptr);
    ASSERT_NE(instance, nullptr) << d->getName();
    auto* iface = static_cast<KeloPluginInterface*>(instance->getInterface(kKeloPluginInterfaceId));
    // Both assertions have to come before the calls below: a marker is not an object, so a virtual
    // call through it or through null would crash the test program.
    ASSERT_FALSE(isKindMarker(iface)) << d->getName();
    ASSERT_NE(iface, nullptr) << d->getName();
    EXPECT_EQ(iface->getInterfaceID(), kKeloPluginInterfaceId);
    EXPECT_STREQ(iface->getInterfaceName(), "EXT_KELO_PLUGIN");
    EXPECT_EQ(iface->getOwner(), instance);
    EXPECT_EQ(instance->getPluginDesc(), d);
    for (uint64_t id : kInterfaceIds) {
      // This id answers with a real object, checked above, and would fail the marker test below.
      if (id == kKeloPluginInterfaceId) continue;
      PluginInterface* answer = instance->getInterface(id);
      if (d->supportsInterface(id)) {
        EXPECT_TRUE(isKindMarker(answer)) << d->getName() << " " << id;
      } else {
        // An id the description does not support must give null, so that a caller testing the
        // pointer sees a plain no.
        EXPECT_EQ(answer, nullptr) << d->getName() << " " << id;
      }
    }
    // The description that made the instance also deletes it, and reports success with 1.
    EXPECT_EQ(d->deletePlugin(instance), 1);
  }
}

struct InterfaceCase {
  const char* type;
  uint64_t id;
  bool supported;  // and answered with the marker by an instance
};

// Expected answers chosen by hand, with refusals as well as agreements, so that a type answering
// too much fails too. SphereFade, for instance, must support two ids. The id 84354064 is not in
// kInterfaceIds, so the loops over that array do not ask for it.
TEST_F(StubCatalogue, NamedInterfaceAnswers) {
  const InterfaceCase cases[] = {
      {"TexChecker", 2004353026, true},   {"TexChecker", 2004287504, false}, {"TexChecker", 2005101401, false},
      {"GeomBox", 2004287491, true},      {"GeomBox", 2004353026, false},    {"VolumeMulti", 137523307536, true},
      {"VolumeMulti", 2005072410, false}, {"SphereFade", 137523307536, true}, {"SphereFade", 2004287504, true},
      {"MtlMulti", 137523307536, true},   {"LightAmbientMax", 2004353029, true},
      {"LightAmbientMax", 2011041901, false}, {"SettingsLightLinker", 2011072200, true},
      {"GeomScatter", 2023021568, true},  {"CameraPhysical", 2019031901, true}, {"PluginParameterStore", 0, false},
      {"TexModoFresnelSchlick", 2014021801, false}, {"TexModoFresnelSchlick", 2005072101, true},
      {"SettingsOutput", 2004287504, true}, {"SettingsOutput", 2011072200, false},
      {"SettingsLightLinker", 2004287504, false}, {"RenderChannelColor", 2005101401, true},
      {"RenderChannelColor", 2004287504, false}, {"MtlGLSL", 2004353026, true},
      {"MtlSingleBRDF", 2004353026, false}, {"MtlSingleBRDF", 137523307536, false},
      {"MaterialOverrider", 2004287490, false}, {"LightOmni", 2004353029, true},
      {"LightOmni", 2004418561, false}, {"LightSphere", 2004418561, true},
      {"SklShaderSimVol", 137523307536, true}, {"SklShaderSimVol", 84354064, false},
      {"SklShaderSim", 2004353029, true}, {"SklShaderFoam", 2004353029, false},
      {"SklShaderSim", 2011030201, false}, {"GeomImagePlane", 2004287491, true},
      {"CustomGlsl", 2004287504, true}, {"TexParticleId", 2005072106, true},
      {"TexUserColor", 2014021801, true}, {"TexUserColor", 2004353026, true},
      {"MayaMtlMatte", 2004287490, true}, {"MayaMtlMatte", 2004287520, true},
  };
  for (const InterfaceCase& c : cases) {
    KeloPluginDesc* d = desc(c.type);
    ASSERT_NE(d, nullptr) << c.type;
    EXPECT_EQ(d->supportsInterface(c.id), c.supported) << c.type << " " << c.id;
    Plugin* instance = d->newPlugin(nullptr);
    // A false row shows here that the answer is not the marker. That it is null as well is checked
    // by the test before this one, for the ids in kInterfaceIds.
    EXPECT_EQ(isKindMarker(instance->getInterface(c.id)), c.supported) << c.type << " " << c.id;
    d->deletePlugin(instance);
  }
  // The type id of TexModoFresnelSchlick is the UVW generator interface id:
  // the two spaces are separate.
  EXPECT_EQ(desc("TexModoFresnelSchlick")->getPluginID(), 2014021801u);
}

// Each row gives type, parameter, kind, count and an optional further check. The counts cover
// fixed sizes such as 3 or 32, 0 for lists such as ids_list, and -1 for single values. Two rows
// ask for an alias: "shadow_color" must find the definition named "shadowColor", and "color_space"
// the one named "transfer_function".
TEST_F(StubCatalogue, AwkwardValuesAreDeclaredExactly) {
  const SpotCase cases[] = {
      {"EnvironmentFog", "scale", kParamFloat, 3, nullptr},
      {"SettingsEXR", "data_window_offset", kParamInt, 2, nullptr},
      {"SettingsEXR", "display_window", kParamInt, 4, nullptr},
      {"SklShaderCache", "smooth_threshold", kParamFloat, 32, nullptr},
      {"VolumeMulti", "volumes", kParamPlugin, 0,
       [](const KeloParamDef& d) { EXPECT_EQ(d.acceptedInterface, 137523307536ull); }},
      {"SphereFade", "gizmos", kParamPlugin, 0,
       [](const KeloParamDef& d) { EXPECT_EQ(d.acceptedInterface, 137707397144ull); }},
      {"EnvironmentFog", "gizmos", kParamPlugin, 0,
       [](const KeloParamDef& d) { EXPECT_EQ(d.acceptedInterface, 2010030102u); }},
      {"LuminaireBaker", "node", kParamPlugin, -1, [](const KeloParamDef& d) { EXPECT_EQ(d.acceptedInterface, 10u); }},
      {"GeomInstancer", "transforms", kParamTransform, 0, [](const KeloParamDef& d) { EXPECT_EQ(d.transformFlag, 1); }},
      {"GeomInstancer", "base_transform", kParamTransform, -1,
       [](const KeloParamDef& d) { EXPECT_EQ(d.transformFlag, 0); }},
      {"LightInstancer", "transforms", kParamTransform, 0, [](const KeloParamDef& d) { EXPECT_EQ(d.transformFlag, 0); }},
      {"GeomInstancer", "sources", kParamList, 0, [](const KeloParamDef& d) { EXPECT_EQ(d.hasDefault, 0); }},
      {"TexMulti", "ids_list", kParamInt, 0,
       [](const KeloParamDef& d) { EXPECT_STREQ(d.description, "A list of material/object IDs"); }},
      {"TexMulti", "id_gen_tex_round_mode", kParamInt, -1,
       [](const KeloParamDef& d) { EXPECT_STREQ(d.meta, "enum=(0:Round Nearest;1:Round Down)"); }},
      {"TexMulti", "textures_list", kParamPlugin, 0,
       [](const KeloParamDef& d) {
         EXPECT_EQ(d.acceptedInterface, 2004353026u);
         EXPECT_STREQ(d.description, "A list of the sub-textures.");
       }},
      {"TexMulti", "default_texture", kParamTexture, -1,
       [](const KeloParamDef& d) { EXPECT_EQ(d.defaultValue.acolor, (AColor{{0, 0, 0}, 1})); }},
      {"TexMulti", "id_gen_tex", kParamTextureFloat, -1, [](const KeloParamDef& d) { EXPECT_EQ(d.hasDefault, 0); }},
      {"SunLight", "shadow_color", kParamColor, -1, [](const KeloParamDef& d) { EXPECT_STREQ(d.name, "shadowColor"); }},
      {"BitmapBuffer", "color_space", kParamInt, -1,
       [](const KeloParamDef& d) { EXPECT_STREQ(d.name, "transfer_function"); }},
      {"MtlMDL", "displacement_tex", kParamOutputTexture, -1, [](const KeloParamDef& d) { EXPECT_EQ(d.hasDefault, 0); }},
  };
  stub_test::expectSpotCases(*loaded_, cases);
}

// Many rows come in near pairs that are easy to even out by mistake. doubleSided is an Int in
// BRDFFlakes but a Bool in BRDFFlakes2, and use_time_instancing defaults to 0 in Instancer but to
// 1 in Instancer2. search_distance_units defaults to 1 although its own meta text says
// defaultValue=(0); both must stay as declared. A null text and an empty text are separate
// expectations.
TEST_F(StubCatalogue, CatalogueEdgeCases) {
  const SpotCase cases[] = {
      // render settings
      {"SettingsOutput", "img_file", kParamString, -1, textIs("")},
      {"SettingsOutput", "relements_divider", kParamString, -1, textIs(".")},
      {"SettingsVertexBaker", "color_set_name", kParamString, -1, textIs(nullptr)},
      {"SettingsOutput", "frames", kParamList, 0, noDefault()},
      {"SettingsOutput", "anim_start", kParamDouble, -1, doubleIs(0)},
      {"SettingsOutput", "anim_end", kParamDouble, -1, doubleIs(1)},
      {"SettingsPhotonMap", "search_distance", kParamFloat, -1, floatIs(1e18f)},
      {"SettingsCaustics", "search_distance", kParamFloat, -1, floatIs(1e18f)},
      {"SettingsCamera", "fov", kParamFloat, -1, floatIs(0.785398f)},
      {"SettingsCaustics", "search_distance_units", kParamInt, -1, intIs(1)},
      {"SettingsCaustics", "search_distance_units", kParamInt, -1, metaHas("defaultValue=(0)")},
      {"SettingsGI", "reflect_caustics", kParamInt, -1, intIs(0)},
      // render channels
      {"RenderChannelExtraTex", "texmap", kParamTexture, -1, acolorIs({{0, 0, 0}, 1})},
      {"RenderChannelAmbientOcclusion", "radius", kParamTextureFloat, -1, floatIs(10)},
      {"RenderChannelCryptomatte", "alias", kParamInt, -1, intIs(158)},
      {"RenderChannelCoatReflection", "alias", kParamInt, -1, intIs(195)},
      {"RenderChannelCryptomatte", "write_metadata", kParamInt, -1, intIs(2)},
      // materials
      {"MaterialOverrider", "patterns", kParamString, 0, textIs(nullptr)},
      {"MtlMulti", "shader_sets_list", kParamString, 0, textIs(nullptr)},
      {"MtlGLSL", "transparency_tex_mult", kAnyKind, -1, floatIs(0)},
      {"MtlMDL", "input_parameters", kParamList, kAnyCount, noDefault()},
      // BRDFs
      {"BRDFKeloMtl", "brdf_type", kParamInt, -1, intIs(4)},
      {"BRDFBump", "bump_tex", kParamPlugin, -1, accepts(0)},
      {"BRDFLayered", "opacities", kAnyKind, 0, floatIs(1)},
      {"BRDFSSS", "thickness", kAnyKind, -1, floatIs(1e18f)},
      {"BRDFHair2", "r_long_shift", kAnyKind, -1, floatIs(-10)},
      {"BRDFHair3", "overall_color", kParamTexture, -1, acolorIs({{1, 1, 1}, 1})},
      {"BRDFHair3", "diffuse_color", kParamTexture, -1, noDefault()},
      {"BRDFHair3", "transmission", kParamTexture, -1, acolorIs({{0, 0, 0}, 0})},
      {"BRDFSSS2", "preview_samples", kParamInt, -1, intIs(0)},
      {"BRDFSSS2Complex", "preview_samples", kParamBool, -1, intIs(0)},
      {"BRDFFlakes", "doubleSided", kParamInt, -1, intIs(1)},
      {"BRDFFlakes2", "doubleSided", kParamBool, -1, intIs(1)},
      {"BRDFThunderLoom", "specular_color", kParamTexture, 0, acolorIs({{0.4f, 0.4f, 0.4f}, 1})},
      {"BRDFThunderLoom", "diffuse_color", kParamTexture, 0, acolorIs({{0, 0.3f, 0}, 1})},
      // lights
      {"LightSpot", "coneAngle", kAnyKind, -1, floatIs(1)},
      {"LightSpot", "penumbraAngle", kAnyKind, -1, floatIs(0)},
      {"LightInstancer", "colors", kParamColor, 0, colorIs({-1, -1, -1})},
      {"LightInstancer", "intensities", kParamFloat, 0, floatIs(-1)},
      // fluid simulation
      {"SklShaderSim", "surface_chan", kParamString, -1, textIs("Smoke_skl")},
      {"SklShaderSim", "fire_color_chan", kParamString, -1, textIs("Temperature_skl")},
      {"SklShaderSim", "cell_aspect", kAnyKind, 3, nullptr},
      // geometry
      {"GeomStaticSmoothedMesh", "preserve_map_borders", kParamInt, -1, intIs(-1)},
      {"GeomStaticSmoothedMesh", "water_level", kParamFloat, -1, floatIs(-1e30f)},
      {"GeomDisplacedMesh", "water_level", kParamFloat, -1, floatIs(-1e30f)},
      {"GeomStaticNURBS", "flatnessCoef", kParamFloat, -1, floatIs(0.01f)},
      // cameras, filters, outputs
      {"FilterMitNet", "size", kParamFloat, -1, floatIs(4)},
      {"FilterGaussian", "size", kParamFloat, -1, floatIs(3)},
      {"FilterLanczos", "size", kParamFloat, -1, floatIs(1.5f)},
      {"RenderView", "clipping_far", kParamFloat, -1, floatIs(1e18f)},
      {"CameraPhysical", "fov", kParamFloat, -1, floatIs(1.570796f)},
      {"CameraPhysical", "exposure", kParamInt, -1, intIs(1)},
      {"CameraLensSystem", "exposure", kParamBool, -1, intIs(1)},
      // engine, baking and utility types
      {"RawBitmapBuffer", "frame_number", kParamInt, -1, intIs(INT32_MIN)},
      {"BitmapBuffer", "filter_type", kParamInt, -1, intIs(1)},
      {"KLScansZoneElement", "name", kParamString, -1, textIs("KLScansZoneMask")},
      {"KLScansPMaskElement", "name", kParamString, -1, textIs("KLScansPaintMask")},
      {"TexOpenVDB", "vector_mult", kParamAColor, -1, acolorIs({{1, 1, 1}, 1})},
      {"TexMtlxSignature", "signature", kAnyKind, -1, intIs(2)},
      // textures
      {"PluginParameterStore", "acolor", kParamAColor, -1, acolorIs({{0, 0, 0}, 1})},
      {"PluginParameterStore", "color", kParamColor, -1, colorIs({0, 0, 0})},
      {"TexSwitch", "textures", kAnyKind, 0, nullptr},
      // nodes, instancers and scatter
      {"Node", "volume", kParamPlugin, kAnyCount, accepts(137523307536ull)},
      {"GeomRayserverInstancer", "transforms", kParamTransform, 0, flagIs(1)},
      {"GeomScatter", "spline_transforms", kParamTransform, 0, flagIs(0)},
      {"GeomScatter", "instance_override_transforms", kParamTransform, 0, flagIs(1)},
      {"GeomScatter", "rest_pose_frame", kParamDouble, -1, nullptr},
      {"GeomScatter", "transforms_rotation_to", kParamVector, -1, vectorIs({0, 0, 6.283185f})},
      {"Instancer2", "use_time_instancing", kAnyKind, -1, intIs(1)},
      {"Instancer", "use_time_instancing", kAnyKind, -1, intIs(0)},
      {"Instancer", "instances", kParamList, kAnyCount, noDefault()},
  };
  stub_test::expectSpotCases(*loaded_, cases);
}

// Many of these ids need more than 32 bits. Cut to 32 bits, 201206051320 would come back as
// 3637555704. Others, such as 2811111610, fit in 32 unsigned bits but would turn negative in a
// signed int.
TEST_F(StubCatalogue, TypeIdsAreReportedWhole) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"SettingsVertexBaker", 20111124000ull}, {"SettingsPtexBaker", 20120426000ull},
      {"MtlKLmat", 201206051320ull},           {"MaterialOverrider", 201711131435ull},
      {"BRDFToonOverride", 202004271115ull},   {"BRDFToonMtl", 201802191551ull},
      {"SklShaderSim", 20110223031ull},        {"SkellanFDOceanTex", 2013061302ull},
      {"TexOceanSpectra", 20211019000ull},     {"TexLut", 20110322000ull},
      {"TexInvert", 20050418401ull},           {"TexAColor", 20051228000ull},
      {"BRDFCSV", 2811111610ull},              {"TexMtlxSignature", 2678038040ull},
      {"SettingsDecal", 148601036ull},         {"SettingsUnitsInfo", 2007041202ull},
      {"MeshGeometryTrim", 202305191ull},      {"TexMulti", 2010110201ull},
  };
  for (const auto& [type, id] : cases) {
    ASSERT_NE(desc(type), nullptr) << type;
    EXPECT_EQ(desc(type)->getPluginID(), id) << type;
    // Looks the id up in the other direction. The result must be the same description object,
    // which also fails if another type claims the id.
    EXPECT_EQ(loaded_->manager->getPluginDescById(id), desc(type)) << type;
  }
  // The toon material's list is the 108 of BRDFKeloMtl, then its own 41.
  const KeloParameterListDesc& toon = *desc("BRDFToonMtl")->getParamListDesc();
  EXPECT_EQ(toon.getNumParamDefs(), 149);
  EXPECT_EQ(desc("BRDFKeloMtl")->getParamListDesc()->getNumParamDefs(), 108);
  // The type's own parameters start at index 108, after the shared ones, so index 139 is the 32nd
  // of its own 41. The check fails if the two parts swap places.
  EXPECT_EQ(toon.findParamDefIndex("lineColor_tex"), 139);
  // Two types built alike hold descriptions of their own.
  const KeloParameterListDesc* planar = desc("UVWGenPlanarWorld")->getParamListDesc();
  const KeloParameterListDesc* cloud = desc("UVWGenMaxPointCloud")->getParamListDesc();
  // Compares addresses, not contents: equal parameter lists must still be separate objects.
  EXPECT_NE(planar, cloud);
  // Asserted, because the loop uses the length of the first list to index the second.
  ASSERT_EQ(planar->getNumParamDefs(), cloud->getNumParamDefs());
  for (int i = 0; i < planar->getNumParamDefs(); ++i) {
    EXPECT_NE(planar->getParamDef(i), cloud->getParamDef(i));
    EXPECT_STREQ(planar->getParamDef(i)->name, cloud->getParamDef(i)->name);
  }
}

// Sets one value for each declared parameter and then reads them all back. The values are integers
// whatever kind is declared, so this also shows that setting a parameter does not reject a value
// of another kind.
TEST_F(StubCatalogue, EveryTypeKeepsEveryValueItIsGiven) {
  for (PluginDesc* d : loaded_->host.registered()) {
    SCOPED_TRACE(d->getName());
    Plugin* instance = d->newPlugin(nullptr);
    KeloPluginInterface* iface = getKeloPluginInterface(instance);
    ASSERT_NE(iface, nullptr);
    const KeloParameterListDesc& list = *static_cast<KeloPluginDesc*>(d)->getParamListDesc();
    // The instance hands back the very addresses it was given, so the values must not move. Adding
    // at the end of a deque leaves existing elements in place, while a growing vector would
    // relocate them.
    std::deque<DefIntParam> values;
    for (int i = 0; i < list.getNumParamDefs(); ++i) {
      values.emplace_back(list.getParamDef(i)->name, i, 1);
      EXPECT_EQ(iface->setParameter(&values.back()), 1);
    }
    // A name the type does not declare is accepted as well, and the loop below expects to read it
    // back.
    values.emplace_back("set_by_a_newer_scene", -1, 1);
    EXPECT_EQ(iface->setParameter(&values.back()), 1);
    // A name declared twice keeps the value set last.
    std::map<std::string, DefIntParam*> last;
    // Later values overwrite earlier ones under the same name, so the map ends up with the last
    // value set for each name.
    for (DefIntParam& value : values) last[value.getName()] = &value;
    // The pointers are compared, so a copy with equal contents would not pass.
    for (const auto& [name, value] : last) EXPECT_EQ(iface->getParameter(name.c_str()), value) << name;
    // Deleted while the values are still alive; they go out of scope at the end of this pass of
    // the loop.
    d->deletePlugin(instance);
  }
  // An alias reads the value set under the declared name.
  Plugin* sun = loaded_->manager->newPluginByName("SunLight", nullptr, nullptr);
  DefColorParam shadow("shadowColor", Color{1, 0, 0}, 1);
  getKeloPluginInterface(sun)->setParameter(&shadow);
  // Asks under the alias and must get the same object that was stored under the declared name.
  EXPECT_EQ(getKeloPluginInterface(sun)->getParameter("shadow_color"), &shadow);
  loaded_->manager->deletePlugin(sun);
}

// Each flag turns true at the first match and stays true, so the test asks only that some
// parameter of each sort exists. It does not fix which one.
TEST_F(StubCatalogue, ExtremeDefaultsAndTextsSurvive) {
  // Searched over the whole library so the check does not hang on one name.
  bool huge = false, minimum = false, nullText = false, emptyText = false, path = false, departure = false;
  for (PluginDesc* d : loaded_->host.registered()) {
    const KeloParameterListDesc& list = *static_cast<KeloPluginDesc*>(d)->getParamListDesc();
    for (int i = 0; i < list.getNumParamDefs(); ++i) {
      const KeloParamDef& p = *list.getParamDef(i);
      // The kind is tested first, so the float member is read only for float parameters.
      huge = huge || (p.type == kParamFloat && p.defaultValue.floatValue == 1e18f);
      minimum = minimum || (p.type == kParamInt && p.defaultValue.intValue == INT32_MIN);
      if (p.type == kParamString) {
        nullText = nullText || !p.defaultValue.text;
        // The pointer is tested before its first character is read; a null text counts for
        // nullText alone.
        emptyText = emptyText || (p.defaultValue.text && !*p.defaultValue.text);
        // In memory this text has seven characters with a single backslash. Had the escape been
        // decoded twice, a tab would stand in place of the backslash and the t.
        path = path || (p.defaultValue.text && std::string(p.defaultValue.text) == "C:\\temp");
      }
      // Searches for part of the meta text, after ruling out a null pointer that std::string could
      // not take.
      departure = departure || (p.meta && std::string(p.meta).find("minValue(0)") != std::string::npos);
    }
  }
  EXPECT_TRUE(huge);
  EXPECT_TRUE(minimum);
  EXPECT_TRUE(nullText);
  EXPECT_TRUE(emptyText);
  EXPECT_TRUE(path);
  EXPECT_TRUE(departure);
  // The null text and the empty text are different declarations.
  EXPECT_STREQ(def("PluginParameterStore", "param_name")->defaultValue.text, "");
}

}  // namespace
