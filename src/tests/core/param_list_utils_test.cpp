// Transform lists read whole or element by element, int arrays fitted to an
// element count, and clearing the parameter caches of a renderer scene.

#include <gtest/gtest.h>
#include <kelo/param_value.h>
#include <kelo/scene.h>
#include <kutils/params/def_params.h>

#include <cctype>
#include <string>
#include <vector>

#include "kldx/params/param_cache_clearing.h"
#include "kldx/params/param_list_utils.h"
#include "render_log_capture.h"

namespace {

using namespace KUtils;
using namespace kldx;

// The x offset alone tells one transform from another, so the tests compare just offset[0].
DoubleTransform doubleTranslation(double x) { return {Matrix::identity(), {x, 0, 0}}; }

// A transform list that cannot hand out its list as a whole.
class ElementwiseTransforms final : public KeloPluginParameter {
 public:
  explicit ElementwiseTransforms(int count) : count_(count) {}
  const char* getName() override { return "elementwise"; }
  int getCount(double) override { return count_; }
  // Counting from 1 keeps the first element distinct from a transform with a zero offset.
  DoubleTransform getTransform(int index, double) override { return doubleTranslation(index + 1); }
  int getType(int, double) override { return kParamTransform; }

 private:
  int count_;
};

TEST(ParamListUtilsTest, TransformListsAreReadWholeElementwiseOrAsOneValue) {
  KeloValue listed;
  listed.type = kParamTransform;
  // The flag makes this a list of two transforms; the second value leaves it unset and so stands
  // for a single one.
  listed.list = true;
  listed.transforms = {doubleTranslation(5), doubleTranslation(6)};
  FactoryParamValue whole("whole", listed);
  KeloValue single;
  single.type = kParamTransform;
  single.transforms = {doubleTranslation(9)};
  FactoryParamValue one("one", single);
  ElementwiseTransforms three(3);
  ElementwiseTransforms none(0);

  struct Case {
    const char* what;
    KeloPluginParameter* param;
    std::vector<double> offsets;
  };
  // One row for each way to a result: the list as a whole, getCount with getTransform, a lone
  // value as a list of one, and two ways to end up empty.
  for (const Case& c : {Case{"list view", &whole, {5, 6}}, Case{"element by element", &three, {1, 2, 3}},
                        Case{"single value", &one, {9}}, Case{"no elements", &none, {}},
                        Case{"no parameter", nullptr, {}}}) {
    SharedArray<DoubleTransform> out;
    // Four stale elements match none of the expected counts, so the empty rows prove that the
    // array is reset and not just left alone.
    out.allocate(4);  // whatever the array held before is replaced
    readTransformListParam(out, c.param, 0.0);
    ASSERT_EQ(out.count(), static_cast<int32_t>(c.offsets.size())) << c.what;
    for (int32_t i = 0; i < out.count(); ++i) EXPECT_EQ(out[i].offset[0], c.offsets[static_cast<size_t>(i)]) << c.what;
  }
  // The list view shares the parameter's storage.
  SharedArray<DoubleTransform> shared;
  // Equal data pointers mean that no element was copied, so what the array shows is the
  // parameter's own memory.
  readTransformListParam(shared, &whole, 0.0);
  EXPECT_EQ(shared.data(), whole.getTransformList(0.0).data());
}

// Six values fitted to 3 stay as they are, because six is exactly twice three. Fitted to 4 they
// are cut to four, and fitted to 8 they gain two zeros. An empty array stays empty even for 5, and
// a count of zero or below empties the array.
TEST(ParamListUtilsTest, FitIntArrayKeepsEmptyExactAndDoubleCountsAndOtherwisePadsOrCuts) {
  struct Case {
    std::vector<int> values;
    int n;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{{1, 2, 3, 4, 5, 6}, 3, {1, 2, 3, 4, 5, 6}}, Case{{1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}},
                        Case{{1, 2, 3, 4, 5, 6}, 8, {1, 2, 3, 4, 5, 6, 0, 0}}, Case{{}, 5, {}},
                        Case{{1, 2, 3, 4, 5, 6}, 6, {1, 2, 3, 4, 5, 6}}, Case{{1, 2}, 0, {}},
                        Case{{1, 2}, -3, {}}}) {
    SharedArray<int> values;
    // An empty row leaves the array never allocated, which is the state the function has to
    // recognise as empty.
    if (!c.values.empty()) {
      values.allocate(static_cast<int32_t>(c.values.size()));
      std::copy(c.values.begin(), c.values.end(), values.data());
    }
    fitIntArray(values, c.n);
    EXPECT_EQ(std::vector<int>(values.data(), values.data() + values.count()), c.expected) << c.n;
  }
}

