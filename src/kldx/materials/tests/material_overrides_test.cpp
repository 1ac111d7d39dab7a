// Clay mode: the restyled copy of the BRDF records on the software GPU, the
// options objects of scenes and the changed-material sets.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <unordered_set>
#include <vector>

#include "kldx/options/option_values.h"
#include "kldx/options/renderer_options.h"
#include "kldx/shading/shading_graph.h"
#include "kldx/shading/shading_node.h"
#include "material_test_support.h"
#include "props/kldx_property_desc.h"
#include "render_device_fixture.h"

namespace {

using kldx::HLSLBRDFData;
using kldx::MaterialManager;
namespace BRDFSlot = kldx::BRDFSlot;

kldx::PropertyDescriptionsManager& options() {
  // Shared by the tests of this file: the descriptions are filled on the first call, and later
  // calls return the same object.
  static kldx::PropertyDescriptionsManager descriptions;
  static const bool declared = [] {
    kldx::RendererOptionsImpl::createRendererOptionsPropertyDescs(descriptions);
    return true;
  }();
  (void)declared;
  return descriptions;
}

class MaterialOverridesTest : public kldx_test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    manager = std::make_unique<MaterialManager>(devicePointers, strings, nullptr, &graphs);
  }
  // The manager was built on the fixture's device pointers and is given up here, in the fixture's
  // release step, not in a destructor.
  void releaseAll() override { manager.reset(); }

  // A BRDF slot of the scene with a red diffuse, a reflection and a
  // self-illumination.
  int32_t brdf(int32_t scene) {
    // The result is a record index, not an id. It indexes brdfData and the uploaded records
    // directly, and ~slot gives the id for getMaterial.
    int32_t slot = MaterialManager::NoSlot;
    manager->allocateBRDFSlot(slot, scene, 0);
    HLSLBRDFData& data = manager->brdfData(slot);
    data.valueSlots[BRDFSlot::Diffuse].value[0] = 1.0f;
    data.valueSlots[BRDFSlot::SelfIllumination].value[1] = 2.0f;
    data.flags |= 0x7;
    return slot;
  }
  // The key must be a declared option, as the result of find is used unchecked.
  void set(kldx::RendererOptions& o, const char* key, const kldx::Variant& value) {
    o.properties().find(key)->setValue(value);
  }
  // Runs an update first, so the records read back reflect the options as they stand at the call.
  std::vector<HLSLBRDFData> uploaded() {
    EXPECT_TRUE(manager->updateGPUBuffers(false));
    return readTable<HLSLBRDFData>(device(), manager->deviceBuffers(0).brdfGpu);
  }

  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  std::unique_ptr<MaterialManager> manager;
};

TEST_F(MaterialOverridesTest, ClayRestylesTheUploadedCopyOnly) {
  kldx::RendererOptions sceneOptions{options()};
  sceneOptions.resetToDefaults();
  const int32_t own = brdf(1);
  const int32_t light = brdf(1);
  // This parameter kind is what exempts the record from clay; otherwise it is set up like own, in
  // the same scene.
  manager->getMaterial(~light)->paramKind = 1;
  const int32_t other = brdf(2);
  // The default material is returned as an id and belongs to no scene. It takes the clay all the
  // same, while the record of scene 2, which has no options object, does not.
  const int32_t sceneless = ~manager->addDefaultMaterial();
  manager->brdfData(sceneless).flags |= 0x7;
  manager->setOverrideObject(1, sceneOptions.properties().owner());

  // Clay off: the device holds the CPU records.
  set(sceneOptions, "enable_material_override", kldx::Variant(false));
  std::vector<HLSLBRDFData> off = uploaded();
  // One record each for own, light, other and sceneless.
  ASSERT_EQ(off.size(), 4u);
  EXPECT_EQ(off[static_cast<size_t>(own)].valueSlots[0].value[0], 1.0f);

  set(sceneOptions, "enable_material_override", kldx::Variant(true));
  set(sceneOptions, "mtl_override_color", kldx::colourValue(0.25f, 0.5f, 0.75f));
  set(sceneOptions, "mtl_override_use_refl", kldx::Variant(true));
  set(sceneOptions, "mtl_override_use_refr", kldx::Variant(false));
  set(sceneOptions, "mtl_override_use_self_illum", kldx::Variant(false));
  const std::vector<HLSLBRDFData> on = uploaded();
  // The flags start at 0x7. With refraction off and reflection on, 0x3 remains, and the
  // self-illumination of 2 set on own drops to 0.
  for (const int32_t slot : {own, sceneless}) {
    const HLSLBRDFData& data = on[static_cast<size_t>(slot)];
    EXPECT_EQ(data.valueSlots[0].value[0], 0.25f) << slot;
    EXPECT_EQ(data.texSlots[0].color[2], 0.75f) << slot;
    EXPECT_EQ(data.flags & 0x7, 0x3u) << slot;  // refraction dropped, reflection kept
    EXPECT_EQ(data.valueSlots[BRDFSlot::SelfIllumination].value[1], 0.0f) << slot;
  }
  // A light's texture and another scene's material keep their colours.
  EXPECT_EQ(on[static_cast<size_t>(light)].valueSlots[0].value[0], 1.0f);
  EXPECT_EQ(on[static_cast<size_t>(other)].valueSlots[0].value[0], 1.0f);
  EXPECT_EQ(on[static_cast<size_t>(other)].flags & 0x7, 0x7u);
  // The CPU records stay as converted.
  EXPECT_EQ(manager->brdfData(own).valueSlots[0].value[0], 1.0f);
  // Ends the manager's hold on the options before the local object goes out of scope.
  manager->setOverrideObject(1, nullptr);
}

