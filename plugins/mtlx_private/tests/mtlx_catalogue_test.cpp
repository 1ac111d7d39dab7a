// Every descriptor of the loaded library against the library's own data
// files (read here by a reader of the test's own), oracles that do not come
// from those files (totals, meta strings, interface lists, helper tables),
// and spot checks of awkward declarations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include <kelo/shading.h>
#include <kutils/params/tirsel_mtlx_access.h>

#include "mtlx_desc.h"
#include "mtlx_test_library.h"

namespace {

using namespace KUtils;
using mtlx_private::MtlxNodeDesc;
using mtlx_private::MtlxParamDefault;
using mtlx_test::dataFile;
using mtlx_test::LoadedLibrary;
using plugin_test::jsonText;
using plugin_test::readTsv;

// Every interface id any descriptor of the library answers, and two it never does.
const uint64_t kInterfaceIds[] = {2004287487, 2004353026, 2004287520, 2004287490, 2005072101,
                                  2005072103, 2005072105, 2004287491, 2022030901};

// Splits at any white space; empty text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream split(text);
  std::string word;
  while (split >> word) out.push_back(word);
  return out;
}

// Yields one float per word, so callers can also check how many components a row has.
std::vector<float> floatsOf(const std::string& text) {
  std::vector<float> out;
  for (const auto& word : words(text)) out.push_back(std::strtof(word.c_str(), nullptr));
  return out;
}

// Puts alpha last, the order of the components in the data rows, so that both sides compare as
// plain vectors.
std::vector<float> floatsOf(const AColor& c) { return {c.color.r, c.color.g, c.color.b, c.alpha}; }

// The declaring call each code of the data files stands for.
const std::map<std::string, int32_t>& codeTypes() {
  // Several codes share one declared type and differ in the default they allow: Tc has three
  // components, Ta has four, and a default on T- or Tf- is reported as a failure in
  // expectDeclaration.
  static const std::map<std::string, int32_t> types = {
      {"Tf", kParamTextureFloat}, {"Tf-", kParamTextureFloat}, {"Ti", kParamTextureInt},
      {"Tc", kParamTexture},      {"Ta", kParamTexture},       {"T-", kParamTexture},
      {"Tm", kParamTextureMatrix}, {"Tt", kParamTextureTransform}, {"i", kParamInt},
      {"i[]", kParamInt},         {"f", kParamFloat},          {"s", kParamString},
      {"p", kParamPlugin},        {"o", kParamOutputTexture},  {"of", kParamOutputTextureFloat},
  };
  return types;
}