class CacheDesc final : public KeloPluginDesc {
 public:
  CacheDesc() {
    params_.addParamFloat("a", 0.0f, -1, nullptr);
    params_.addParamFloat("b", 0.0f, -1, nullptr);
    params_.addParamInt("plain", 0, -1, nullptr);
    // The base class finds the declarations through this pointer into the object itself, so the
    // list has to be a member that lives as long as the descriptor.
    paramListDesc_ = &params_;
  }
  uint64_t getPluginID() const override { return 2026121799; }
  Plugin* newPlugin(void*) override { return new KeloPlugin(this); }
  bool supportsInterface(uint64_t) const override { return false; }
  const char* getName() const override { return "Cached"; }
  const char* getMetaInfo() const override { return ""; }
  const char* getAliases() const override { return nullptr; }

 private:
  KeloParameterListDesc params_;
};

TEST(ParamCacheClearingTest, EveryCachedParameterOfTheSceneIsClearedAndTheTimeLogged) {
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager(newDefaultPluginManager(), &deletePluginManager);
  CacheDesc desc;
  manager->registerPluginDesc(&desc, nullptr);
  kldx_test::LogCapture log;
  {
    KeloScene scene(manager.get(), nullptr, 0);
    const std::string text = R"({"format": "klscene", "version": 1, "plugins": [
      {"type": "Cached", "name": "x", "params": {"a": {"keys": [[0, 1.0], [1, 2.0]]}, "b": 3.0}},
      {"type": "Cached", "name": "y", "params": {"a": 4.0}}]})";
    // The call returns a false value on success, hence the negated check.
    ASSERT_FALSE(scene.readText(text.data(), text.size(), "cache", nullptr));
    // A parameter without the cache interface is left alone.
    DefIntParam plain("plain", 5, 0);
    // This replaces the value of one parameter directly on the plug-in, so the scene's own list of
    // values does not contain it.
    getKeloPluginInterface(scene.findPlugin("x"))->setParameter(&plain);

    std::vector<FactoryParamValue*> values;
    for (const auto& v : scene.paramValues()) values.push_back(v.get());
    // The three values are a and b of x and a of y; parameters left at their defaults get no
    // entry.
    ASSERT_EQ(values.size(), 3u);
    std::vector<int> before;
    // Counts are noted first because only the difference matters: building the scene may already
    // have cleared a cache.
    for (FactoryParamValue* v : values) before.push_back(v->cacheClearings());
    clearKeloSceneParamCaches(&scene);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i]->cacheClearings(), before[i] + 1);
    EXPECT_EQ(plain.getInt(0, 0.0), 5);
  }
  // An empty scene, and no scene, still log the timing.
  KeloScene empty(manager.get(), nullptr, 0);
  clearKeloSceneParamCaches(&empty);
  clearPluginParamCaches(PluginSet());
  // One line each for the filled scene, the empty scene and the empty plug-in set.
  ASSERT_EQ(log.lines().size(), 3u);
  for (const auto& [text, level] : log.lines()) {
    EXPECT_EQ(level, LogDev);
    const std::string prefix = "Clearing Kelo scene parameter cache took ";
    const std::string suffix = " seconds.\n";
    // More than three characters must remain for the number. This stops the test before the substr
    // below could get a wrapped length or the index from the end could leave the string.
    ASSERT_GT(text.size(), prefix.size() + suffix.size() + 3) << text;
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // The point stands third from the end, so the time has two decimals, as in 0.02.
    EXPECT_EQ(number[number.size() - 3], '.') << text;
    // The point is the one character that is not a digit, which rules out a sign, an exponent or
    // padding.
    EXPECT_EQ(std::count_if(number.begin(), number.end(), [](char c) { return !std::isdigit(c); }), 1) << text;
  }
  // The descriptor is a local declared after the manager and is destroyed before it, so the
  // manager must let go of it here.
  manager->unregisterPluginDesc(&desc, nullptr);
}

}  // namespace
