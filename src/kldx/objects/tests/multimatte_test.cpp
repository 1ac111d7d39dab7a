/*
 * Follows multimatte settings from an object's properties and connected nodes to the entries
 * collected for the renderer. Each multimatte on the multimatte list yields four entries, one per
 * colour channel, that combine an id with an include/exclude code from the channel's own list.
 * Collecting rebuilds those lists and may take GPU sets, so the tests also follow when the sets
 * are given back. Loading from a plug-in and cloning are checked at the end.
 */
#include "kldx/objects/multimatte.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kldx/params/property_copy.h"
#include "kldx/params/param_readers.h"
#include "listed_objects_fixture.h"
#include "test_plugins_fixture.h"
#include "render_log_capture.h"

namespace kldx::testing {
namespace {

class MultiMatteTest : public ::testing::Test {
 protected:
  // The tree outlives the multimattes, because mattes_ is declared after s_ and destroyed before
  // it. The tree's pointers are therefore cleared here, while the objects still exist.
  ~MultiMatteTest() override {
    for (auto& m : mattes_) s_.scene.tree.setObject(m->id(), nullptr);
  }

  // A multimatte on a new node named `name`, connected to the multimatte list.
  MultiMatteEx& make(const char* name) {
    const MovableUID node =
        s_.scene.tree.addNamedNode(kIdentityTransform, {}, KUtils::CharString(name), kRootId, false, 0);
    mattes_.push_back(std::make_unique<MultiMatteEx>(s_, node));
    s_.scene.tree.setObject(node, mattes_.back().get());
    s_.scene.nodeGraph.connect({Graph::kMovable, node, nullptr}, {Graph::kMultimatteList, 0, nullptr},
                               Graph::kFlagExternal);
    // The vector holds pointers, so this reference stays valid when later calls make the vector
    // grow.
    return *mattes_.back();
  }

  FakeListedScene s_;
  FakeGeometry box_{"box"};
  std::vector<std::unique_ptr<MultiMatteEx>> mattes_;
};

TEST_F(MultiMatteTest, ANewMultimatteHasZeroIdsInclusiveListsAndNoChildren) {
  MultiMatteEx& m = make("Matte");
  for (const Property* p : {m.red_id, m.green_id, m.blue_id, m.alpha_id}) EXPECT_EQ(p->value().asInt(), 0);
  for (const Property* p : {m.exclude_list_red_as_inclusive_set, m.exclude_list_green_as_inclusive_set,
                            m.exclude_list_blue_as_inclusive_set, m.exclude_list_alpha_as_inclusive_set}) {
    EXPECT_TRUE(p->value().asBool());
  }
  for (const Property* p : {m.red_with_children, m.green_with_children, m.blue_with_children, m.alpha_with_children}) {
    EXPECT_FALSE(p->value().asBool());
  }
  // Declaration order: each channel's three rows together.
  const PropertyList& list = *m.properties();
  EXPECT_STREQ(list.at(1)->desc().key.ptr(), "red_id");
  EXPECT_STREQ(list.at(3)->desc().key.ptr(), "red_with_children");
  // One property comes before the channels and each channel has three rows, which puts the first
  // row after them at 1 + 4 * 3 = 13.
  EXPECT_STREQ(list.at(13)->desc().key.ptr(), "use_mtl_id");
  EXPECT_EQ(m.red_id->desc().hardRange.second.asInt(), 65535);
  EXPECT_TRUE(s_.scene.descriptions.isMovableObjectGroup(m.group()));
}

// Properties and connections are read anew at each collection, so a multimatte needs no dirty
// mark. The map is cleared first because creation marks the object.
TEST_F(MultiMatteTest, NeitherPropertyNorConnectionChangesMarkTheObject) {
  MultiMatteEx& m = make("Matte");
  s_.scene.dirty.clear();
  m.red_id->setValue(intValue(3));
  listNode(s_.scene, m.id(), "greenExcl", addMeshNode(s_.scene, box_, kIdentityTransform));
  EXPECT_TRUE(s_.scene.dirty.empty());
  EXPECT_FALSE(m.wantsImmediateUpdate(ChangeBits::kAll));
}

TEST_F(MultiMatteTest, ChannelEntriesCarryIdKindAndListCodes) {
  MultiMatteEx& m = make("Matte");
  m.red_id->setValue(intValue(7));
  m.use_mtl_id->setValue(boolValue(true));
  m.green_id->setValue(intValue(2));
  m.exclude_list_green_as_inclusive_set->setValue(boolValue(false));
  // The next instance gets id 9, which appears in the green code; the two added for blue need a
  // set, so their ids don't show.
  s_.scene.nextInstance = 9;
  listNode(s_.scene, m.id(), "greenExcl", addMeshNode(s_.scene, box_, kIdentityTransform));
  listNode(s_.scene, m.id(), "blueExcl", addMeshNode(s_.scene, box_, kIdentityTransform));
  listNode(s_.scene, m.id(), "blueExcl", addMeshNode(s_.scene, box_, kIdentityTransform));

  const MultiMatteData data = collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, true);
  ASSERT_EQ(data.entries.size(), 4u);
  ASSERT_EQ(data.names.size(), 1u);
  EXPECT_STREQ(data.names[0].ptr(), "Matte");
  // Using material ids sets bit 31 of each entry's id, so red's 7 becomes 0x80000007. Its list is
  // empty and inclusive, hence 0xCFFFFFFF.
  EXPECT_EQ(data.entries[0].id, 0x80000007u);
  EXPECT_EQ(data.entries[0].includeExcludeCode, 0xCFFFFFFFu);
  EXPECT_EQ(data.entries[1].id, 0x80000002u);
  // Green was switched to exclusive, so bit 30 is clear and the single instance 9 is stored in the
  // code itself.
  EXPECT_EQ(data.entries[1].includeExcludeCode, 0x80000009u);
  EXPECT_EQ(data.entries[2].includeExcludeCode, 0x40000000u) << "a GPU set, used inclusively";
  // Only blue, with two instances, needs a set; empty lists and single ids are encoded without
  // one.
  EXPECT_EQ(s_.sets.setsInUse(), 1);