// Compares one definition with its data row: index, name, call, count,
// default and description.
void expectDeclaration(const KeloParameterListDesc& params, const std::vector<std::string>& row) {
  // The columns are node, index, parameter, code, count, default and description. A fatal check in
  // this helper leaves only the helper, so the caller goes on with the next row.
  ASSERT_EQ(row.size(), 7u);
  const std::string where = row[0] + "." + row[2];
  // Looked up by position and then compared by name, which pins the order of the parameters too.
  const KeloParamDef* def = params.getParamDef(std::stoi(row[1]));
  ASSERT_NE(def, nullptr) << where;
  EXPECT_STREQ(def->name, row[2].c_str()) << where;
  // An unknown code must stop here, since at() below would throw for it.
  ASSERT_EQ(codeTypes().count(row[3]), 1u) << where;
  EXPECT_EQ(def->type, codeTypes().at(row[3])) << where;
  // A dash in the count column stands for -1.
  EXPECT_EQ(def->count, row[4] == "-" ? -1 : std::stoi(row[4])) << where;
  EXPECT_EQ(def->meta, nullptr) << where;
  const std::optional<std::string> description = jsonText(row[6]);
  // A description missing in the data must be a null pointer in the definition, not an empty
  // string.
  EXPECT_EQ(def->description == nullptr, !description) << where;
  if (description && def->description) {
    EXPECT_EQ(*description, def->description) << where;
  }

  const std::string& code = row[3];
  const std::string& text = row[5];
  const KeloParamDefault& value = def->defaultValue;
  const bool none = text == "none" || text == "-";
  // Plug-in inputs and outputs are exempt from the hasDefault check. For a plug-in input the
  // default column holds the accepted interface id instead.
  if (code != "p" && !def->isOutput()) {
    EXPECT_EQ(def->hasDefault, none ? 0 : 1) << where;
  }
  if (none) return;
  if (code == "Ti" || code == "i" || code == "i[]") {
    EXPECT_EQ(value.intValue, std::stoi(text)) << where;
  } else if (code == "Tf" || code == "f") {
    // Exact equality is meant: the text is parsed straight to float, so a default that differs in
    // its last bit is reported.
    EXPECT_EQ(value.floatValue, std::strtof(text.c_str(), nullptr)) << where;
  } else if (code == "Tc") {
    // A colour default without alpha of its own stands as alpha 1.
    std::vector<float> expected = floatsOf(text);
    // Three components in the data become four: 0.8 0.8 0.8 is compared as 0.8 0.8 0.8 1.
    ASSERT_EQ(expected.size(), 3u) << where;
    expected.push_back(1.0f);
    EXPECT_EQ(floatsOf(value.acolor), expected) << where;
  } else if (code == "Ta") {
    EXPECT_EQ(floatsOf(value.acolor), floatsOf(text)) << where;
  } else if (code == "Tm") {
    // Any text other than "identity" is taken as a value-initialised matrix.
    EXPECT_EQ(value.matrix, text == "identity" ? Matrix::identity() : Matrix{}) << where;
  } else if (code == "Tt") {
    EXPECT_EQ(value.transform.m, text == "identity" ? Matrix::identity() : Matrix{}) << where;
    // The data has no column for the offset, so it is required to be zero in both cases.
    EXPECT_EQ(value.transform.offset, (Vector{0, 0, 0})) << where;
  } else if (code == "s") {
    // Must be fatal, because the comparison below reads the pointer as a C string.
    ASSERT_NE(value.text, nullptr) << where;
    EXPECT_EQ(jsonText(text), value.text) << where;
  } else if (code == "p") {
    EXPECT_EQ(def->acceptedInterface, std::stoull(text)) << where;
  } else {
    ADD_FAILURE() << where << ": a default for code " << code;
  }
}

// Compares one helper-table record with its data row.
void expectTableRecord(const MtlxParamDefault& record, const std::vector<std::string>& row) {
  // The columns are table, position, parameter, type code and value; the position is not read
  // here.
  ASSERT_EQ(row.size(), 5u);
  const std::string where = row[0] + "." + row[2];
  // A null name belongs to the end record, so it means that the table holds fewer records than the
  // data.
  ASSERT_NE(record.name, nullptr) << where;
  EXPECT_STREQ(record.name, row[2].c_str()) << where;
  EXPECT_EQ(record.type, std::stoi(row[3])) << where;
  // The type code decides which kind the tagged value must have: a number for 0 and 1, a colour
  // for 2 and 3, text for 7. The kind is compared before the value is read.
  switch (record.type) {
    case 0:
    case 1:
      EXPECT_EQ(record.value.kind(), TaggedValue::kNumber) << where;
      // Parsed as a double, unlike the parameter defaults above, which are compared as floats.
      EXPECT_EQ(record.value.getNumber(), std::strtod(row[4].c_str(), nullptr)) << where;
      break;
    case 2:
    case 3:
      EXPECT_EQ(record.value.kind(), TaggedValue::kAColor) << where;
      EXPECT_EQ(floatsOf(record.value.getAColor()), floatsOf(row[4])) << where;
      break;
    case 7: {
      EXPECT_EQ(record.value.kind(), TaggedValue::kTextPair) << where;
      const CharString text = record.value.getText();
      ASSERT_NE(text.ptr(), nullptr) << where;
      EXPECT_EQ(jsonText(row[4]), text.ptr()) << where;
      break;
    }
    default: ADD_FAILURE() << where << ": type code " << record.type;
  }
}

