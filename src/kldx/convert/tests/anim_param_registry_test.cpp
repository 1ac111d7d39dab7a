/*
 * Checks how AnimParamRegistry registers animated parameters, and how its records and the
 * sequences of AnimSequenceRegistry point at each other and let go. The fixture registers six
 * plug-in types, reads a scene with one plug-in of each from JSON text, and leaves animation
 * switched on. Tests then call registerA for the plain case, or registerParam directly when an
 * argument matters, and compare the record, its sequence and the registries' counts.
 */
#include "kldx/params/anim_param_registry.h"

#include <gtest/gtest.h>
#include <kelo/param_value.h>
#include <kelo/scene.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "test_plugin_desc.h"
namespace {

using namespace KUtils;
using kldx::AnimSamplingSettings;
using kldx::AnimParamRecord;
using kldx::AnimParamRegistry;
using kldx::AnimSequenceRegistry;

// A plug-in that answers the given interface ids as a kind.
class KindPlugin final : public KeloPlugin {
 public:
  KindPlugin(KeloPluginDesc* desc, std::vector<uint64_t> kinds) : KeloPlugin(desc), kinds_(std::move(kinds)) {}
  PluginInterface* getInterface(uint64_t id) const override {
    if (std::find(kinds_.begin(), kinds_.end(), id) != kinds_.end()) {
      // A marker, not a usable interface: code under test may compare the answer with null but
      // must not call through it.
      return reinterpret_cast<PluginInterface*>(kKindMarker);
    }
    return KeloPlugin::getInterface(id);
  }

 private:
  std::vector<uint64_t> kinds_;
};

// A type whose plug-ins answer `kinds`, each with a float "a", "single" and "still".
kldx_test::TestPluginDesc kindDesc(const char* name, uint64_t id, std::vector<uint64_t> kinds) {
  return {name, id,
          [](KeloParameterListDesc& params) {
            // The order fixes the parameter indices: "a" is 0, which the lookup by index relies
            // on.
            for (const char* param : {"a", "single", "still"}) params.addParamFloat(param, 0.0f, -1, nullptr);
          },
          [kinds](kldx_test::TestPluginDesc* desc) -> Plugin* { return new KindPlugin(desc, kinds); }};
}

// A scene of one plug-in of each type, each with an animated "a", a "single"
// of one key and a constant "still".
class AnimParamRegistryTest : public testing::Test {
 protected:
  AnimParamRegistryTest() {
    for (kldx_test::TestPluginDesc* desc : {&geometry_, &light_, &sky_, &camera_, &geometryCamera_, &plain_}) {
      manager_->registerPluginDesc(desc, nullptr);
    }
    std::string text = R"({"format": "klscene", "version": 1, "plugins": [)";
    for (const char* type : {"Geometry", "Light", "TexSky", "Camera", "GeometryCamera", "Plain"}) {
      // After the opening text the last character is '[', after a plug-in it is '}', so a comma
      // goes between entries only.
      if (text.back() == '}') text += ",";
      text += std::string(R"({"type": ")") + type + R"(", "name": ")" + type +
              R"(", "params": {"a": {"keys": [[0, 1.0], [1, 2.0], [2, 4.0]]}, "single": {"keys": [[0, 1.0]]},
                 "still": 3.0}})";
    }
    text += "]}";
    EXPECT_FALSE(scene_.readText(text.data(), text.size(), "anim", nullptr));
    settings_.animated = true;
  }

  Plugin* plugin(const char* name) { return scene_.findPlugin(name); }
  KeloPluginParameter* param(const char* pluginName, const char* name) {
    return getKeloPluginInterface(plugin(pluginName))->getParameter(name);
  }
  AnimParamRecord* registerA(const char* pluginName, int32_t valueType = kldx::kAnimFloat) {
    // Looked up by name, so the index is -1; no transforms are passed, and 7 is the user value
    // expected back in the record.
    return registry_.registerParam(plugin(pluginName), "a", sequences_, settings_, valueType, nullptr, nullptr, -1, 7);
  }

  // Members end in reverse order: the registry before the sequences, the scene before the manager
  // it was given, and the descriptors last, as the manager was handed pointers to them.
  kldx_test::TestPluginDesc geometry_ = kindDesc("Geometry", 2026121801, {2019031901});
  kldx_test::TestPluginDesc light_ = kindDesc("Light", 2026121802, {kLightInterfaceId});
  // Answers no kind id, just like Plain, yet is expected to be kind 2 and not 8, so these ids
  // alone do not settle the kind.
  kldx_test::TestPluginDesc sky_ = kindDesc("TexSky", 2026121803, {});
  kldx_test::TestPluginDesc camera_ = kindDesc("Camera", 2026121804, {2023021568});
  // Expected to be kind 1 as Geometry is, not 4 as Camera is, though it shares no id with either.
  kldx_test::TestPluginDesc geometryCamera_ = kindDesc("GeometryCamera", 2026121805, {2004287491, 2004287504});
  kldx_test::TestPluginDesc plain_ = kindDesc("Plain", 2026121806, {});
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager_{newDefaultPluginManager(), &deletePluginManager};
  KeloScene scene_{manager_.get(), nullptr, 0};
  AnimSequenceRegistry sequences_;
  AnimSamplingSettings settings_;
  AnimParamRegistry registry_;
};