  // The next build releases every list first.
  const MultiMatteData released = collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, false);
  EXPECT_TRUE(released.entries.empty());
  EXPECT_EQ(s_.sets.setsInUse(), 0);
}

TEST_F(MultiMatteTest, WithChildrenListsTheWholeSubtree) {
  MultiMatteEx& m = make("Matte");
  int32_t groupInstance = -1;
  const MovableUID group = addMeshNode(s_.scene, box_, kIdentityTransform, kRootId, &groupInstance);
  addMeshNode(s_.scene, box_, kIdentityTransform, group);
  listNode(s_.scene, m.id(), "redExcl", group);
  MultiMatteData data = collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, true);
  // The group alone is a single id, so the code holds it directly, with bits 31 and 30 set for a
  // direct, inclusive code.
  EXPECT_EQ(data.entries[0].includeExcludeCode, (0x80000000u | static_cast<uint32_t>(groupInstance)) | 0x40000000u);
  m.red_with_children->setValue(boolValue(true));
  data = collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, true);
  // Group and child make two ids, so the list now takes GPU set 0, and only the inclusive bit
  // remains in the code.
  EXPECT_EQ(data.entries[0].includeExcludeCode, 0x40000000u);
}

// The disabled multimatte comes first and takes none of the sixteen places. Of the seventeen
// enabled ones the last is skipped with a warning naming it, which leaves 16 names and 16 * 4 = 64
// entries.
TEST_F(MultiMatteTest, SixteenEnabledAreTakenAndTheRestSkippedWithAWarning) {
  make("Off").enabled->setValue(boolValue(false));
  for (int i = 1; i <= 17; ++i) make(("Matte " + std::to_string(i)).c_str());
  kldx_test::LogCapture log;
  const MultiMatteData data = collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, true);
  EXPECT_EQ(data.entries.size(), 64u);
  ASSERT_EQ(data.names.size(), 16u);
  EXPECT_STREQ(data.names[0].ptr(), "Matte 1") << "a disabled multimatte gives no name";
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "Reached maximum number of enabled multi matte render elements (16), skipping "
                             "'Matte 17'.\n"});
}