// Stricter than the loop in recordsOf, which stops at a null name alone: type and value must be
// blank as well.
bool isEndRecord(const MtlxParamDefault& record) {
  return record.name == nullptr && record.type == 0 && record.value.kind() == TaggedValue::kEmpty;
}

// The records of a table before its end record.
std::vector<const MtlxParamDefault*> recordsOf(const MtlxParamDefault* table) {
  // A null table gives the same empty list as a table with just an end record. Tests that must
  // tell the two apart look at the pointer itself.
  std::vector<const MtlxParamDefault*> out;
  for (; table && table->name; ++table) out.push_back(table);
  return out;
}

// Loads the library once for the whole suite. The tests share it, so they must leave it as they
// found it; the one that makes nodes deletes them again.
class MtlxCatalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loaded_ = new LoadedLibrary(); }
  static void TearDownTestSuite() {
    delete loaded_;
    loaded_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the library
  // without checking it again.
  void SetUp() override { ASSERT_NE(loaded_->library, nullptr); }

  // Virtual operations are called through the base: the node descriptor
  // class is final, so calls through it would bind to the test's own copy.
  static const KeloPluginDesc* desc(const std::string& name) { return loaded_->desc(name.c_str()); }
  static const MtlxParamDefault* paramDefaults(const PluginDesc* d) {
    // The cast is unchecked, so the argument must be a descriptor of this library.
    return static_cast<const MtlxNodeDesc*>(d)->paramDefaults();
  }
  static const MtlxParamDefault* paramDefaults(const std::string& name) { return paramDefaults(desc(name)); }
  static const KeloParamDef* def(const char* type, const char* param) {
    const KeloPluginDesc* d = desc(type);
    // Gives null for an unknown type, and callers assert on the result before they read it.
    return d ? d->getParamListDesc()->findParamDef(param) : nullptr;
  }
  // Descriptors in registration order.
  static std::vector<PluginDesc*> registrationOrder() {
    // The host lists the newest registration first, hence the reversed copy.
    return {loaded_->host.registered().rbegin(), loaded_->host.registered().rend()};
  }

  static LoadedLibrary* loaded_;
};

LoadedLibrary* MtlxCatalogue::loaded_ = nullptr;