TEST_F(AnimParamRegistryTest, SequencesCarryTheSourceKindOfTheirPlugin) {
  struct Case {
    const char* plugin;
    uint8_t kind;
  };
  for (const Case& c : {Case{"Geometry", 1}, Case{"Light", 2}, Case{"TexSky", 2}, Case{"Camera", 4},
                        Case{"GeometryCamera", 1}, Case{"Plain", 8}}) {
    AnimParamRecord* record = registerA(c.plugin);
    ASSERT_NE(record, nullptr) << c.plugin;
    EXPECT_EQ(record->parameter, param(c.plugin, "a")) << c.plugin;
    EXPECT_EQ(record->valueType, kldx::kAnimFloat);
    EXPECT_EQ(record->userValue, 7);
    EXPECT_EQ(record->state, 0);
    ASSERT_NE(record->sequence, nullptr) << c.plugin;
    EXPECT_EQ(record->sequence->category(), c.kind) << c.plugin;
    EXPECT_EQ(record->sequence->typeCode(), kldx::kAnimFloat);
    // The link runs both ways, which the tests on release and on clearing depend on.
    EXPECT_EQ(record->sequence->creator, record);
  }
  EXPECT_EQ(registry_.registrationCount(), 6);
  EXPECT_EQ(registry_.records().size(), 6u);
  EXPECT_EQ(sequences_.sequenceCount(), 6);
}

TEST_F(AnimParamRegistryTest, ParametersWithoutSeveralKeysAreNotRegistered) {
  // Left at its defaults, which the last case relies on to have animation switched off.
  AnimSamplingSettings off;
  struct Case {
    const char* what;
    Plugin* plugin;
    const char* name;
    int32_t index;
    const AnimSamplingSettings* settings;
  };
  const Case cases[] = {
      {"one key", plugin("Plain"), "single", -1, &settings_},
      {"constant", plugin("Plain"), "still", -1, &settings_},
      {"missing", plugin("Plain"), "none", -1, &settings_},
      {"no plug-in", nullptr, "a", -1, &settings_},
      {"neither name nor index", plugin("Plain"), nullptr, -1, &settings_},
      {"index past the list", plugin("Plain"), nullptr, 99, &settings_},
      {"animation off", plugin("Plain"), "a", -1, &off},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registry_.registerParam(c.plugin, c.name, sequences_, *c.settings, kldx::kAnimFloat, nullptr, nullptr,
                                      c.index, 0),
              nullptr)
        << c.what;
  }
  EXPECT_EQ(registry_.registrationCount(), 0);
  EXPECT_TRUE(registry_.records().empty());
  EXPECT_EQ(sequences_.sequenceCount(), 0);
  // A refused call must not even take a record from the pool.
  EXPECT_EQ(registry_.pooledRecords(), 0u);
}

TEST_F(AnimParamRegistryTest, ParameterIsFoundByIndexWithoutAName) {
  AnimParamRecord* record = registry_.registerParam(plugin("Plain"), nullptr, sequences_, settings_, kldx::kAnimFloat,
                                                    nullptr, nullptr, 0, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->parameter, param("Plain", "a"));
}

TEST_F(AnimParamRegistryTest, TransformsAreCopiedAndFlaggedUnlessIdentity) {
  const Transform identity{Matrix::identity(), {0, 0, 0}};
  // An offset of 1e-6 must still count as moved, so the identity test may allow no tolerance that
  // large.
  const Transform moved{Matrix::identity(), {0, 0, 1e-6f}};
  // The arguments land in the opposite order: &moved comes first and ends in secondTransform,
  // &identity ends in firstTransform.
  AnimParamRecord* record = registry_.registerParam(plugin("Plain"), "a", sequences_, settings_, kldx::kAnimTransform,
                                                    &moved, &identity, -1, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->hasFirstTransform);
  EXPECT_EQ(record->firstTransform, identity);
  EXPECT_TRUE(record->hasSecondTransform);
  EXPECT_EQ(record->secondTransform, moved);

  AnimParamRecord* none = registerA("Plain");
  EXPECT_FALSE(none->hasFirstTransform);
  EXPECT_FALSE(none->hasSecondTransform);
}

