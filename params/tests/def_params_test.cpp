/*
 * Checks single-value parameters: how they read as other types, what their setters store, which
 * interfaces they offer, how they act as constant textures and shader source, and what a clone
 * shares with its source. Several tests are tables whose rows hold a factory, so a row works on a
 * fresh parameter and cannot affect the next one. Writes go through the settable interface found
 * by id, while reads use the parameter directly. The cloning tests destroy or overwrite the source
 * before reading the clone, so the order of their lines is part of what they prove.
 */
#include "kutils/params/def_params.h"

#include "kutils/params/def_list_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace KUtils;

using ParamPtr = std::unique_ptr<KeloPluginParameter>;

// Gives null when the parameter lacks the interface, so callers that are not sure of it have to
// check before use.
KeloSettableParamInterface* settable(KeloPluginParameter& p) {
  return static_cast<KeloSettableParamInterface*>(p.getInterface(kSettableParamInterfaceId));
}

// Ownership of the clone passes to the returned pointer, which is empty if the parameter cannot be
// cloned.
ParamPtr cloneOf(KeloPluginParameter& p) {
  auto* cloneable = static_cast<KeloCloneableParamInterface*>(p.getInterface(kCloneableParamInterfaceId));
  return ParamPtr(cloneable ? cloneable->clone() : nullptr);
}

// A symmetric matrix, so the expected values are the same whether it is read by rows or by
// columns.
const Matrix kScale2{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};

// Constant parameters never look at the evaluation context.
alignas(16) const char kContextBytes[16] = {};
// No ShadeContext is constructed here; the reference only fills the argument. It may be passed
// only to calls that leave the context unread, because there are no real values behind it.
const ShadeContext& kContext = *reinterpret_cast<const ShadeContext*>(kContextBytes);

