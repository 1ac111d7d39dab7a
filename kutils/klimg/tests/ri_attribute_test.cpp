/*
 * Checks the path between RIAttribute objects and an OpenEXR header in both directions. Attributes
 * are collected in an RIAttributeList, written by writeAttributeList() through an ExrHeaderWrapper
 * around the header, and turned back into objects by createRIAttribute(). Further tests cover
 * kinds that change type on export, attributes that cannot be exported, and the independence of a
 * copied list.
 */
#include "kutils/klimg/ri_attribute.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <gtest/gtest.h>

#include <string>

#include "vector_stream.h"

namespace {

KUtils::CharString text(const char* s) { return KUtils::CharString(s); }

// Exported into a header and read back, every kind keeps its type and
// values; the type names are OpenEXR's.
TEST(RIAttribute, ExportImportRoundTrip) {
  RIAttributeList list;
  const int32_t i2[2] = {1, -2};
  const float f4[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  const double d3[3] = {1.25, 2.5, 3.75};
  float m9[9];
  for (int i = 0; i < 9; ++i) m9[i] = static_cast<float>(i);
  double m16[16];
  for (int i = 0; i < 16; ++i) m16[i] = i * 0.5;
  const float arr[3] = {1, 2, 3};
  // The order of these add() calls must match the expected table below, which is paired with the
  // list by position. The test deletes none of the attributes it hands to the list.
  list.add(new RIStringAttribute(text("s"), text("hello")));
  list.add(new RIScalarAttribute<int32_t>(text("i"), 7));
  list.add(new RIScalarAttribute<double>(text("d"), 0.125));
  list.add(new RIVectorAttribute<int32_t, 2>(text("v2i"), i2));
  // Four floats export as a box: the first two become the minimum corner, the last two the
  // maximum.
  list.add(new RIVectorAttribute<float, 4>(text("box"), f4));
  list.add(new RIVectorAttribute<double, 3>(text("v3d"), d3));
  list.add(new RIMatrixAttribute<float, 3>(text("m33"), m9));
  list.add(new RIMatrixAttribute<double, 4>(text("m44"), m16));
  list.add(new RIArrayAttribute<float>(text("arr"), arr, 3));
  auto* names = new RIArrayAttribute<KUtils::CharString>(text("names"));
  names->values = {text("a"), text("b")};
  list.add(names);

  Imf::Header header;
  ExrHeaderWrapper wrapper(header);
  ASSERT_FALSE(writeAttributeList(wrapper, list, "test"));
  struct Expected {
    const char* name;
    const char* type;
  };
  const Expected expected[] = {{"s", "string"}, {"i", "int"},   {"d", "double"}, {"v2i", "v2i"},       {"box", "box2f"},
                               {"v3d", "v3d"},  {"m33", "m33f"}, {"m44", "m44d"}, {"arr", "floatvector"}, {"names", "stringvector"}};
  for (const Expected& e : expected) {
    // Must be fatal: Imf::Header's operator[] throws for a name it does not hold.
    ASSERT_NE(header.end(), header.find(e.name)) << e.name;
    EXPECT_STREQ(e.type, header[e.name].typeName()) << e.name;
    // The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<RIAttribute> back(createRIAttribute(e.name, header[e.name]));
    ASSERT_NE(nullptr, back) << e.name;
    // The distance from the start of the table is the list index: "box" is the fifth row, so it is
    // compared with get(4).
    const RIAttribute& original = *list.get(static_cast<int32_t>(&e - expected));
    EXPECT_EQ(original.getType(), back->getType()) << e.name;
    EXPECT_EQ(original.getDataType(), back->getDataType()) << e.name;
    EXPECT_EQ(original.getSize(), back->getSize()) << e.name;
  }
  std::unique_ptr<RIAttribute> box(createRIAttribute("box", header["box"]));
  // The outer parentheses are needed: without them the preprocessor would split the argument at
  // the comma in the template list.
  EXPECT_EQ(3.5f, (static_cast<RIVectorAttribute<float, 4>&>(*box).values[3]));
  std::unique_ptr<RIAttribute> m44(createRIAttribute("m44", header["m44"]));
  // Element 7 was set to 7 * 0.5 = 3.5.
  EXPECT_EQ(0.5 * 7, (static_cast<RIMatrixAttribute<double, 4>&>(*m44).values[7]));
  std::unique_ptr<RIAttribute> nm(createRIAttribute("names", header["names"]));
  EXPECT_STREQ("b", static_cast<RIArrayAttribute<KUtils::CharString>&>(*nm).values[1].ptr());
  // Standard header types yield nothing.
  EXPECT_EQ(nullptr, createRIAttribute("channels", header["channels"]));
  // A newly built Imf::Header already contains these entries, so the test does not have to add
  // them.
  EXPECT_EQ(nullptr, createRIAttribute("compression", header["compression"]));
}

// Kinds without an OpenEXR type of their own take the nearest one: a
// double box narrowed to float, integer matrices widened to double.
TEST(RIAttribute, DoubleBoxesAndIntegerMatricesExport) {
  const double d4[4] = {0.5, 1.5, 2.5, 3.5};
  int32_t m9[9], m16[16];
  for (int32_t i = 0; i < 16; ++i) {
    // One loop fills both matrices, and the check keeps it within the nine elements of the smaller
    // one. Starting at -3 puts negative values through the conversion too.
    if (i < 9) m9[i] = i - 3;
    m16[i] = i - 3;
  }
  RIAttributeList list;
  list.add(new RIVectorAttribute<double, 4>(text("box"), d4));
  list.add(new RIMatrixAttribute<int32_t, 3>(text("m33"), m9));
  list.add(new RIMatrixAttribute<int32_t, 4>(text("m44"), m16));
  Imf::Header header;
  ExrHeaderWrapper wrapper(header);
  const KUtils::ErrorCode error = writeAttributeList(wrapper, list, "test");
  ASSERT_FALSE(error) << errorText(error);
  EXPECT_STREQ("box2f", header["box"].typeName());
  EXPECT_STREQ("m33d", header["m33"].typeName());
  EXPECT_STREQ("m44d", header["m44"].typeName());
  // typedAttribute() throws if the stored type is another one, so these lines check the C++ type
  // as well as the value.
  const Imath::Box2f box = header.typedAttribute<Imf::Box2fAttribute>("box").value();
  EXPECT_EQ(Imath::Box2f(Imath::V2f(0.5f, 1.5f), Imath::V2f(2.5f, 3.5f)), box);
  EXPECT_EQ(-3.0, header.typedAttribute<Imf::M33dAttribute>("m33").value()[0][0]);
  // Row 2, column 2 is element 8 of the 3x3 matrix, so 8 - 3 = 5. For the 4x4 matrix the last
  // element is 15 - 3 = 12.
  EXPECT_EQ(5.0, header.typedAttribute<Imf::M33dAttribute>("m33").value()[2][2]);
  EXPECT_EQ(12.0, header.typedAttribute<Imf::M44dAttribute>("m44").value()[3][3]);
}

// Attributes that report a size or kind their type cannot carry.
class OddAttribute : public RIAttribute {
 public:
  OddAttribute(int32_t type, int32_t size) : RIAttribute(KUtils::CharString("odd")), type_(type), size_(size) {}
  int32_t getType() const override { return type_; }
  // Fixed to float, which is why the rows below call addTypedAttribute<float>() directly.
  int32_t getDataType() const override { return kRIDataFloat; }
  int32_t getSize() const override { return size_; }
  RIAttribute* clone() const override { return new OddAttribute(type_, size_); }

 private:
  int32_t type_, size_;
};

TEST(RIAttribute, ExportErrors) {
  Imf::Header header;
  ExrHeaderWrapper wrapper(header);
  struct Row {
    int32_t type, size;
    const char* message;
  };
  // The first two rows have a kind that can be exported but a size that cannot; the last two have
  // a kind this function refuses whatever the size looks like. The messages are searched as
  // substrings, so they must match the exporter's spelling exactly.
  const Row rows[] = {
      {kRIVector, 5, "Unsupported vector attribute size (5)"},
      {kRIMatrix, 4, "Unsupported matrix attribute size (4)"},
      {kRIString, 1, "Invalid attibute type (0)"},
      {kRIArray, 3, "Invalid attibute type (2)"},
  };
  for (const Row& r : rows) {
    OddAttribute odd(r.type, r.size);
    EXPECT_NE(std::string::npos, errorText(addTypedAttribute<float>(wrapper, odd)).find(r.message)) << r.message;
  }
  // The valid attribute goes first to show what a failure midway leaves behind: the error names
  // "odd", while "first" is already in the header and stays there.
  RIAttributeList list;
  list.add(new RIScalarAttribute<float>(text("first"), 1.0f));
  list.add(new OddAttribute(kRIVector, 5));
  const KUtils::ErrorCode error = writeAttributeList(wrapper, list, "ExrFileDataBase::setExtraAttributes");
  EXPECT_NE(std::string::npos, errorText(error).find("Error writing attribute odd")) << errorText(error);
  // findTypedAttribute() gives null for a missing name or a different type, so this covers both.
  EXPECT_NE(nullptr, header.findTypedAttribute<Imf::TypedAttribute<float>>("first"));
}

// Clearing the source before looking at the copy is the point: a copy that shared attributes, or
// the string and array storage inside them, would be reading freed memory here.
TEST(RIAttribute, CopiesAreIndependent) {
  RIAttributeList source;
  source.add(new RIStringAttribute(text("a"), text("x")));
  const float values[2] = {1, 2};
  source.add(new RIArrayAttribute<float>(text("c"), values, 2));
  RIAttributeList copy;
  copy.copyFrom(source);
  source.clear();
  ASSERT_EQ(2, copy.getCount());
  EXPECT_STREQ("x", static_cast<const RIStringAttribute*>(copy.get(0))->value.ptr());
  EXPECT_EQ(2.0f, static_cast<const RIArrayAttribute<float>*>(copy.get(1))->values[1]);
}

}  // namespace
