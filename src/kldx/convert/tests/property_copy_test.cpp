/*
 * Checks how a renderer plug-in's parameter becomes the value of a property, either as a constant
 * or through a bound animation sequence. The fixture registers one plug-in type, reads a scene
 * with two plug-ins of it, and gives the tests a context that points at its own registries, so
 * what a copy registers can be read back from them. The tests build a TestProperty, run a load
 * function on it, and compare its value, the registrations and the list of bindings.
 */
#include "kldx/params/property_copy.h"

#include <gtest/gtest.h>
#include <kelo/scene.h>

#include <memory>
#include <string>

#include "kldx/params/anim_param_registry.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"
#include "test_plugin_desc.h"

namespace {

using namespace KUtils;
using kldx::Property;
using kldx::PropertyDesc;
using kldx::Variant;
using Type = Variant::Type;

// These names are also used in the scene text of the fixture and as keys in the tests, so a rename
// has to be made in all three places.
kldx_test::TestPluginDesc copyDesc() {
  return {"Copied", 2026121811, [](KeloParameterListDesc& params) {
            // Declared as an int although the first test copies it into a Bool property: the 3
            // from the scene text has to arrive as true.
            params.addParamInt("flag", 0, -1, nullptr);
            params.addParamInt("count", 0, -1, nullptr);
            params.addParamFloat("width", 0.0f, -1, nullptr);
            params.addParamDouble("precise", 0.0, -1, nullptr);
            params.addParamColor("tint", Color{}, -1, nullptr);
            params.addParamVector("dir", Vector{}, -1, nullptr);
            params.addParamTransform("tm", 1, Transform{Matrix::identity(), {}}, -1, nullptr);
            params.addParamString("label", "", -1, nullptr);
            // The 0 in place of -1 goes with the list of two strings that the scene text gives
            // this parameter.
            params.addParamString("scene_name", "", 0, nullptr);
          }};
}

// A property of one type whose key names the parameter it copies.
struct TestProperty {
  TestProperty(Type type, const char* key) {
    desc.type = type;
    desc.key = key;
    desc.defaultValue.resetType(type);
    property = std::make_unique<Property>(desc, nullptr);
  }
  // Members are destroyed in reverse order, so the description outlives the property that was
  // built from it.
  PropertyDesc desc;
  std::unique_ptr<Property> property;
};

// "still" holds constant values, "moving" the same parameters animated.
class PropertyCopyTest : public testing::Test {
 protected:
  PropertyCopyTest() {
    // The type has to be registered before the scene is read, because the text refers to it by
    // name.
    manager_->registerPluginDesc(&desc_, nullptr);
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [
      {"type": "Copied", "name": "still", "params": {"flag": 3, "count": 4, "width": 1.5, "precise": 2.25,
        "tint": {"color": [0.1, 0.2, 0.3]}, "dir": {"vector": [4, 5, 6]},
        "tm": {"transform": [2, 0, 0, 0, 2, 0, 0, 0, 2, 7, 8, 9]}, "label": "shown",
        "scene_name": {"strings": ["Lamp", "/rig/lamp"]}}},
      {"type": "Copied", "name": "moving", "params": {"count": {"keys": [[0, 1], [1, 2]]},
        "width": {"keys": [[0, 1.0], [1, 2.0]]}, "label": {"keys": [[0, "a"], [1, "b"]]}}}]})";
    EXPECT_FALSE(scene_.readText(text.data(), text.size(), "copy", nullptr));
    sampling_.animated = true;
  }

  kldx::RendererPlugin* plugin(const char* name) { return kldx::rendererPluginOf(scene_.findPlugin(name)); }
  // The context holds pointers to the fixture's members, so copies made through separate contexts
  // still share the same registries and the same list head.
  kldx::PropertyCopyContext context() { return {&sequences_, &params_, &sampling_, &bindings_, false}; }

  // The order of these members matters. The manager is given the address of desc_ and the scene is
  // built on the manager; destruction runs backwards, so the scene goes first, then the manager,
  // then the description.
  kldx_test::TestPluginDesc desc_ = copyDesc();
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{newDefaultPluginManager(), &deletePluginManager};
  KeloScene scene_{manager_.get(), nullptr, 0};
  kldx::AnimSequenceRegistry sequences_;
  kldx::AnimParamRegistry params_;
  kldx::AnimSamplingSettings sampling_;
  // Head of the list of bound sequences; null means that no copy has bound one.
  kldx::AnimBindingNode* bindings_ = nullptr;
};

