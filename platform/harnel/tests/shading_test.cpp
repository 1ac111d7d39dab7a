// The shading library: paired start-up and type registration, and map
// settings that know a map only by its registered class.
#include "harnel/shading.h"

#include <gtest/gtest.h>

namespace {

using Harnel::AColor;
using Harnel::ColorOrMap;
using Harnel::ShadingLib;

// Half the context's first channel's u, weight 1.
class HalfU final : public Harnel::IMapEvaluator {
 public:
  AColor evaluateColor(const Harnel::IShadeContext& c) const override { return {c.getUVW(0).x / 2, 0, 0, 1}; }
  std::array<float, 2> evaluateFloat(const Harnel::IShadeContext& c) const override {
    return {c.getUVW(0).x / 2, 1};
  }
};

class HalfUMap final : public Harnel::IMap {
 public:
  // Counts the evaluators made; the method is const, so the counter has to be mutable.
  Harnel::SharedPtr<const Harnel::IMapEvaluator> createEvaluator() const override {
    ++made;
    return Harnel::makeSharedPtr<HalfU>();
  }
  mutable int made = 0;
};

// An entity that does not implement the map interface, for the fallback to the constant.
class NotAMap final : public Harnel::Entity {};

class AtU final : public Harnel::NullShadeContext {
 public:
  explicit AtU(float u) : u_(u) {}
  // Gives the same u on whichever channel is asked for.
  Harnel::Dir getUVW(int32_t) const override { return {u_, 0, 0}; }

 private:
  float u_;
};

TEST(HarnelShadingLib, StartUpAndRegistrationArePaired) {
  const struct {
    const char* name;
    void (*up)();
    void (*down)();
    bool (*on)();
  } pairs[] = {
      {"start-up", ShadingLib::startup, ShadingLib::shutdown, ShadingLib::isStarted},
      {"types", ShadingLib::registerDataTypes, ShadingLib::unregisterDataTypes, ShadingLib::areDataTypesRegistered},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    EXPECT_FALSE(pair.on());
    pair.up();
    pair.up();
    pair.down();
    // Two ups and one down leave it on, so the calls are counted and not merely switched.
    EXPECT_TRUE(pair.on());
    pair.down();
    EXPECT_FALSE(pair.on());
    // One undo too many changes nothing and leaves the next one whole.
    pair.down();
    pair.up();
    // Had the extra down taken the count to -1, this single up would only bring it back to 0 and
    // the state would read as off.
    EXPECT_TRUE(pair.on());
    // The state is shared by the whole process, and the next test expects the types to be
    // unregistered at its start.
    pair.down();
    EXPECT_FALSE(pair.on());
  }
}

TEST(HarnelColorOrMap, AnEntityIsAMapOnlyWhileTheMapClassIsRegistered) {
  const auto map = Harnel::makeSharedPtr<HalfUMap>();
  EXPECT_FALSE(ColorOrMap(map).isMap());
  ShadingLib::registerDataTypes();
  // Whether the entity is a map is settled here, at construction; the setting remains a map after
  // the types are unregistered below.
  const ColorOrMap setting(map);
  const ColorOrMap other(Harnel::makeSharedPtr<NotAMap>(), {0.25f, 0, 0, 1});
  ShadingLib::unregisterDataTypes();

  ASSERT_TRUE(setting.isMap());
  const ColorOrMap::Evaluator a = setting.evaluator(), b = setting.evaluator();
  // Each call to evaluator() makes a new one, and the setting built before registration made none.
  EXPECT_EQ(map->made, 2);
  EXPECT_TRUE(a.hasMap());
  EXPECT_EQ(a.evaluateFloat(AtU(3)), 1.5f);
  EXPECT_EQ(b.evaluateColor(AtU(1))[0], 0.5f);

  // Not a map: its constant.
  EXPECT_FALSE(other.isMap());
  const ColorOrMap::Evaluator constant = other.evaluator();
  EXPECT_FALSE(constant.hasMap());
  // A constant colour read as a float yields its first channel.
  EXPECT_EQ(constant.evaluateFloat(AtU(3)), 0.25f);
  EXPECT_EQ(constant.evaluateColor(AtU(3)), (AColor{0.25f, 0, 0, 1}));
  // A default evaluator, with neither map nor constant given, yields 1.
  EXPECT_EQ(ColorOrMap::Evaluator().evaluateFloat(AtU(3)), 1.0f);
}

}  // namespace