TEST_F(AnimParamRegistryTest, TypeWithoutSequencesRegistersARecordAlone) {
  // A record is still made for value type 9, with a null sequence, so users of a record must check
  // that pointer.
  AnimParamRecord* record = registerA("Plain", 9);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->sequence, nullptr);
  EXPECT_EQ(record->valueType, 9);
  EXPECT_EQ(registry_.registrationCount(), 1);
  EXPECT_EQ(sequences_.sequenceCount(), 0);
}

TEST_F(AnimParamRegistryTest, SequencesCarryTheLoadsOverrides) {
  // Set before registerA, as the sequence takes its values at registration. The six numbers all
  // differ, so two swapped fields would show.
  settings_.overrides = kldx::AnimTimeRemap{true, 2.5f, 1, 3.0f, 10, 40, 30.0f};
  AnimParamRecord* record = registerA("Light");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->sequence, nullptr);
  const kldx::AnimTimeRemap& remap = record->sequence->timeRemap;
  EXPECT_TRUE(remap.enabled);
  EXPECT_EQ(remap.speed, 2.5f);
  EXPECT_EQ(remap.mode, 1);
  EXPECT_EQ(remap.offset, 3.0f);
  EXPECT_EQ(remap.start, 10);
  EXPECT_EQ(remap.length, 40);
  EXPECT_EQ(remap.frameRate, 30.0f);
}

TEST_F(AnimParamRegistryTest, ReleasedRecordsAreReusedBeforeThePoolGrows) {
  AnimParamRecord* first = registerA("Plain");
  AnimParamRecord* second = registerA("Light");
  ASSERT_NE(first, nullptr);
  const uint64_t bytes = registry_.poolBytes();
  // For integers `> n - 1` means at least n: the first records already bring a full block.
  EXPECT_GT(bytes, uint64_t{AnimParamRegistry::kRecordsPerBlock} * sizeof(AnimParamRecord) - 1);
  kldx::AnimSequenceBase* oldSequence = first->sequence;
  registry_.release(first);
  // The sequence is still there after its record is released, so its pointer back must be cleared.
  EXPECT_EQ(oldSequence->creator, nullptr);
  EXPECT_EQ(registry_.records(), std::vector<AnimParamRecord*>{second});

  AnimParamRecord* reused = registerA("Camera");
  // One free record is waiting, so the address must be the same; the sequence below must be the
  // camera's and not the old one.
  EXPECT_EQ(reused, first);
  EXPECT_EQ(reused->sequence->category(), 4);
  EXPECT_EQ(reused->nextFree, nullptr);
  // Still the two records made at first, while the count of registrations goes up to 3: release
  // does not lower it.
  EXPECT_EQ(registry_.pooledRecords(), 2u);
  EXPECT_EQ(registry_.poolBytes(), bytes);
  EXPECT_EQ(registry_.registrationCount(), 3);
}

TEST_F(AnimParamRegistryTest, RecordsAndSequencesMayEndInEitherOrder) {
  AnimParamRecord* record = registerA("Plain");
  // Sequences go first here: clearing them must null the record's pointer, or it would dangle.
  sequences_.clear();
  EXPECT_EQ(record->sequence, nullptr);

  AnimSequenceRegistry outliving;
  kldx::AnimSequenceBase* sequence = nullptr;
  {
    // Now the registry goes first: its end at the closing brace frees the record and must clear
    // the surviving sequence's creator.
    AnimParamRegistry shortLived;
    sequence = shortLived.registerParam(plugin("Plain"), "a", outliving, settings_, kldx::kAnimFloat, nullptr, nullptr,
                                        -1, 0)
                   ->sequence;
  }
  // The sequence no longer points at the freed record (ASan sees any use).
  EXPECT_EQ(sequence->creator, nullptr);
}

TEST_F(AnimParamRegistryTest, ParameterIsAnimatedWithMoreThanOneKey) {
  // Three keys, against one key, a constant and a null parameter below.
  EXPECT_TRUE(kldx::isParamAnimated(param("Plain", "a")));
  EXPECT_FALSE(kldx::isParamAnimated(param("Plain", "single")));
  EXPECT_FALSE(kldx::isParamAnimated(param("Plain", "still")));
  EXPECT_FALSE(kldx::isParamAnimated(nullptr));
}

}  // namespace