// Reads of each class, including the conversions it leaves to the base.
TEST(DefParams, ReadsAndConversionsPerClass) {
  struct Row {
    const char* what;
    // A factory instead of a ready parameter, because the parameters are held by unique_ptr and
    // the const table could not hand them over.
    std::function<ParamPtr()> make;
    // The expected getType result as a plain number, so renumbering the types makes this table
    // fail.
    int type;
    // Fractions are cut toward zero, so -2.7 reads as -2. 3e9 is above the int range and gives the
    // largest int instead of an undefined conversion.
    int i;
    // The colour classes read as the mean of their channels: (0.3 + 0.6 + 0.9) / 3 is about 0.6.
    // Alpha takes no part, so 0.5 in the second colour row changes nothing.
    float f;
    // For floats the limit is 1e-12 in size, itself included: 1e-12 and -1e-12 are true, 1e-13 is
    // false. Colours read as false even though their float value is not zero.
    int b;
    // A float fills all three channels, while an int is not converted and gives the default
    // colour.
    Color c;
    // Alpha is 1 for a float or a plain colour; the class with its own alpha returns that one,
    // here 0.5.
    AColor a;
  };
  const Row rows[] = {
      {"int 5", [] { return ParamPtr(new DefIntParam("p", 5, 0)); }, 0, 5, 5.0f, 1, {}, {}},
      {"int 0", [] { return ParamPtr(new DefIntParam("p", 0, 0)); }, 0, 0, 0.0f, 0, {}, {}},
      {"float -2.7", [] { return ParamPtr(new DefFloatParam("p", -2.7f, 0)); }, 1, -2, -2.7f, 1,
       {-2.7f, -2.7f, -2.7f}, {{-2.7f, -2.7f, -2.7f}, 1}},
      {"float 1e-13", [] { return ParamPtr(new DefFloatParam("p", 1e-13f, 0)); }, 1, 0, 1e-13f, 0,
       {1e-13f, 1e-13f, 1e-13f}, {{1e-13f, 1e-13f, 1e-13f}, 1}},
      {"float 1e-12", [] { return ParamPtr(new DefFloatParam("p", 1e-12f, 0)); }, 1, 0, 1e-12f, 1,
       {1e-12f, 1e-12f, 1e-12f}, {{1e-12f, 1e-12f, 1e-12f}, 1}},
      {"float -1e-12", [] { return ParamPtr(new DefFloatParam("p", -1e-12f, 0)); }, 1, 0, -1e-12f, 1,
       {-1e-12f, -1e-12f, -1e-12f}, {{-1e-12f, -1e-12f, -1e-12f}, 1}},
      {"float 3e9 saturates", [] { return ParamPtr(new DefFloatParam("p", 3e9f, 0)); }, 1,
       std::numeric_limits<int>::max(), 3e9f, 1, {3e9f, 3e9f, 3e9f}, {{3e9f, 3e9f, 3e9f}, 1}},
      {"colour", [] { return ParamPtr(new DefColorParam("p", {0.3f, 0.6f, 0.9f}, 0)); }, 5, 0,
       (0.3f + 0.6f + 0.9f) * 0.33333334f, 0, {0.3f, 0.6f, 0.9f}, {{0.3f, 0.6f, 0.9f}, 1}},
      {"acolour", [] { return ParamPtr(new DefAColorParam("p", {{0.3f, 0.6f, 0.9f}, 0.5f}, 0)); }, 6, 0,
       (0.3f + 0.6f + 0.9f) * 0.33333334f, 0, {0.3f, 0.6f, 0.9f}, {{0.3f, 0.6f, 0.9f}, 0.5f}},
      {"vector", [] { return ParamPtr(new DefVectorParam("p", {1, 2, 3}, 0)); }, 4, 0, 0, 0, {}, {}},
      {"matrix", [] { return ParamPtr(new DefMatrixParam("p", kScale2, 0)); }, 7, 0, 0, 0, {}, {}},
      {"transform", [] { return ParamPtr(new DefTransformParam("p", {kScale2, {1, 2, 3}}, 0)); }, 8, 0, 0, 0, {}, {}},
      {"string", [] { return ParamPtr(new DefStringParam("p", "text")); }, 9, 0, 0, 0, {}, {}},
      {"plug-in", [] { return ParamPtr(new DefPluginParam("p", nullptr, nullptr, 0)); }, 10, 0, 0, 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ParamPtr p = row.make();
    EXPECT_EQ(p->getType(0, 0), row.type);
    // A count of -1 marks a single value, as opposed to 0 for an empty list.
    EXPECT_EQ(p->getCount(0), -1);
    EXPECT_EQ(p->getInt(0, 0), row.i);
    // Compared with a small tolerance, unlike the other reads, because the colour mean may round
    // differently in the test and in the getter.
    EXPECT_FLOAT_EQ(p->getFloat(0, 0), row.f);
    EXPECT_EQ(p->getBool(0, 0), row.b);
    EXPECT_EQ(p->getColor(0, 0), row.c);
    EXPECT_EQ(p->getAColor(0, 0), row.a);
    EXPECT_STREQ(p->getName(), "p");
    EXPECT_EQ(p->getIntList(0).data(), nullptr);
    EXPECT_EQ(p->getFlags(), 0);
    // Values are constant in time and single values ignore the element.
    EXPECT_EQ(p->getInt(3, 12.5), row.i);
    EXPECT_EQ(p->getAColor(3, 12.5), row.a);
  }
  // NaN has no size to compare with the limit and counts as true, yet as an int it gives 0. A bare
  // cast of NaN to int would be undefined.
  EXPECT_TRUE(DefFloatParam("p", std::nanf(""), 0).getBool(0, 0));
  EXPECT_EQ(DefFloatParam("p", std::nanf(""), 0).getInt(0, 0), 0);
}

TEST(DefParams, ValueReadsOfTheGeometricClasses) {
  DefVectorParam vector("v", {1, 2, 3}, 0);
  EXPECT_EQ(vector.getVector(0, 0), (Vector{1, 2, 3}));
  // The fourth lane repeats the third component, so {1, 2, 3} becomes {1, 2, 3, 3} and not {1, 2,
  // 3, 0}.
  EXPECT_EQ(vector.lanes(), (Float4{1, 2, 3, 3}));
  EXPECT_EQ(vector.getTexVector(kContext), (Float4{1, 2, 3, 3}));

  DefMatrixParam matrix("m", kScale2, 0);
  EXPECT_EQ(matrix.getMatrix(0, 0), kScale2);
  const DoubleTransform fromMatrix = matrix.getTransform(0, 0);
  EXPECT_EQ(fromMatrix.m, kScale2);
  EXPECT_EQ(fromMatrix.offset[0], 0.0);
  EXPECT_EQ(fromMatrix.offset[2], 0.0);

  DefTransformParam transform("t", {kScale2, {1.5f, -2, 3}}, 0);
  const DoubleTransform t = transform.getTransform(0, 0);
  EXPECT_EQ(t.m, kScale2);
  EXPECT_EQ(t.offset[0], 1.5);
  EXPECT_EQ(t.offset[1], -2.0);
  const Transform4 tex = transform.getTexTransform(kContext);
  // Columns and offset follow the same lane rule: (2, 0, 0) ends in 0, (0, 0, 2) ends in 2 and the
  // offset ends in 3.
  EXPECT_EQ(tex.c0, (Float4{2, 0, 0, 0}));
  EXPECT_EQ(tex.c2, (Float4{0, 0, 2, 2}));
  EXPECT_EQ(tex.offset, (Float4{1.5f, -2, 3, 3}));
}

TEST(DefParams, SettersPerClass) {
  struct Row {
    const char* what;
    std::function<ParamPtr()> make;
    std::function<void(KeloSettableParamInterface&)> set;
    std::function<void(KeloPluginParameter&)> check;
  };
  // The start value differs from the expected one, or the row expects no change at all, so a
  // setter that does the wrong thing shows up. In the double offset row, floats near 1e9 are 64
  // apart, so 1e9 + 0.5 survives only if the offset is never narrowed to float.
  const Row rows[] = {
      {"int setFloat truncates", [] { return ParamPtr(new DefIntParam("p", 0, 0)); },
       [](auto& s) { s.setFloat(2.9f, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getInt(0, 0), 2); }},
      {"int setDouble truncates toward zero", [] { return ParamPtr(new DefIntParam("p", 0, 0)); },
       [](auto& s) { s.setDouble(-2.9, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getInt(0, 0), -2); }},
      {"int setDouble out of range saturates", [] { return ParamPtr(new DefIntParam("p", 0, 0)); },
       [](auto& s) { s.setDouble(-1e300, 0, 0); },
       [](auto& p) { EXPECT_EQ(p.getInt(0, 0), std::numeric_limits<int>::min()); }},
      {"int setBool stores the value", [] { return ParamPtr(new DefIntParam("p", 0, 0)); },
       [](auto& s) { s.setBool(7, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getInt(0, 0), 7); }},
      {"int ignores setColor", [] { return ParamPtr(new DefIntParam("p", 4, 0)); },
       [](auto& s) { s.setColor({1, 1, 1}, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getInt(0, 0), 4); }},
      {"float setInt", [] { return ParamPtr(new DefFloatParam("p", 0, 0)); },
       [](auto& s) { s.setInt(-3, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getFloat(0, 0), -3.0f); }},
      {"float setDouble narrows", [] { return ParamPtr(new DefFloatParam("p", 0, 0)); },
       [](auto& s) { s.setDouble(0.1, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getFloat(0, 0), 0.1f); }},
      {"colour setAColor drops alpha", [] { return ParamPtr(new DefColorParam("p", {}, 0)); },
       [](auto& s) { s.setAColor({{1, 0, 0}, 0.5f}, 0, 0); },
       [](auto& p) { EXPECT_EQ(p.getAColor(0, 0), (AColor{{1, 0, 0}, 1})); }},
      {"acolour setColor gives alpha 1", [] { return ParamPtr(new DefAColorParam("p", {{0, 0, 0}, 0.2f}, 0)); },
       [](auto& s) { s.setColor({1, 1, 1}, 0, 0); },
       [](auto& p) { EXPECT_EQ(p.getAColor(0, 0), (AColor{{1, 1, 1}, 1})); }},
      {"acolour setAColor", [] { return ParamPtr(new DefAColorParam("p", {}, 0)); },
       [](auto& s) { s.setAColor({{1, 2, 3}, 4}, 0, 0); },
       [](auto& p) { EXPECT_EQ(p.getAColor(0, 0), (AColor{{1, 2, 3}, 4})); }},
      {"vector setVector", [] { return ParamPtr(new DefVectorParam("p", {}, 0)); },
       [](auto& s) { s.setVector({4, 5, 6}, 0, 0); },
       [](auto& p) { EXPECT_EQ(static_cast<DefVectorParam&>(p).lanes(), (Float4{4, 5, 6, 6})); }},
      {"matrix setTransform drops the offset", [] { return ParamPtr(new DefMatrixParam("p", {}, 0)); },
       [](auto& s) { s.setTransform({kScale2, {1, 2, 3}}, 0, 0); },
       [](auto& p) {
         EXPECT_EQ(p.getMatrix(0, 0), kScale2);
         EXPECT_EQ(p.getTransform(0, 0).offset[1], 0.0);
       }},
      {"transform setMatrix zeroes the offset",
       [] { return ParamPtr(new DefTransformParam("p", {kScale2, {1, 2, 3}}, 0)); },
       [](auto& s) { s.setMatrix(kScale2, 0, 0); },
       [](auto& p) {
         // The matrix set is the one already stored, so the offset alone shows the effect: (1, 2,
         // 3) must become zero.
         EXPECT_EQ(p.getTransform(0, 0).offset[0], 0.0);
         EXPECT_EQ(p.getTransform(0, 0).offset[2], 0.0);
       }},
      {"transform setTransform keeps double offsets", [] { return ParamPtr(new DefTransformParam("p", {}, 0)); },
       [](auto& s) { s.setTransform({kScale2, {1e9 + 0.5, 0, 0}}, 0, 0); },
       [](auto& p) { EXPECT_EQ(p.getTransform(0, 0).offset[0], 1e9 + 0.5); }},
      {"string setString null", [] { return ParamPtr(new DefStringParam("p", "a")); },
       [](auto& s) { s.setString(nullptr, 0, 0); }, [](auto& p) { EXPECT_EQ(p.getString(0, 0), nullptr); }},
      {"string setString copies", [] { return ParamPtr(new DefStringParam("p", nullptr)); },
       [](auto& s) {
         // The buffer is overwritten and then destroyed when the lambda returns, before the check
         // runs, so only a real copy still reads "abc".
         std::string text = "abc";
         s.setString(text.c_str(), 0, 0);
         text.assign("xyz");
       },
       [](auto& p) { EXPECT_STREQ(p.getString(0, 0), "abc"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ParamPtr p = row.make();
    KeloSettableParamInterface* s = settable(*p);
    // Stops the test here, since the next lines dereference the pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getOwner(), p.get());
    row.set(*s);
    row.check(*p);
  }
}

TEST(DefParams, InterfaceIdsPerClass) {
  const uint64_t ids[] = {kTextureInterfaceId,          kTextureFloatInterfaceId,  kTextureVectorInterfaceId,
                          kTextureMatrixInterfaceId,    kTextureTransformInterfaceId, kTextureIntInterfaceId,
                          kRTTexInterfaceId,            kCloneableParamInterfaceId, kSettableParamInterfaceId,
                          kKeloPluginInterfaceId};
  DefIntParam plain("p", 1, 0);
  DefMatrixParam matrix("m", kScale2, 0);
  for (KeloPluginParameter* p : {static_cast<KeloPluginParameter*>(&plain), static_cast<KeloPluginParameter*>(&matrix)}) {
    const bool isMatrix = p == &matrix;
    for (uint64_t id : ids) {
      SCOPED_TRACE(id);
      PluginInterface* iface = p->getInterface(id);
      // Both parameters refuse the plug-in id, and only the matrix parameter offers the matrix
      // texture. The remaining ids are answered by both.
      const bool expected = id == kKeloPluginInterfaceId ? false : id == kTextureMatrixInterfaceId ? isMatrix : true;
      ASSERT_EQ(iface != nullptr, expected);
      if (!iface) continue;
      // The helpers cast the result by id without a check, so an interface returned under the
      // wrong id would be used as a type it is not.
      EXPECT_EQ(iface->getInterfaceID(), id);
      EXPECT_EQ(iface->getOwner(), p);
    }
  }
  EXPECT_STREQ(plain.getInterface(kTextureInterfaceId)->getInterfaceName(), "EXT_TEXTURE");
  EXPECT_STREQ(plain.getInterface(kSettableParamInterfaceId)->getInterfaceName(), "EXT_SETTABLE_PARAM");
  EXPECT_STREQ(plain.getInterface(kCloneableParamInterfaceId)->getInterfaceName(), "EXT_CLONEABLE_PARAM");
  // A constant stands in for a texture: getObject is the parameter itself.
  const char* output = "stale";
  EXPECT_EQ(plain.getObject(0, 0, &output), &plain);
  EXPECT_EQ(output, nullptr);
  // Interfaces registered at run time are found after the own ones.
  struct Extra final : PluginInterface {
    uint64_t getInterfaceID() const override { return 77; }
    PluginBase* getOwner() const override { return nullptr; }
  } extra;
  plain.addInterface(&extra, 0);
  EXPECT_EQ(plain.getInterface(77), &extra);
  // The extra interface is declared after the parameter and so destroyed before it; without this
  // call the parameter would be left with a pointer to a dead object.
  plain.removeInterface(&extra);
}

TEST(DefParams, ConstantTextures) {
  const ShadeContext& context = kContext;
  DefColorParam colour("c", {0.2f, 0.4f, 0.6f}, 0);
  DefFloatParam number("f", 0.5f, 0);
  DefIntParam integer("i", 9, 0);
  // Starts with values no parameter here holds, so a getter that returns true without writing is
  // caught.
  AColor result{{9, 9, 9}, 9};
  EXPECT_TRUE(colour.getConstantTexColor(result));
  EXPECT_EQ(result, (AColor{{0.2f, 0.4f, 0.6f}, 1}));
  // False does not mean that there is no colour: the evaluated read on the next line still gives
  // 0.5 in all three channels. Only the shortcut for constants is limited to the parameter's own
  // kind.
  EXPECT_FALSE(number.getConstantTexColor(result));
  EXPECT_EQ(number.getTexColor(context), (AColor{{0.5f, 0.5f, 0.5f}, 1}));
  float f = -1;
  EXPECT_TRUE(number.getConstantTexFloat(f));
  EXPECT_EQ(f, 0.5f);
  // The same holds for an int asked for a constant float: the shortcut declines, while evaluation
  // gives 9.
  EXPECT_FALSE(integer.getConstantTexFloat(f));
  EXPECT_EQ(integer.getTexFloat(context), 9.0f);
  EXPECT_EQ(integer.getTexInt(context), 9);
  float lo = 0, hi = 0;
  // A constant has no spread, so both bounds equal its value.
  number.getTexFloatBounds(lo, hi);
  EXPECT_EQ(lo, 0.5f);
  EXPECT_EQ(hi, 0.5f);
  colour.getTexZero(result);
  EXPECT_EQ(result, AColor{});
}

TEST(DefParams, ShaderSourceLine) {
  struct Row {
    const char* what;
    std::function<ParamPtr()> make;
    // Four values with six decimals and a line break. A float or int fills all four, so 0.5 also
    // lands in the last place, where getAColor would give 1. A string has no colour but still
    // writes a line of zeros.
    const char* line;
  };
  const Row rows[] = {
      {"float", [] { return ParamPtr(new DefFloatParam("p", 0.5f, 0)); },
       "color 0.500000 0.500000 0.500000 0.500000\n"},
      {"int", [] { return ParamPtr(new DefIntParam("p", 2, 0)); }, "color 2.000000 2.000000 2.000000 2.000000\n"},
      {"colour", [] { return ParamPtr(new DefColorParam("p", {0.25f, 0.5f, 1}, 0)); },
       "color 0.250000 0.500000 1.000000 1.000000\n"},
      {"acolour", [] { return ParamPtr(new DefAColorParam("p", {{0.25f, 0.5f, 1}, 0.75f}, 0)); },
       "color 0.250000 0.500000 1.000000 0.750000\n"},
      {"string", [] { return ParamPtr(new DefStringParam("p", "x")); }, "color 0.000000 0.000000 0.000000 0.000000\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ParamPtr p = row.make();
    auto* rt = static_cast<RTTexInterface*>(p->getInterface(kRTTexInterfaceId));
    ASSERT_NE(rt, nullptr);
    ShaderSource source;
    const OCLData data{1.5};
    // With another descriptor name the call returns 0 and must leave the text empty; the same
    // source is reused below, so stray output would also spoil the next comparison.
    EXPECT_EQ(rt->writeShaderSource("in", "sub", "Other", source, data), 0);
    EXPECT_EQ(source.text(), "");
    EXPECT_EQ(rt->writeShaderSource("in", "sub", "MaterialDescriptor", source, data), 1);
    EXPECT_EQ(source.text(), row.line);
    // Reached through a texture interface of any kind, as node plug-ins ask.
    ShaderSource viaFloat;
    // Uses a fresh source, so the line written by the direct call above cannot satisfy the check.
    EXPECT_EQ(RTTexInterface::getRTTexSource(p->getInterface(kTextureFloatInterfaceId), "in", "sub",
                                             "MaterialDescriptor", viaFloat, data),
              1);
    EXPECT_EQ(viaFloat.text(), row.line);
  }
}

TEST(DefParams, ShaderSourceOfNoTextureIsNothing) {
  ShaderSource source;
  const OCLData data;
  EXPECT_EQ(RTTexInterface::getRTTexSource(nullptr, "a", "b", "MaterialDescriptor", source, data), 0);
  // The marker is an address and not an interface object, so it has to be recognised before any
  // virtual call is made through it.
  EXPECT_EQ(RTTexInterface::getRTTexSource(reinterpret_cast<const PluginInterface*>(kKindMarker), "a", "b",
                                           "MaterialDescriptor", source, data),
            0);
  DefPluginListParam list("nodes");  // its owner offers no shader source
  EXPECT_EQ(RTTexInterface::getRTTexSource(list.getInterface(kSettableParamInterfaceId), "a", "b",
                                           "MaterialDescriptor", source, data),
            0);
  // Checked once after all three calls, since text from any of them would remain in the shared
  // source.
  EXPECT_EQ(source.text(), "");
}

// Names: a borrowed name is shared by clones, an owned one is copied again.
TEST(DefParams, ClonesOwnWhatTheSourceOwned) {
  // With a last constructor argument of 0 the parameter keeps this very pointer, so the text has
  // to outlive the parameter and its clones.
  const char* borrowed = "weight";
  DefFloatParam shared(borrowed, 2.5f, 0);
  EXPECT_EQ(shared.getName(), borrowed);
  ParamPtr sharedClone = cloneOf(shared);
  EXPECT_EQ(sharedClone->getName(), borrowed);
  EXPECT_EQ(sharedClone->getFloat(0, 0), 2.5f);

  std::string name = "tint";
  // With 1 the name is copied, which is why the local string may be overwritten later.
  auto owner = std::make_unique<DefColorParam>(name.c_str(), Color{1, 0, 0}, 1);
  EXPECT_NE(owner->getName(), name.c_str());
  ParamPtr ownedClone = cloneOf(*owner);
  // Compared while both objects are alive; after the reset a reused address could make the
  // pointers equal by chance.
  EXPECT_NE(ownedClone->getName(), owner->getName());
  owner.reset();  // the clone's name survives its source
  name.assign("xxxx");
  EXPECT_STREQ(ownedClone->getName(), "tint");
  EXPECT_EQ(ownedClone->getColor(0, 0), (Color{1, 0, 0}));

  auto text = std::make_unique<DefStringParam>("s", "hello");
  ParamPtr textClone = cloneOf(*text);
  // Unlike entries of the string list, which a clone shares, a single string is copied into the
  // clone.
  EXPECT_NE(textClone->getString(0, 0), text->getString(0, 0));
  text.reset();
  EXPECT_STREQ(textClone->getString(0, 0), "hello");
  EXPECT_STREQ(textClone->getName(), "s");

  DefTransformParam transform("t", {kScale2, {1, 2, 3}}, 1);
  ParamPtr transformClone = cloneOf(transform);
  EXPECT_EQ(transformClone->getTransform(0, 0), transform.getTransform(0, 0));
}

TEST(DefParams, PluginLinksAndOutputNames) {
  // Links do not own their target. Declared first, it is destroyed last and outlives both the link
  // and its clone.
  DefIntParam target("target", 1, 0);
  auto link = std::make_unique<DefPluginParam>("tex", &target, "out_color", 1);
  const char* output = nullptr;
  EXPECT_EQ(link->getObject(0, 0, &output), &target);
  EXPECT_STREQ(output, "out_color");
  EXPECT_EQ(link->getObject(0, 0, nullptr), &target);

  ParamPtr clone = cloneOf(*link);
  const char* cloneOutput = nullptr;
  EXPECT_EQ(clone->getObject(0, 0, &cloneOutput), &target);
  EXPECT_EQ(cloneOutput, output);  // shared, not copied

  KeloSettableParamInterface* s = settable(*link);
  // The argument points at the text held by the link, so it must not be released before it is
  // read.
  s->setObject(nullptr, output, 0, 0);  // its own text: nothing changes
  link->getObject(0, 0, &output);
  EXPECT_STREQ(output, "out_color");
  s->setObject(&target, "other", 0, 0);
  link->getObject(0, 0, &output);
  EXPECT_STREQ(output, "other");
  // The form without an output name clears the old one: "other" becomes null while the target
  // stays.
  s->setObject(&target, 0, 0);
  EXPECT_EQ(link->getObject(0, 0, &output), &target);
  EXPECT_EQ(output, nullptr);
  // By now the source has replaced its output name, cleared it and been destroyed. The clone still
  // reads "out_color", so the shared text lives as long as any holder and a change in one is not
  // seen by the other.
  link.reset();
  clone->getObject(0, 0, &cloneOutput);
  EXPECT_STREQ(cloneOutput, "out_color");
}

}  // namespace
