/*
 * Checks how attribute text such as "a=1;b=2.5" is split into names and typed values, and how
 * those values end up in an OpenEXR header. The first test runs the parser template against a
 * recording sink, so order, type and value can be compared as plain strings along with error codes
 * and positions. The second goes through writeEXRHeaderAttributes and reads the typed attributes
 * back from a real Imf::Header.
 */
#include "kutils/klimg/attr_parser.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kutils/klimg/exr_header_wrapper.h"
#include "vector_stream.h"

namespace {

// Writes every insertion down as "type name=value".
class RecordingSink {
 public:
  static constexpr const char* kParserWhere = "RecordingSink parser";
  void addInt(const char* n, int32_t v) { lines.push_back(std::string("int ") + n + "=" + std::to_string(v)); }
  void addFloat(const char* n, float v) { lines.push_back(std::string("float ") + n + "=" + std::to_string(v)); }
  void addString(const char* n, const char* v) { lines.push_back(std::string("string ") + n + "=" + v); }
  // Refuses text that does not start with a parenthesis and records nothing for it, so a plain
  // value such as hello has to arrive through another method.
  bool addTuple(const char* n, const char* v) {
    if (v[0] != '(') return false;
    lines.push_back(std::string("tuple ") + n + "=" + v);
    return true;
  }
  std::vector<std::string> lines;
};

struct TextCase {
  const char* text;
  std::vector<std::string> lines;
  // 0 stands for success, and message is then not looked at.
  int32_t code;
  const char* message;
};

TEST(AttrParser, AssignmentsAndErrors) {
  // Positions count characters from 0: in "x=1;=2" the second '=' is at 4. That case also shows
  // that x, parsed before the error, stays in the sink. Mismatched quotes remain part of the
  // string, and a number is read as far as it makes sense, so 1.2.3 gives 1.2 and a lone minus
  // gives 0.
  const TextCase cases[] = {
      {"a=1;b=2.5;c=hello", {"int a=1", "float b=2.500000", "string c=hello"}, 0, ""},
      {"  a = 1 ;; ", {"int a=1"}, 0, ""},
      {"q=\"x y\";r='z';s=\"x'", {"string q=x y", "string r=z", "string s=\"x'"}, 0, ""},
      {"e=1e5;f=1.2.3;m=-", {"float e=100000.000000", "float f=1.200000", "int m=0"}, 0, ""},
      {"t=(1, 2)", {"tuple t=(1, 2)"}, 0, ""},
      {"=1", {}, -1, "attribute name expected at position 0"},
      {"a=", {}, -2, "attribute value expected at position 2"},
      {"a", {}, -3, "Unexpected end of stream at position 1"},
      {"a;b=1", {}, -4, "Unexpected token ';' at position 1"},
      {"a=b=c", {}, -4, "Unexpected token '=' at position 3"},
      {"   ", {}, -3, "Unexpected end of stream at position 0"},
      {"x=1;=2", {"int x=1"}, -1, "attribute name expected at position 4"},
  };
  for (const TextCase& c : cases) {
    RecordingSink sink;
    KUtils::ErrorCode out;
    AttrParser<RecordingSink>::WriteEXRExtraAttributes(out, sink, KUtils::CharString(c.text));
    EXPECT_EQ(c.lines, sink.lines) << c.text;
    EXPECT_EQ(c.code, out.getErrorCode(0)) << c.text;
    if (c.code != 0) {
      EXPECT_NE(std::string::npos, errorText(out).find(c.message)) << c.text << ": " << errorText(out);
      EXPECT_NE(std::string::npos, errorText(out).find("RecordingSink parser")) << errorText(out);
    }
  }
  RecordingSink sink;
  KUtils::ErrorCode out;
  // A default-constructed CharString must succeed, while the blank text in the table is an error.
  EXPECT_FALSE(AttrParser<RecordingSink>::WriteEXRExtraAttributes(out, sink, KUtils::CharString()));
}

// Element count and number format choose the type: two integers give V2i, one fraction among two
// turns them into V2f, four integers give a Box2i and nine values a matrix. Trailing text, five
// elements or an empty element leave the value a string.
TEST(ExrHeaderWrapper, TuplesBecomeTypedAttributes) {
  Imf::Header header;
  KUtils::ErrorCode out;
  ASSERT_FALSE(writeEXRHeaderAttributes(
      out, header,
      "i=(1, 2);f=(1.5,2);v=(1,2,3);b=(0,0,1,1);m=(1,0,0,0,1,0,0,0,1);x=(1,2)x;five=(1,2,3,4,5);gap=(1,,2);s=plain"));
  // typedAttribute throws if the attribute has another type, so these lines check the type as well
  // as the value.
  EXPECT_EQ(Imath::V2i(1, 2), header.typedAttribute<Imf::V2iAttribute>("i").value());
  EXPECT_EQ(Imath::V2f(1.5f, 2.0f), header.typedAttribute<Imf::V2fAttribute>("f").value());
  EXPECT_EQ(Imath::V3i(1, 2, 3), header.typedAttribute<Imf::V3iAttribute>("v").value());
  EXPECT_EQ(Imath::V2i(1, 1), header.typedAttribute<Imf::Box2iAttribute>("b").value().max);
  EXPECT_EQ(Imath::M33f(), header.typedAttribute<Imf::M33fAttribute>("m").value());
  for (const char* text : {"x", "five", "gap"}) EXPECT_NE(nullptr, header.findTypedAttribute<Imf::StringAttribute>(text)) << text;
  EXPECT_EQ("(1,2)x", header.typedAttribute<Imf::StringAttribute>("x").value());
  EXPECT_EQ("plain", header.typedAttribute<Imf::StringAttribute>("s").value());
}

}  // namespace