TEST_F(MaterialOverridesTest, ScenesSharingOptionsKeepOneObserverUntilTheLastLeaves) {
  // Held by pointer so that it can be destroyed in the middle of the test, while the manager lives
  // on.
  auto shared = std::make_unique<kldx::RendererOptions>(options());
  shared->resetToDefaults();
  kldx::PropertyOwner* owner = shared->properties().owner();
  manager->setOverrideObject(1, owner);
  manager->setOverrideObject(2, owner);
  // Flips the clay option and reports whether the manager noticed. The flag is cleared first, so
  // an earlier change cannot be mistaken for this one.
  const auto flagChangeDirties = [&] {
    manager->gpuDirty = false;
    const bool on = shared->properties().find("enable_material_override")->value().asBool();
    set(*shared, "enable_material_override", kldx::Variant(!on));
    return manager->gpuDirty;
  };
  EXPECT_TRUE(flagChangeDirties());
  manager->setOverrideObject(1, nullptr);
  // Scene 2 still uses the object; removing the observer together with scene 1 would leave scene 2
  // with stale buffers.
  EXPECT_TRUE(flagChangeDirties());
  manager->setOverrideObject(2, nullptr);
  EXPECT_FALSE(flagChangeDirties());

  // A destroyed options object takes its scenes' entries along.
  manager->setOverrideObject(3, owner);
  // The 99 shows that the set is replaced and not added to: it must be gone after the first take.
  std::unordered_set<int32_t> ids{99};
  int32_t removed = MaterialManager::NoneId;
  manager->allocateMaterialSlot(removed, 3, 0);
  manager->markMaterialChanged(5);
  manager->markMaterialChanged(removed);
  // A removed material leaves the changed set as well, so only 5 is reported and nobody is sent to
  // a slot that no longer exists.
  manager->removeMaterial(removed, false);
  manager->takeChangedMaterials(3, ids);
  EXPECT_EQ(ids, (std::unordered_set<int32_t>{5}));
  // Taking also empties the manager's set, so a change is reported once.
  manager->takeChangedMaterials(3, ids);
  EXPECT_TRUE(ids.empty());
  shared.reset();
  // With its options object gone, scene 3 no longer has a set, and this change is not recorded for
  // it.
  manager->markMaterialChanged(7);
  manager->takeChangedMaterials(3, ids);
  EXPECT_TRUE(ids.empty());
}