TEST_F(PropertyCopyTest, EachPropertyTypeReadsItsParameter) {
  struct Case {
    Type type;
    const char* key;
    Variant expected;
  };
  Variant width, precise, tint, dir, tm;
  width.resetType(Type::Float);
  width.setFloat(1.5f);
  precise.resetType(Type::Double);
  precise.asDouble() = 2.25;
  tint.resetType(Type::Color);
  tint.asColor() = Color{0.1f, 0.2f, 0.3f};
  dir.resetType(Type::Vector);
  dir.asVector() = Vector{4, 5, 6};
  tm.resetType(Type::Transform);
  // The scene text gives a transform as twelve numbers: the three matrix rows, then the offset 7,
  // 8, 9.
  tm.setTransform(Transform{Matrix{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {7, 8, 9}});
  const Case cases[] = {
      {Type::Bool, "flag", Variant(true)},
      {Type::Int, "count", Variant(int32_t{4})},
      {Type::Float, "width", width},
      {Type::Double, "precise", precise},
      {Type::Color, "tint", tint},
      {Type::Vector, "dir", dir},
      {Type::Transform, "tm", tm},
      {Type::String, "label", Variant(CharString("shown"))},
  };
  for (const Case& c : cases) {
    TestProperty p(c.type, c.key);
    // With a null name the property's own key selects the parameter.
    ASSERT_TRUE(kldx::loadPropertyFromPluginParam(context(), p.property.get(), plugin("still"), nullptr, {})) << c.key;
    EXPECT_TRUE(p.property->value() == c.expected) << c.key;
  }
  // Constant values must not leave a sequence behind in the registry.
  EXPECT_EQ(sequences_.sequenceCount(), 0);
}

TEST_F(PropertyCopyTest, GivenNamesComponentsAndConverters) {
  // The type declares no parameter "other", so the 4 can come only from the name passed to the
  // call.
  TestProperty renamed(Type::Int, "other");
  ASSERT_TRUE(kldx::loadPropertyFromPluginParam(context(), renamed.property.get(), plugin("still"), "count", {}));
  EXPECT_EQ(renamed.property->value().asInt(), 4);

  TestProperty doubled(Type::Int, "count");
  ASSERT_TRUE(kldx::loadPropertyFromPluginParam(context(), doubled.property.get(), plugin("still"), nullptr,
                                                [](int v) { return v * 2; }));
  EXPECT_EQ(doubled.property->value().asInt(), 8);

  // A Float property takes one component of a Vector parameter: index 1 of 4, 5, 6 is 5.
  TestProperty y(Type::Float, "y");
  const int dirIndex = kldx::findParamIndex(plugin("still"), "dir");
  ASSERT_TRUE(kldx::loadPropertyFromPluginParamIndex(context(), y.property.get(), plugin("still"), dirIndex, 1, {}));
  EXPECT_EQ(y.property->value().asFloat(), 5.0f);
}

TEST_F(PropertyCopyTest, UndeclaredParametersLeaveThePropertyUnchanged) {
  TestProperty missing(Type::Int, "missing");
  // A value other than the default, so that a failed copy which reset the property would show.
  missing.property->setValue(Variant(int32_t{11}));
  EXPECT_FALSE(kldx::loadPropertyFromPluginParam(context(), missing.property.get(), plugin("still"), nullptr, {}));
  EXPECT_EQ(missing.property->value().asInt(), 11);
  EXPECT_FALSE(kldx::loadPropertyFromPluginParamIndex(context(), missing.property.get(), nullptr, 0, -1, {}));
  EXPECT_FALSE(kldx::loadPropertyFromPluginParam(context(), nullptr, plugin("still"), "count", {}));
}

TEST_F(PropertyCopyTest, AnimatedParametersDriveThePropertyThroughABoundSequence) {
  TestProperty width(Type::Float, "width");
  ASSERT_TRUE(kldx::loadPropertyFromPluginParam(context(), width.property.get(), plugin("moving"), nullptr, {}));
  // The property already holds the value of the key at time 0 when the call returns.
  EXPECT_EQ(width.property->value().asFloat(), 1.0f);
  ASSERT_EQ(params_.records().size(), 1u);
  kldx::AnimSequenceBase* sequence = params_.records()[0]->sequence;
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->typeCode(), kldx::kAnimFloat);
  EXPECT_EQ(sequence->targetProperty, width.property.get());
  ASSERT_NE(bindings_, nullptr);
  // The parameter record and the list of bindings have to lead to the same sequence.
  EXPECT_EQ(bindings_->sequence, sequence);
  sequences_.releaseList(bindings_);
}

TEST_F(PropertyCopyTest, SomeAnimatedParametersAreStoredOnce) {
  struct Case {
    const char* what;
    Type type;
    const char* key;
    kldx::IntConverter converter;
    bool suppress;
    bool animated;
  };
  // Each row has one reason to store a value instead of binding a sequence: a converter, a string
  // type, the context's flag, or the sampling settings.
  const Case cases[] = {
      {"through a converter", Type::Int, "count", [](int v) { return v + 10; }, false, true},
      {"string", Type::String, "label", {}, false, true},
      {"live-link asset", Type::Float, "width", {}, true, true},
      {"scene not animated", Type::Float, "width", {}, false, false},
  };
  for (const Case& c : cases) {
    sampling_.animated = c.animated;
    // The context points at sampling_, so the flag set above reaches the copy.
    kldx::PropertyCopyContext ctx = context();
    ctx.suppressAnimation = c.suppress;
    TestProperty p(c.type, c.key);
    ASSERT_TRUE(kldx::loadPropertyFromPluginParam(ctx, p.property.get(), plugin("moving"), nullptr, c.converter))
        << c.what;
    EXPECT_NE(p.property->value().type(), Type::None) << c.what;
    // The registries are shared by all rows, so a row that registered something would make the
    // later ones fail too.
    EXPECT_EQ(params_.registrationCount(), 0) << c.what;
    EXPECT_EQ(bindings_, nullptr) << c.what;
  }
}

TEST_F(PropertyCopyTest, SceneNamesFallBackToThePluginsName) {
  CharString name, path;
  kldx::readSceneNames(plugin("still"), &name, &path);
  EXPECT_STREQ(name.ptr(), "Lamp");
  EXPECT_STREQ(path.ptr(), "/rig/lamp");
  // This plug-in sets no scene_name. The strings still hold the results of the previous call, so
  // the path has to be emptied, not just left alone.
  kldx::readSceneNames(plugin("moving"), &name, &path);
  EXPECT_STREQ(name.ptr(), "moving");
  EXPECT_EQ(path.length(), 0);
  kldx::readSceneNames(plugin("still"), nullptr, nullptr);
}

}  // namespace