// Walks two files in step with the library: row i of the descriptors belongs to the i-th
// registration, and the parameter rows of all descriptors follow one another in a single file,
// read through one running position.
TEST_F(MtlxCatalogue, EveryDescriptorMatchesTheData) {
  const auto descriptors = readTsv(dataFile("descriptors.tsv"));
  const auto params = readTsv(dataFile("params.tsv"));
  const auto tableRows = readTsv(dataFile("param_tables.tsv"));
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  // Groups the rows by table name and keeps their order in the file, which must be the order of
  // the records.
  for (const auto& row : tableRows) tables[row[0]].push_back(row);
  const std::vector<PluginDesc*> order = registrationOrder();
  // Fatal, since the loop uses the same index for both lists.
  ASSERT_EQ(descriptors.size(), order.size());

  size_t next = 0;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const auto& row = descriptors[i];
    // Name, id, meta text, interface ids, parameter count, one column that is not read here, and
    // the helper table.
    ASSERT_EQ(row.size(), 7u) << i;
    const std::string& name = row[0];
    // Checks the position in the registration order; the descriptor used below is then looked up
    // by name, which covers the lookup as well.
    EXPECT_EQ(order[i]->getName(), name) << i;
    const KeloPluginDesc* d = desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->getPluginID(), std::stoull(row[1])) << name;
    ASSERT_NE(d->getMetaInfo(), nullptr) << name;
    EXPECT_EQ(jsonText(row[2]), d->getMetaInfo()) << name;

    std::string ids = row[3];
    // The ids are separated by commas, while words() splits at white space.
    std::replace(ids.begin(), ids.end(), ',', ' ');
    std::set<uint64_t> listed;
    for (const auto& id : words(ids)) listed.insert(std::stoull(id));
    // Works in both directions: an id in the row must be answered, and every other id of the list
    // must be refused.
    for (uint64_t id : kInterfaceIds) EXPECT_EQ(d->supportsInterface(id), listed.count(id) == 1) << name << " " << id;

    const KeloParameterListDesc& list = *d->getParamListDesc();
    const int count = std::stoi(row[4]);
    EXPECT_EQ(list.getNumParamDefs(), count) << name;
    // The position in the parameter rows carries over from one descriptor to the next; a count of
    // 3 uses up exactly three rows.
    for (int p = 0; p < count; ++p, ++next) {
      ASSERT_LT(next, params.size());
      // If a count and its rows disagree, the position slips into the rows of another node. The
      // name shows this at once, before wrong rows are compared.
      ASSERT_EQ(params[next][0], name);
      expectDeclaration(list, params[next]);
    }

    // There are three cases: a blank column means no table at all, "empty" means a table with
    // nothing but its end record, and any other text names a group of rows.
    const MtlxParamDefault* table = paramDefaults(d);
    if (row[6].empty()) {
      EXPECT_EQ(table, nullptr) << name;
      continue;
    }
    ASSERT_NE(table, nullptr) << name;
    const auto& expected = row[6] == "empty" ? std::vector<std::vector<std::string>>{} : tables.at(row[6]);
    for (size_t r = 0; r < expected.size(); ++r) expectTableRecord(table[r], expected[r]);
    // The record right behind the last expected one must be the end record, so surplus records are
    // found too.
    EXPECT_TRUE(isEndRecord(table[expected.size()])) << name;
  }
  // Finds parameter rows left over after the last descriptor.
  EXPECT_EQ(next, params.size());
}

TEST_F(MtlxCatalogue, TotalsIdsAndBlocks) {
  const std::vector<PluginDesc*> order = registrationOrder();
  // The three addends are the registration blocks, 640 types in all; the positions tested below
  // are computed from the same numbers.
  ASSERT_EQ(order.size(), 219u + 175u + 246u);
  std::set<uint64_t> ids;
  std::set<std::string> names;
  for (PluginDesc* d : order) {
    // Ids are passed as 64-bit numbers but must fit into 32 bits.
    EXPECT_LT(d->getPluginID(), uint64_t{1} << 32) << d->getName();
    ids.insert(d->getPluginID());
    names.insert(d->getName());
  }
  // A set drops duplicates, so a full count proves that no id and no name occurs twice.
  EXPECT_EQ(ids.size(), 640u);
  EXPECT_EQ(names.size(), 640u);
  // The primvar readers come first; the second block ends with the
  // signature texture, and its first block after the first 219.
  EXPECT_STREQ(order.front()->getName(), "ND_UsdPrimvarReader_boolean");
  EXPECT_STREQ(order[219 + 175 - 1]->getName(), "TexMtlxSignature");
  EXPECT_EQ(order[219 + 175 - 1]->getPluginID(), 2678038040u);
}