// The clay's edges: one graph per scene while clay and edges are on, read
// by the scene's diffuse slots and flagged on every record; the options
// restyle its node in place, and switching the edges off gives it back.
TEST_F(MaterialOverridesTest, ClayEdgesAreDrawnThroughTheirOwnGraphWhileClayAndEdgesAreOn) {
  kldx::RendererOptions sceneOptions{options()};
  sceneOptions.resetToDefaults();
  const int32_t own = brdf(1);
  // This node belongs to the record's own graph. Once the edges graph takes over, the index would
  // point into the wrong graph, so the uploaded copy must hold -1.
  manager->brdfData(own).valueSlots[BRDFSlot::Reflection].node = 7;
  const int32_t sceneless = ~manager->addDefaultMaterial();
  int32_t material = MaterialManager::NoneId;
  manager->allocateMaterialSlot(material, 1, 0);
  manager->setOverrideObject(1, sceneOptions.properties().owner());
  set(sceneOptions, "enable_material_override", kldx::Variant(true));
  set(sceneOptions, "mtl_override_color", kldx::colourValue(0.25f, 0.5f, 0.75f));
  set(sceneOptions, "mtl_override_enable_edges", kldx::Variant(true));
  set(sceneOptions, "mtl_override_edges_color", kldx::colourValue(1.0f, 0.0f, 0.0f));
  set(sceneOptions, "mtl_override_edges_radius", kldx::floatValue(2.0f));
  ASSERT_TRUE(manager->gpuDirty);
  // Order matters from here on. This call builds the graph, updateGPUData gives it its place in
  // the stream, and updateGPUBuffers writes that place into the records.
  manager->updateOverrideEdgesMaterial();
  ASSERT_EQ(graphs.graphCount(), 1u);
  kldx::ShadingGraph& edges = *graphs.graph(0);
  EXPECT_TRUE(edges.finalized);
  EXPECT_TRUE(manager->hasOverrideEdges());
  EXPECT_TRUE(manager->overridesChanged);
  const kldx::ShadingNode& node = *edges.nodes[0];
  const auto constant = [&](const char* input) {
    // An input fed by a constant stores the complement of the constant's index as its source: -1
    // stands for constant 0, -2 for constant 1.
    return edges.constants[static_cast<size_t>(~node.findInput(input)->source)];
  };
  EXPECT_EQ(constant("edges_tex"), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(constant("bg_tex"), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(constant("pixel_width")[0], 2.0f);

  bool changed = false;
  ASSERT_TRUE(graphs.updateGPUData(false, &changed, false, 0.0f, nullptr, nullptr));
  // Without a stream position the records below would have no graph to refer to.
  ASSERT_GE(edges.streamStart, 0);
  ASSERT_TRUE(manager->updateGPUBuffers(true));
  // The upload clears the flag that building the graph had raised.
  EXPECT_FALSE(manager->overridesChanged);
  // Every slot counts as changed once.
  std::unordered_set<int32_t> ids;
  manager->takeChangedMaterials(1, ids);
  // The set mixes both id forms: the material's slot as it is, and the BRDF slots complemented. It
  // includes the record without a scene.
  EXPECT_EQ(ids, (std::unordered_set<int32_t>{material, ~own, ~sceneless}));
  const std::vector<HLSLBRDFData> brdfs = readTable<HLSLBRDFData>(device(), manager->deviceBuffers(0).brdfGpu);
  const HLSLBRDFData& drawn = brdfs[static_cast<size_t>(own)];
  EXPECT_EQ(drawn.graphId, edges.streamStart);
  // The diffuse slot reads the result of the edges node, so the clay colour arrives through the
  // graph's bg_tex input.
  EXPECT_EQ(drawn.valueSlots[BRDFSlot::Diffuse].node, node.resultSlot);
  EXPECT_EQ(drawn.valueSlots[BRDFSlot::Reflection].node, -1);
  // Masked and compared with the whole mask, so each of its bits has to be set.
  EXPECT_EQ(drawn.flags & MaterialManager::kOverrideEdgesFlags, MaterialManager::kOverrideEdgesFlags);
  // A record of no scene takes the clay without the edges.
  EXPECT_EQ(brdfs[static_cast<size_t>(sceneless)].flags & MaterialManager::kOverrideEdgesFlags, 0u);
  EXPECT_EQ(brdfs[static_cast<size_t>(sceneless)].valueSlots[0].value[0], 0.25f);
  const auto records = readTable<kldx::HLSLMaterialData>(device(), manager->deviceBuffers(0).materialGpu);
  EXPECT_EQ(records[static_cast<size_t>(material)].flags & MaterialManager::kOverrideEdgesFlags,
            MaterialManager::kOverrideEdgesFlags);
  // As with the BRDF records, the flags go into the uploaded copy and the CPU record stays without
  // them.
  EXPECT_EQ(manager->materialData(material).flags & MaterialManager::kOverrideEdgesFlags, 0u);

  // A new edge colour restyles the same graph.
  set(sceneOptions, "mtl_override_edges_color", kldx::colourValue(0.0f, 1.0f, 0.0f));
  manager->updateOverrideEdgesMaterial();
  ASSERT_EQ(graphs.graphCount(), 1u);
  // The same address shows that the graph was changed in place, so the references edges and node
  // are still valid. The dirty flag marks it for another GPU update.
  EXPECT_EQ(graphs.graph(0), &edges);
  EXPECT_EQ(constant("edges_tex")[1], 1.0f);
  EXPECT_TRUE(edges.dirty);

  // Edges off: the graph goes, and the records no longer read it.
  set(sceneOptions, "mtl_override_enable_edges", kldx::Variant(false));
  manager->updateOverrideEdgesMaterial();
  // The graph is destroyed here, so edges and node must not be used after this point.
  EXPECT_EQ(graphs.graphCount(), 0u);
  EXPECT_FALSE(manager->hasOverrideEdges());
  EXPECT_TRUE(manager->overridesChanged);
  // The next upload starts from the unflagged CPU record, which is why the flags vanish without
  // being cleared one by one.
  EXPECT_EQ(uploaded()[static_cast<size_t>(own)].flags & MaterialManager::kOverrideEdgesFlags, 0u);

  // The scene leaving takes its graph along.
  set(sceneOptions, "mtl_override_enable_edges", kldx::Variant(true));
  manager->updateOverrideEdgesMaterial();
  ASSERT_EQ(graphs.graphCount(), 1u);
  // Detaching the scene frees the graph at once, without another updateOverrideEdgesMaterial call.
  manager->setOverrideObject(1, nullptr);
  EXPECT_EQ(graphs.graphCount(), 0u);
}

}  // namespace
