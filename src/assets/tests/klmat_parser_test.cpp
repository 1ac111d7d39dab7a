// Material library documents read into the container and handed on as the
// plug-in conversion's document: both grammar versions, value conversions,
// the document's folder and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/klmat_parser.h"
#include "kutils/streams/pbuf_stream.h"

namespace {

namespace KLM = KUtils::KLMatParser;

// A version-0 document with one plug-in holding one parameter.
std::string asset0(const std::string& parameter, const std::string& root = "klmat") {
  // The root word goes into both the opening and closing tags, so any root name gives well-formed
  // text. The plug-in's instance name comes from the Asset's url, "Mat01", and its type from the
  // keloplugin's name.
  return "<" + root + R"( version="0"><Asset url="Mat01"><plugin><keloplugin name="BRDFVRayMtl" type="material" version="2"><parameters>)" +
         parameter + "</parameters></keloplugin></plugin></Asset></" + root + ">";
}

// Error and document travel together, so a test can look at what the document holds whether or not
// the parse succeeded.
struct Parsed {
  KUtils::ErrorCode error;
  kldx::KLMatDocument document;
};

// Each call makes its own parser and document, so no case sees what an earlier one left. The text
// comes from memory; the path is passed beside it, and the folder test expects "/lib/mats" from
// the default one.
Parsed parse(const std::string& text, const std::string& path = "/lib/mats/wood.klmat") {
  Parsed parsed;
  kldx::KLMatFileParser parser;
  parsed.error = parser.parseXML(text, path, parsed.document);
  return parsed;
}

// Null unless the document has exactly one entry with exactly one parameter, so a dropped or
// doubled parameter fails the caller's ASSERT_NE. The pointer reaches into `parsed`, which must
// outlive it: don't pass a temporary.
const kldx::KLMatParameter* onlyParameter(const Parsed& parsed) {
  if (parsed.document.entries.size() != 1 || parsed.document.entries[0].parameters.size() != 1) return nullptr;
  return &parsed.document.entries[0].parameters[0];
}

// One document and the single parameter expected from it. `what` also becomes the test's name.
struct ValueCase {
  const char* what;
  std::string text;
  std::string typeName;
  // The cases tell a single value from a list by the high byte: one float is 0x109, a list of
  // floats 0x209.
  uint32_t kind;
  std::vector<float> floats;
  std::vector<std::string> texts;
};

class KLMatValues : public testing::TestWithParam<ValueCase> {};

TEST_P(KLMatValues, AParameterKeepsTheValueOfTheWordThatReadIt) {
  const ValueCase& c = GetParam();
  const Parsed parsed = parse(c.text);
  // An ErrorCode reads as true on failure, so ASSERT_FALSE means the parse succeeded.
  ASSERT_FALSE(parsed.error) << parsed.error.toString().ptr();
  const kldx::KLMatParameter* p = onlyParameter(parsed);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->typeName, c.typeName);
  EXPECT_EQ(p->kind, c.kind);
  ASSERT_EQ(p->floats.size(), c.floats.size());
  // The sizes were asserted equal above, so the index stays in range. The tolerance is for
  // computed values: a 90 degree rotation need not give exact zeros in floating point.
  for (size_t i = 0; i < c.floats.size(); ++i) EXPECT_NEAR(p->floats[i], c.floats[i], 1e-6f) << i;
  EXPECT_EQ(p->texts, c.texts);
}

const std::string kLongWord(60, 'x');

