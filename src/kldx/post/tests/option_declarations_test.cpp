// Every declared option against the test's own reading of the catalogue
// tables the declarations are generated from.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "options_fixture.h"
#include "test_paths.h"

namespace kldx::options_test {
namespace {

using Row = std::vector<std::string>;

// Splits a tab-separated table into rows of cells. There is no header handling, so a heading line
// would count as a row. A file that cannot be opened gives no rows, which the callers catch by
// asserting the row count first.
std::vector<Row> readTable(const std::string& name) {
  std::ifstream in(std::string(PELLORN_OPTION_TABLES_DIR) + "/" + name);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    Row cells;
    std::stringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    // getline yields no last cell when the line ends in a tab. For a line holding a, tab, b, tab
    // it returns two cells, and this adds the empty third so that the columns stay aligned.
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

// The columns of a row, named.
struct Cells {
  // Keeps a reference, so the row has to outlive this object. Access goes through at, which throws
  // on a short row instead of reading past its end.
  explicit Cells(const Row& r) : row(r) {}
  const std::string& operator[](int column) const { return row.at(column); }
  const Row& row;
};

// The values are column positions counted from 0, so the order here has to match the tables; a
// name added or removed in the middle shifts those after it.
enum Column {
  kIndex, kKey, kSlot, kType, kDefault, kLabel, kFlags, kSubstate, kSliderMin, kSliderMax, kHardMin,
  kHardMax, kStep, kDecimals, kQuantity, kUnits, kWrapping, kCustomSetter, kItems, kHelp, kHelpCopyOf, kFilePath
};

// An empty cell is a parse error in JSON, so a column without a value has to hold null. The error
// is recorded without stopping the test.
rapidjson::Document json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

std::string jsonText(const std::string& text) {
  const rapidjson::Document d = json(text);
  return d.IsString() ? d.GetString() : std::string();
}

// A null pointer becomes an empty string, because building a std::string from null is undefined.
// Unset and empty texts therefore compare equal.
std::string textOf(const KUtils::CharString& s) { return s.ptr() == nullptr ? std::string() : s.ptr(); }

bool isInt(const std::string& type) { return type == "int" || type == "enum"; }

// strtof rounds the text straight to a float, so 0.1 in a table equals the literal 0.1f exactly.
// stoi throws on an empty cell, so callers test for that first.
Variant number(const std::string& type, const std::string& text) {
  if (isInt(type)) return intValue(std::stoi(text));
  return floatValue(std::strtof(text.c_str(), nullptr));
}

// Each type has its own spelling in the table: 1 for a true bool, three numbers separated by
// spaces for a colour, JSON for a string.
Variant defaultOf(const std::string& type, const std::string& text) {
  if (type == "bool") return boolValue(text == "1");
  if (type == "colour") {
    std::stringstream parts(text);
    float r, g, b;
    parts >> r >> g >> b;
    return colourValue(r, g, b);
  }
  if (type == "string") return stringValue(jsonText(text).c_str());
  return number(type, text);
}

Variant::Type tagOf(const std::string& type) {
  if (type == "bool") return Variant::Type::Bool;
  if (isInt(type)) return Variant::Type::Int;
  if (type == "float") return Variant::Type::Float;
  if (type == "colour") return Variant::Type::Color;
  return Variant::Type::String;
}

// The range a description must hold: the row's, or the kind default.
VariantPair rangeOf(const std::string& type, const std::string& low, const std::string& high) {
  // The low cell decides for both ends, so a row has to fill in both or neither. Bools, colours
  // and strings fall through to an empty pair.
  if (!low.empty()) return {number(type, low), number(type, high)};
  if (isInt(type)) return {intValue(INT32_MIN), intValue(INT32_MAX)};
  if (type == "float") return {floatValue(-FLT_MAX), floatValue(FLT_MAX)};
  return {};
}

// For an expected type of None the matching type is enough, as there is no value to compare.
void expectSame(const Variant& actual, const Variant& expected, const std::string& what) {
  EXPECT_EQ(actual.type(), expected.type()) << what;
  if (expected.type() != Variant::Type::None) {
    EXPECT_TRUE(actual == expected) << what;
  }
}

// Compares one table row with one declared property. An empty cell stands for a default that the
// test spells out itself, such as 3 decimals or a step of 1 for ints and 0.1 for floats. The
// failing ASSERTs leave this function but not the calling test, so the remaining rows are still
// checked.
void checkDeclaration(const Cells& c, const Property& property) {
  const PropertyDesc& d = property.desc();
  const std::string key = c[kKey];
  const std::string type = c[kType];
  SCOPED_TRACE(key);
  EXPECT_EQ(textOf(d.key), key);
  EXPECT_EQ(d.type, tagOf(type));
  expectSame(d.defaultValue, defaultOf(type, c[kDefault]), "default");
  expectSame(property.value(), d.defaultValue, "value of a new property");
  // A null label means one made from the key, while an empty string is a label in its own right
  // and has to stay empty.
  const rapidjson::Document label = json(c[kLabel]);
  EXPECT_EQ(textOf(d.label), label.IsNull() ? textOf(PropertyDescriptionsManager::labelFromKey(key.c_str()))
                                            : std::string(label.GetString()));
  // The thumbnail flag is the program's own, beside the table's flag word.
  EXPECT_EQ(d.flags & ~RendererOptionsImpl::kAffectsMaterialThumbnails, std::stoul(c[kFlags]));
  EXPECT_EQ(d.stateCategories, std::stoul(c[kSubstate]));

  const VariantPair slider = rangeOf(type, c[kSliderMin], c[kSliderMax]);
  const VariantPair hard = rangeOf(type, c[kHardMin], c[kHardMax]);
  expectSame(d.softRange.first, slider.first, "slider minimum");
  expectSame(d.softRange.second, slider.second, "slider maximum");
  expectSame(d.hardRange.first, hard.first, "hard minimum");
  expectSame(d.hardRange.second, hard.second, "hard maximum");
  if (!c[kStep].empty()) {
    expectSame(d.step, number(type, c[kStep]), "step");
  } else if (isInt(type)) {
    expectSame(d.step, intValue(1), "step");
  } else if (type == "float") {
    expectSame(d.step, floatValue(0.1f), "step");
  }
  EXPECT_EQ(d.decimals, c[kDecimals].empty() ? 3 : std::stoi(c[kDecimals]));

  // A quantity shows the stored value 1 as 100 %, 360 degrees or 1 m.
  const std::string quantity = c[kQuantity];
  std::string suffix = jsonText(c[kUnits]);
  double shownOne = 1.0;
  // The comma joins two assignments under one if: the quantity replaces the suffix from the units
  // column and sets the factor as well.
  if (quantity == "fractionShownAsPercent") suffix = " %", shownOne = 100.0;
  if (quantity == "angleIn01") suffix = " \xC2\xB0", shownOne = 360.0;
  if (quantity == "angleInRadians") suffix = " \xC2\xB0", shownOne = 180.0 / 3.141592653589793;
  if (quantity == "distance") suffix = " m";
  EXPECT_EQ(textOf(d.unitSuffix), suffix);
  // A distance changes the suffix but keeps the factor 1, so it must have no conversion, like an
  // option without a quantity. For radians the value 1 has to show as about 57.296.
  if (shownOne != 1.0) {
    ASSERT_TRUE(d.toUI);
    EXPECT_NEAR(d.toUI(floatValue(1.0f)).asFloat(), shownOne, 1e-3);
  } else {
    EXPECT_FALSE(d.toUI);
  }

  EXPECT_EQ(d.wraps, c[kWrapping] == "1");
  EXPECT_EQ(static_cast<bool>(d.setter), c[kCustomSetter] == "1");

  const rapidjson::Document items = json(c[kItems]);
  if (items.IsNull()) {
    EXPECT_EQ(d.enumItems.count(), 0);
  } else {
    // The counts must agree before the loop, which uses one index for both the declared items and
    // the JSON array of value and label pairs.
    ASSERT_EQ(d.enumItems.count(), static_cast<int>(items.Size()));
    for (int i = 0; i < d.enumItems.count(); ++i) {
      EXPECT_EQ(d.enumItems[i].value, items[i][0].GetInt());
      EXPECT_EQ(textOf(d.enumItems[i].label), items[i][1].GetString());
      EXPECT_EQ(d.enumItems[i].name.ptr(), nullptr);
    }
  }

  EXPECT_EQ(textOf(d.helpText), jsonText(c[kHelp]));

  const rapidjson::Document path = json(c[kFilePath]);
  if (path.IsNull()) {
    EXPECT_EQ(d.fileFilters.count(), 0);
    EXPECT_TRUE(d.hoverPreview);
  } else {
    const auto& filters = path["filters"];
    ASSERT_EQ(d.fileFilters.count(), static_cast<int>(filters.Size()));
    for (int i = 0; i < d.fileFilters.count(); ++i) EXPECT_EQ(textOf(d.fileFilters[i]), filters[i].GetString());
    EXPECT_EQ(textOf(d.fileButtonText), path["action"].GetString());
    EXPECT_EQ(textOf(d.fileDialogCaption), path["title"].GetString());
    EXPECT_EQ(textOf(d.fileDialogFilter), path["filter"].GetString());
    EXPECT_EQ(textOf(d.noFileText), path["empty"].GetString());
    EXPECT_EQ(d.hoverPreview, path["hover_preview"].GetBool());
  }
}

// The property stored in the member a description names.
const Property* memberProperty(const void* members, const PropertyDesc& desc) {
  // The offset counts bytes from the start of the members struct. Callers therefore cast to that
  // base before the pointer becomes void, since the base need not start where the whole object
  // does.
  const Property* p = nullptr;
  std::memcpy(&p, static_cast<const char*>(members) + desc.memberOffset, sizeof p);
  return p;
}

TEST_F(OptionsTest, RendererOptionsAreDeclaredAsTheirTableSays) {
  const std::vector<Row> rows = readTable("renderer-options.tsv");
  ASSERT_EQ(rows.size(), 210u);
  ASSERT_EQ(rlist.count(), 210);
  EXPECT_EQ(renderer.propertyList, &rlist);
  for (const Row& row : rows) {
    const Cells c(row);
    // The row's index column picks the property, so the table's line order does not matter, but
    // the list position does.
    const Property* p = rlist.at(std::stoi(c[kIndex]));
    checkDeclaration(c, *p);
    EXPECT_EQ(memberProperty(static_cast<const RendererOptionMembers*>(&renderer), p->desc()), p) << c[kKey];
    EXPECT_EQ(p->owner(), &renderer.owner());
  }
  // Only the viewport's dynamic textures reach the other cores' pictures.
  std::vector<std::string> thumbnailFlagged;
  for (int i = 0; i < rlist.count(); ++i)
    if ((rlist.at(i)->desc().flags & RendererOptionsImpl::kAffectsMaterialThumbnails) != 0)
      thumbnailFlagged.emplace_back(rlist.at(i)->desc().key.ptr());
  EXPECT_EQ(thumbnailFlagged, std::vector<std::string>{"enable_dynamic_textures"});
  // These positions are written out here, so they hold even if table and declarations were
  // reordered together.
  EXPECT_STREQ(rlist.at(0)->desc().key.ptr(), "enable_gi");
  EXPECT_STREQ(rlist.at(1)->desc().key.ptr(), "enable_refl");
  EXPECT_STREQ(rlist.at(2)->desc().key.ptr(), "enable_coat");
}

TEST_F(OptionsTest, PostProcessOptionsAreDeclaredAsTheirTableSays) {
  const std::vector<Row> rows = readTable("postprocess-options.tsv");
  ASSERT_EQ(rows.size(), 66u);
  ASSERT_EQ(plist.count(), 66);
  EXPECT_EQ(post.propertyList, &plist);
  for (const Row& row : rows) {
    const Cells c(row);
    const Property* p = plist.at(std::stoi(c[kIndex]));
    checkDeclaration(c, *p);
    // Slot n is the n-th property pointer after the list pointer.
    EXPECT_EQ(p->desc().memberOffset, static_cast<int64_t>(std::stoi(c[kSlot]) * sizeof(Property*))) << c[kKey];
    EXPECT_EQ(memberProperty(static_cast<const PostProcessOptionMembers*>(&post), p->desc()), p) << c[kKey];
  }
  // Fixed pairs of member and list position, checked without the table: the error text follows the
  // colour space.
  EXPECT_EQ(post.lut_path_error, plist.at(19));
  EXPECT_EQ(post.lut_colorspace, plist.at(18));
}

// A second declaration in the same registry has to leave both groups alone. A repeated group would
// change its index, and repeated options would raise the counts above 210 and 66.
TEST_F(OptionsTest, DeclaringAgainAddsNothing) {
  PropertyDescriptionsManager& manager = sharedManager();
  const int32_t rendererGroup = RendererOptionsImpl::group(manager).index();
  const int32_t postGroup = PostProcessOptionsImpl::group(manager).index();
  RendererOptionsImpl::createRendererOptionsPropertyDescs(manager);
  PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
  EXPECT_EQ(RendererOptionsImpl::group(manager).index(), rendererGroup);
  EXPECT_EQ(PostProcessOptionsImpl::group(manager).index(), postGroup);
  EXPECT_NE(rendererGroup, postGroup);
  EXPECT_EQ(RendererOptions(manager).properties().count(), 210);
  EXPECT_EQ(PostProcessOptions(manager).properties().count(), 66);
  EXPECT_STREQ(RendererOptionsImpl::group(manager).ptr(), "RendererOptions");
  EXPECT_STREQ(PostProcessOptionsImpl::group(manager).ptr(), "PostProcessOptions");
}

// Each registry gets its own declarations: options made from a registry
// never refer into another one, which may be gone.
TEST(OptionRegistries, EachRegistryHoldsItsOwnDeclarations) {
  // The registry of the first round is destroyed before the second begins, so declarations
  // remembered outside a registry would be missing or stale in round 1. The option objects come
  // after the registry and are thus destroyed before it.
  for (int round = 0; round < 2; ++round) {
    auto manager = std::make_unique<PropertyDescriptionsManager>();
    RendererOptionsImpl::createRendererOptionsPropertyDescs(*manager);
    PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(*manager);
    RendererOptions renderer(*manager);
    PostProcessOptions post(*manager);
    EXPECT_EQ(renderer.properties().count(), 210) << round;
    EXPECT_EQ(post.properties().count(), 66) << round;
  }
}

// Options declared without a label take one made from the key; an empty
// label stays empty.
TEST_F(OptionsTest, LabelsWithoutTextComeFromTheKey) {
  // The key's underscores become spaces, a leading one is dropped and the first letter is raised:
  // _render_element_flags gives Render element flags.
  const struct {
    PropertyList& list;
    const char* key;
    const char* label;
  } cases[] = {
      {rlist, "xr_depth_reprojection", "Xr depth reprojection"},
      {rlist, "global_light_mult_color", "Global light mult color"},
      {rlist, "_render_element_flags", "Render element flags"},
      {rlist, "light_tree_even_split_coeff", ""},
      {plist, "auto_exposure_time", "Auto exposure time"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(option(c.list, c.key).desc().label), c.label) << c.key;
}

TEST(OptionObjects, NeedTheirDeclarations) {
  PropertyDescriptionsManager empty;
  // Brings the shared registry into being, so the exceptions show that the options look in the
  // registry they are given and not in another that exists.
  sharedManager();
  EXPECT_THROW(RendererOptions{empty}, std::logic_error);
  EXPECT_THROW(PostProcessOptions{empty}, std::logic_error);
}

}  // namespace
}  // namespace kldx::options_test