TEST_F(MultiMatteTest, DeletingAMultimatteGivesItsSetsBack) {
  MultiMatteEx& m = make("Matte");
  for (const char* slot : {"redExcl", "alphaExcl"}) {
    // Two nodes per slot are needed, since a single one would be encoded directly and take no set
    // to give back.
    for (int i = 0; i < 2; ++i) listNode(s_.scene, m.id(), slot, addMeshNode(s_.scene, box_, kIdentityTransform));
  }
  collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, true);
  EXPECT_EQ(s_.sets.setsInUse(), 2);
  // The tree must let go of the object before it is destroyed. Its node stays behind without an
  // object, and the last collection shows that it adds no entries.
  s_.scene.tree.setObject(m.id(), nullptr);
  mattes_.pop_back();
  EXPECT_EQ(s_.sets.setsInUse(), 0);
  EXPECT_TRUE(collectMultiMatteData(s_.scene.nodeGraph, s_.scene.tree, true).entries.empty());
}

TEST_F(MultiMatteTest, ACloneCopiesValuesButNoConnections) {
  MultiMatteEx& m = make("Matte");
  m.blue_id->setValue(intValue(12));
  listNode(s_.scene, m.id(), "redExcl", addMeshNode(s_.scene, box_, kIdentityTransform));
  // The clone gets id 77 but is not on the multimatte list, so it takes no part in a collection
  // until something connects it.
  std::unique_ptr<MovableObject> copy(m.clone(77, -1, true));
  EXPECT_EQ(static_cast<MultiMatteEx&>(*copy).blue_id->value().asInt(), 12);
  Graph::ConnectionIterator listed(s_.scene.nodeGraph, {Graph::kMovable, 77, "redExcl"}, Graph::kIn, false);
  EXPECT_EQ(listed.count(), 0);
  EXPECT_FALSE(s_.scene.nodeGraph.isConnected({Graph::kMovable, 77, nullptr}, {Graph::kMultimatteList, 0, nullptr}));
}

TEST(MultiMatteLoading, NegativeIdsBecomeZeroWithOneWarningAndAlphaIsNotRead) {
  // Declares the parameters the scene text below may set, with defaults that differ from the text,
  // so that a value which is read can be told from one left at its default.
  kldx_test::TestPluginDesc desc{"RenderChannelMultiMatte", 2026121901, [](KUtils::KeloParameterListDesc& params) {
                                   for (const char* key : {"red_id", "green_id", "blue_id", "alpha_id"}) {
                                     params.addParamInt(key, 0, -1, nullptr);
                                   }
                                   params.addParamBool("exclude_list_green_as_inclusive_set", true, -1, nullptr);
                                   params.addParamBool("use_mtl_id", false, -1, nullptr);
                                 }};
  TestPlugins plugins(desc, R"(
    {"type": "RenderChannelMultiMatte", "name": "mm@1", "params": {"red_id": -3, "green_id": -4, "blue_id": 5,
      "alpha_id": 9, "exclude_list_green_as_inclusive_set": 0, "use_mtl_id": 1}})");
  ASSERT_TRUE(plugins.read);

  FakeListedScene s;
  MultiMatteEx m(s, 0);
  // The value 4 differs from both the default 0 and the plug-in's 9, so finding it unchanged after
  // loading proves that alpha was not touched.
  m.alpha_id->setValue(intValue(4));
  kldx_test::LogCapture log;
  m.loadFromPlugin(plugins["mm@1"], PropertyCopyContext{});
  EXPECT_EQ(m.red_id->value().asInt(), 0);
  EXPECT_EQ(m.green_id->value().asInt(), 0);
  EXPECT_EQ(m.blue_id->value().asInt(), 5);
  EXPECT_EQ(m.alpha_id->value().asInt(), 4);
  EXPECT_FALSE(m.exclude_list_green_as_inclusive_set->value().asBool());
  EXPECT_TRUE(m.use_mtl_id->value().asBool());
  // Red and green are both negative, yet there is a single message, given once per plug-in and not
  // per channel.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Negative material ID number in 'mm@1' ignored !\n"});
}

}  // namespace
}  // namespace kldx::testing