// The type word alone doesn't settle the result: "texture" gives an acolor from r, g, b, a but a
// texture from a name, and "float texture" gives a float from 0.5. A colour's missing b reads as
// 0, while the version 1 acolor's missing a reads as 1. Transforms are nine matrix floats, then
// three of offset: y_mirror 1 with y_scale 2 puts -2 at index 4. An animated value keeps its first
// entry, 0.7 of 0.7 and 0.9.
INSTANTIATE_TEST_SUITE_P(
    BothVersions, KLMatValues,
    testing::Values(
        ValueCase{"texture colour", asset0(R"(<parameter name="diffuse" type="texture"><value><r>0.1</r><g>0.2</g><b>0.3</b><a>0.4</a></value></parameter>)"),
                  "acolor", 0x121, {0.1f, 0.2f, 0.3f, 0.4f}, {}},
        ValueCase{"texture reference", asset0(R"(<parameter name="diffuse" type="texture"><value>Bitmap01</value></parameter>)"),
                  "texture", 0x10C, {}, {"Bitmap01"}},
        ValueCase{"float texture number", asset0(R"(<parameter name="gloss" type="float texture"><value>0.5</value></parameter>)"),
                  "float", 0x109, {0.5f}, {}},
        ValueCase{"float texture name", asset0(R"(<parameter name="gloss" type="float texture"><value>Bitmap01</value></parameter>)"),
                  "texture", 0x10C, {}, {"Bitmap01"}},
        ValueCase{"colour missing a component", asset0(R"(<parameter name="c" type="color"><value><r>0.2</r><g>0.4</g></value></parameter>)"),
                  "color", 0x111, {0.2f, 0.4f, 0.0f}, {}},
        ValueCase{"component transform", asset0(R"(<parameter name="uvw" type="componentTransform"><value><c><x_rotation>90</x_rotation></c></value></parameter>)"),
                  "transform", 0x181, {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0}, {}},
        ValueCase{"mirrored scale", asset0(R"(<parameter name="uvw" type="componentTransform"><value><c><y_mirror>1</y_mirror><y_scale>2</y_scale></c></value></parameter>)"),
                  "transform", 0x181, {1, 0, 0, 0, -2, 0, 0, 0, 1, 0, 0, 0}, {}},
        ValueCase{"float list", asset0(R"(<parameter name="l" type="list" listType="float"><value><list><entry>1</entry><entry>2</entry><entry>3</entry></list></value></parameter>)"),
                  "float", 0x209, {1, 2, 3}, {}},
        ValueCase{"animated value", asset0(R"(<parameter name="f" type="float"><value><times><list><entry>0</entry></list></times><values><list><entry>0.7</entry><entry>0.9</entry></list></values></value></parameter>)"),
                  "float", 0x109, {0.7f}, {}},
        ValueCase{"a type word longer than any", asset0(R"(<parameter name="p" type=")" + kLongWord + R"( texture"><value>Bitmap01</value></parameter>)"),
                  "texture", 0x10C, {}, {"Bitmap01"}},
        ValueCase{"version 1 colour", R"(<mat version="1" category="wood"><preview>p</preview><plugin name="Mat01" type="BRDFVRayMtl"><prop name="c" type="acolor"><r>1</r><g>0.5</g><b>0.25</b></prop></plugin></mat>)",
                  "acolor", 0x121, {1, 0.5f, 0.25f, 1}, {}},
        ValueCase{"version 1 list", R"(<mat version="1"><preview/><plugin name="Mat01" type="BRDFVRayMtl"><prop name="l" type="float"><li>1</li><li>2</li></prop></plugin></mat>)",
                  "float", 0x209, {1, 2}, {}}),
    [](const testing::TestParamInfo<ValueCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for a negative char. Names that differ
        // only in punctuation would become equal here, and gtest refuses duplicates.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(KLMatDocuments, PluginsKeepTheirNamesTypesMarksAndTheDocumentsFolder) {
  const Parsed parsed = parse(asset0(
      R"(<parameter name="file" type="string" handler="FileBrowserHandler"><value>maps/wood.png</value></parameter>)"
      R"(<parameter name="note" type="string" isUserData="1"><value>x</value></parameter>)"
      R"(<parameter name="gone" type="output color"><value/></parameter>)"));
  ASSERT_FALSE(parsed.error);
  ASSERT_EQ(parsed.document.entries.size(), 1u);
  const kldx::KLMatEntry& entry = parsed.document.entries[0];
  EXPECT_EQ(entry.instanceName, "Mat01");
  EXPECT_EQ(entry.typeName, "BRDFVRayMtl");
  // Three parameters go in and two come out: the "output color" one is not kept.
  ASSERT_EQ(entry.parameters.size(), 2u);
  EXPECT_FALSE(entry.parameters[0].userData);
  EXPECT_TRUE(entry.parameters[1].userData);
  EXPECT_EQ(parsed.document.folder, "/lib/mats");
  // The relative value is joined to the document's folder: "/lib/mats" and "maps/wood.png".
  EXPECT_EQ(parsed.document.filePaths(entry.parameters[0]), std::vector<std::string>{"/lib/mats/maps/wood.png"});
}

TEST(KLMatDocuments, AVersionOneDocumentReadsAPluginThatComesFirst) {
  const Parsed parsed = parse(R"(<mat version="1"><plugin name="First" type="TexBitmap"/><preview/><plugin name="Second" type="BRDFDiffuse"/></mat>)");
  ASSERT_FALSE(parsed.error);
  ASSERT_EQ(parsed.document.entries.size(), 2u);
  EXPECT_EQ(parsed.document.entries[0].instanceName, "First");
  // Ids follow document order, even with the preview between the two plug-ins.
  EXPECT_LT(parsed.document.entries[0].id, parsed.document.entries[1].id);
}

TEST(KLMatDocuments, FailuresAndOtherVersions) {
  const Parsed quaternion = parse(R"(<mat version="1"><plugin name="M" type="Node"><prop name="q" type="quaternion">1</prop></plugin></mat>)");
  // The whole message is compared, so a change to the function name, the code 2 or the wording
  // fails here.
  EXPECT_STREQ(quaternion.error.toString().ptr(),
               "[KUtils::KLMatParser::version1::parseXML_parse] 2: Cannot parse a <value> tag with type = quaternion");
  const Parsed later = parse(R"(<mat version="2"><plugin name="M" type="Node"/></mat>)");
  EXPECT_FALSE(later.error);
  // An unknown version is no error: the parse succeeds with no entries, so a caller must check the
  // entries too.
  EXPECT_TRUE(later.document.entries.empty());
  EXPECT_TRUE(parse("").error);
  EXPECT_TRUE(parse("<mat version=\"0\"><Asset").error);
}

TEST(KLMatContainer, AssetRootsKeepTheContainersNameAndNodesShareIds) {
  struct Case {
    const char* root;
    const char* kept;
  };
  for (const Case c : {Case{"Assets", "klmat"}, Case{"materials", "materials"}}) {
    const std::string text = asset0(R"(<parameter name="f" type="float"><value>1</value></parameter>)", c.root);
    // Declared before the stream, so the bytes outlive it.
    std::vector<char> bytes(text.begin(), text.end());
    PBufStream stream;
    stream.setBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    KLM::DataContainer container;
    ASSERT_FALSE(KLM::parseXML(stream, container, nullptr));
    // Node 0 is the root. "Assets" is stored as "klmat", while "materials" is kept as written.
    EXPECT_STREQ(container.findNode(0)->getMember(KLM::Member::kRootName), c.kept);
    // The plug-in node 1, its parameter 2.
    EXPECT_EQ(container.pluginNodes(), std::vector<int32_t>{1});
    EXPECT_EQ(container.children(1), std::vector<int32_t>{2});
    EXPECT_EQ(container.getValueType(2), 0x109u);
    // The attribute "2" is stored as the byte value 2, not as the digit's character.
    EXPECT_STREQ(container.findNode(1)->getMember(KLM::Member::kPluginVersion), "\x02");
    // Members share slots across kinds, but a node answers only its own.
    EXPECT_EQ(container.findNode(1)->getMember(KLM::Member::kParamName), nullptr);
  }
}

TEST(KLMatContainer, NumbersReadInTheCFormWithTrailingSpaceOnly) {
  KLM::DataContainer container;
  const int32_t plugin = container.addPluginNode();
  const int32_t p = container.addChildNode(plugin);
  EXPECT_TRUE(container.setValue(p, 0x109, {"0.25 \t"}, 1));
  EXPECT_FLOAT_EQ(container.value(p)->floats[0], 0.25f);
  EXPECT_FALSE(container.setValue(p, 0x109, {"0,25"}, 1));
  // A refused value marks the node as having no data, although 0.25 was set just before.
  EXPECT_EQ(container.value(p)->type & KLM::Type::kNoData, KLM::Type::kNoData);
  // A numeric start is not enough: "12x" is refused rather than read as 12.
  EXPECT_FALSE(container.setValue(p, 0x10A, {"12x"}, 1));
  // A parameter can't take children; the refusal is a returned 0, not a new node's id.
  EXPECT_EQ(container.addChildNode(p), 0);
  // Asked while the plug-in still holds p; with the next line first, this would test a childless
  // plug-in instead.
  EXPECT_FALSE(container.removeNode(plugin));
  EXPECT_TRUE(container.removeNode(p));
}

}  // namespace