// Counts the exact meta strings. The bracketed form with its leading space is a string of its own
// and not a variant of "gpuSupport=(none)", so its eight types are also pinned by name.
TEST_F(MtlxCatalogue, MetaStrings) {
  std::map<std::string, int> metas;
  std::set<std::string> bracketed;
  for (PluginDesc* d : registrationOrder()) {
    ASSERT_NE(d->getMetaInfo(), nullptr) << d->getName();
    ++metas[d->getMetaInfo()];
    if (std::string(d->getMetaInfo()) == " [gpuSupport=(none)]") bracketed.insert(d->getName());
  }
  // The counts add up to 640, so no descriptor may carry a sixth string.
  EXPECT_EQ(metas, (std::map<std::string, int>{{"gpuSupport=(full)", 127},
                                               {"gpuSupport=(partial)", 489},
                                               {"gpuSupport=(none)", 15},
                                               {" [gpuSupport=(none)]", 8},
                                               {"", 1}}));
  EXPECT_EQ(bracketed, (std::set<std::string>{"ND_extract_float", "ND_hinvlinear_float", "ND_huniformcubic_color3",
                                              "ND_huniformcubic_float", "ND_huniformramp_color3",
                                              "ND_huniformramp_float", "ND_multiply_surfaceshaderF",
                                              "ND_normalmap_vector3"}));
  EXPECT_STREQ(desc("TexMtlxSignature")->getMetaInfo(), "");
}

// Groups the descriptors by the set of ids they answer. The key follows the order of
// kInterfaceIds, not that of the descriptor, so the expected lists must be written in that order.
TEST_F(MtlxCatalogue, InterfaceLists) {
  std::map<std::vector<uint64_t>, int> lists;
  for (PluginDesc* d : registrationOrder()) {
    std::vector<uint64_t> list;
    for (uint64_t id : kInterfaceIds) {
      if (d->supportsInterface(id)) list.push_back(id);
    }
    ++lists[list];
  }
  // The counts again add up to 640, and the first id stands in every list.
  EXPECT_EQ(lists, (std::map<std::vector<uint64_t>, int>{{{2004287487, 2004353026}, 601},
                                                         {{2004287487, 2004287520}, 23},
                                                         {{2004287487, 2004287520, 2004287490}, 8},
                                                         {{2004287487, 2004287490}, 1},
                                                         {{2004287487, 2005072101}, 3},
                                                         {{2004287487, 2005072103}, 2},
                                                         {{2004287487, 2005072105}, 2}}));
  EXPECT_FALSE(desc("ND_surface")->supportsInterface(2004353026));
  EXPECT_FALSE(desc("ND_transpose_matrix33")->supportsInterface(2004353026));
  // Together with the next line this identifies the single type counted above with 2004287490 but
  // without 2004287520.
  EXPECT_TRUE(desc("ND_mix_surfaceshader")->supportsInterface(2004287490));
  EXPECT_FALSE(desc("ND_mix_surfaceshader")->supportsInterface(2004287520));
}

TEST_F(MtlxCatalogue, HelperTables) {
  int empty = 0;
  for (PluginDesc* d : registrationOrder()) {
    const MtlxParamDefault* table = paramDefaults(d);
    // Counts tables that exist but hold no records; a null table is not counted.
    if (table && isEndRecord(table[0])) ++empty;
  }
  EXPECT_EQ(empty, 183);

  const auto surface = recordsOf(paramDefaults("ND_standard_surface_surfaceshader"));
  // Just two of the 16 records have type 1, 2 or 3, and the lists below name them.
  ASSERT_EQ(surface.size(), 16u);
  std::vector<std::string> colours, floats;
  for (const MtlxParamDefault* record : surface) {
    if (record->type == 2 || record->type == 3) colours.push_back(record->name);
    if (record->type == 1) floats.push_back(record->name);
  }
  EXPECT_EQ(colours, std::vector<std::string>{"reflect"});
  EXPECT_EQ(floats, std::vector<std::string>{"translucency_scatter_coeff"});

  const auto preview = recordsOf(paramDefaults("ND_UsdPreviewSurface_surfaceshader"));
  ASSERT_EQ(preview.size(), 4u);
  for (const MtlxParamDefault* record : preview) {
    EXPECT_EQ(record->type, 0) << record->name;
    EXPECT_EQ(record->value.getNumber(), 1.0) << record->name;
  }
  EXPECT_EQ(recordsOf(paramDefaults("ND_extract_float")).size(), 3u);

  // The vertex-colour reader's table holds the text "Cd".
  bool found = false;
  for (PluginDesc* d : registrationOrder()) {
    // Descriptors without a table yield an empty list here and need no test of their own.
    for (const MtlxParamDefault* record : recordsOf(paramDefaults(d))) {
      if (record->type != 7) continue;
      EXPECT_STREQ(record->name, "channel_name");
      EXPECT_STREQ(record->value.getText().ptr(), "Cd");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Classes of one group share their table.
  EXPECT_EQ(paramDefaults("ND_clamp_color3"), paramDefaults("ND_clamp_vector4FA"));
}

// A declaration picked by hand. The floats are four for a colour, one for a float texture and none
// for integers and matrices.
struct SpotCase {
  const char* type;
  const char* param;
  int32_t kind;
  int32_t count;
  std::vector<float> floats;  // the default's components, when it has floats
};

// The values are written out here rather than read from the data files, so an error shared by the
// library and its data would still be noticed.
TEST_F(MtlxCatalogue, AwkwardDeclarations) {
  EXPECT_EQ(desc("ND_frame_float")->getParamListDesc()->getNumParamDefs(), 0);
  EXPECT_EQ(desc("ND_standard_surface_surfaceshader")->getParamListDesc()->getNumParamDefs(), 42);

  // Defaults follow the type and not just the parameter: the divisor of a vector2 is 1 1 0 1, with
  // its unused third component at 0.
  const SpotCase cases[] = {
      {"ND_divide_vector2", "in2", kParamTexture, -1, {1, 1, 0, 1}},
      {"ND_hsvadjust_color4", "amount", kParamTexture, -1, {0, 1, 1, 1}},
      {"ND_dotproduct_float", "in1", kParamTexture, -1, {0, 0, 0, 0}},
      {"ND_fractal3d_vector2", "amplitude", kParamTexture, -1, {1, 1, 0, 1}},
      {"ND_splitlr_float", "center", kParamTextureFloat, -1, {0.5f}},
      {"ND_grid_color3", "thickness", kParamTextureFloat, -1, {0.05f}},
      {"ND_image_float", "default_", kParamTextureFloat, -1, {0}},
      {"ND_image_color4", "default_", kParamTexture, -1, {0, 0, 0, 0}},
      {"ND_image_color3", "raw_pixels", kParamInt, 0, {}},
      {"ND_image_color3", "raw_alpha_pixels", kParamInt, 0, {}},
      {"ND_UsdUVTexture", "fallback", kParamTexture, -1, {0, 0, 0, 1}},
      {"ND_premult_color4", "in", kParamTexture, -1, {0, 0, 0, 1}},
      {"ND_standard_surface_surfaceshader", "base_color", kParamTexture, -1, {0.8f, 0.8f, 0.8f, 1}},
      {"ND_standard_surface_surfaceshader", "specular_roughness", kParamTextureFloat, -1, {0.2f}},
      {"ND_UsdPreviewSurface_surfaceshader", "opacity", kParamTextureFloat, -1, {1}},
      {"ND_UsdPreviewSurface_surfaceshader", "clearcoatRoughness", kParamTextureFloat, -1, {0.01f}},
      {"ND_transformmatrix_vector3", "mat", kParamTextureMatrix, -1, {}},
      {"ND_transformmatrix_vector4", "mat", kParamTextureTransform, -1, {}},
  };
  for (const SpotCase& c : cases) {
    const std::string where = std::string(c.type) + "." + c.param;
    const KeloParamDef* d = def(c.type, c.param);
    ASSERT_NE(d, nullptr) << where;
    EXPECT_EQ(d->type, c.kind) << where;
    EXPECT_EQ(d->count, c.count) << where;
    // Matrix and transform parameters match no branch, so the loop compares just their kind and
    // count.
    if (c.kind == kParamTexture) {
      EXPECT_EQ(floatsOf(d->defaultValue.acolor), c.floats) << where;
    } else if (c.kind == kParamTextureFloat) {
      EXPECT_EQ(d->defaultValue.floatValue, c.floats.at(0)) << where;
    } else if (c.kind == kParamInt) {
      EXPECT_EQ(d->defaultValue.intValue, 0) << where;
    }
  }
  for (const char* type : {"ND_fractal3d_color3", "ND_cellnoise3d_float"}) {
    ASSERT_NE(def(type, "position"), nullptr) << type;
    // Here the missing default is itself the expected result.
    EXPECT_EQ(def(type, "position")->hasDefault, 0) << type;
  }
  // The default depends on the role of the matrix: a transform starts from the identity, the
  // second operand of an addition from a value-initialised matrix.
  EXPECT_EQ(def("ND_transformmatrix_vector4", "mat")->defaultValue.transform.m, Matrix::identity());
  EXPECT_EQ(def("ND_add_matrix44", "in2")->defaultValue.transform.m, Matrix{});
  EXPECT_STREQ(def("ND_tangent_vector3", "space")->defaultValue.text, "object");
  // The signature texture: a plug-in input of any Kelo plug-in and the
  // signature number 2.
  ASSERT_EQ(desc("TexMtlxSignature")->getParamListDesc()->getNumParamDefs(), 2);
  EXPECT_EQ(def("TexMtlxSignature", "input")->type, kParamPlugin);
  // This id stands in every interface list counted above, which is why the input takes any node of
  // the library.
  EXPECT_EQ(def("TexMtlxSignature", "input")->acceptedInterface, 2004287487u);
  EXPECT_EQ(def("TexMtlxSignature", "signature")->type, kParamInt);
  EXPECT_EQ(def("TexMtlxSignature", "signature")->defaultValue.intValue, 2);
  EXPECT_EQ(def("ND_triplanarprojection_color3", "upaxis")->defaultValue.intValue, 2);
}

}  // namespace

namespace {

// Every type makes a node of its family: it answers the value interfaces
// its descriptor lists itself; the shading interfaces of shader nodes are
// their implementation's, answered once a frame built it.
TEST_F(MtlxCatalogue, EveryDescriptorMakesANodeOfItsFamily) {
  int made = 0;
  for (PluginDesc* d : registrationOrder()) {
    Plugin* node = loaded_->manager->newPluginByName(d->getName(), nullptr, nullptr);
    ASSERT_NE(node, nullptr) << d->getName();
    ++made;
    // Compares addresses: the node must refer to the registered descriptor itself, not to a copy.
    EXPECT_EQ(node->getPluginDesc(), d);
    ASSERT_NE(getKeloPluginInterface(node), nullptr) << d->getName();
    // True for types whose descriptor lists a BSDF or material interface.
    const bool shader = d->supportsInterface(kBSDFInterfaceId) || d->supportsInterface(kMaterialInterfaceId);
    for (uint64_t id : kInterfaceIds) {
      // No frame is begun in this test, so the two shading interfaces are left out even where the
      // descriptor lists them.
      if (!d->supportsInterface(id) || id == kBSDFInterfaceId || id == kMaterialInterfaceId) continue;
      PluginInterface* answer = node->getInterface(id);
      // An answer can be a kind marker instead of an interface, so both conditions must hold
      // before the id is asked through the pointer.
      ASSERT_TRUE(answer && !isKindMarker(answer)) << d->getName() << " " << id;
      EXPECT_EQ(answer->getInterfaceID(), id) << d->getName();
    }
    // Nodes built on an implementation offer the main program's access.
    if (shader) {
      EXPECT_NE(node->getInterface(kTirselMtlXAccessInterfaceId), nullptr) << d->getName();
    }
    // Deleted in each round, so no node outlives its check and the shared library is left without
    // them.
    loaded_->manager->deletePlugin(node);
  }
  // Guards against a loop that passes because it had nothing to visit.
  EXPECT_EQ(made, 640);
}

}  // namespace
