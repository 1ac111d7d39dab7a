/*
 * Tests the lookup of live plug-in objects by type name and by interface. The fixture registers
 * four descriptors with a plug-in manager and creates six objects from them, and the tests then
 * fill a map from that manager and query it. Results are expected in creation order. One object
 * does not answer for the renderer interface and shows what the map leaves out.
 */
#include "kldx/params/kelo_plugin_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using KUtils::KeloPlugin;
using kldx::KeloPluginMap;

// Describes a renderer plug-in type with a chosen name and id. The name pointer is kept, not
// copied, so it must outlive the descriptor; the fixture passes literals.
class TypeDesc final : public KUtils::KeloPluginDesc {
 public:
  TypeDesc(const char* name, uint64_t id) : name_(name), id_(id) {}
  uint64_t getPluginID() const override { return id_; }
  Plugin* newPlugin(void*) override { return new KeloPlugin(this); }
  bool supportsInterface(uint64_t id) const override { return id == KUtils::kKeloPluginInterfaceId; }
  const char* getName() const override { return name_; }
  const char* getMetaInfo() const override { return nullptr; }
  const char* getAliases() const override { return nullptr; }

 private:
  const char* name_;
  uint64_t id_;
};

// A plug-in object that is no renderer plug-in: no interface 2004287487.
class PlainPlugin final : public Plugin {
 public:
  explicit PlainPlugin(PluginDesc* desc) : desc_(desc) {}
  PluginDesc* getPluginDesc() const override { return desc_; }

 private:
  PluginDesc* desc_;
};

// Answers no to every interface query, which is what keeps its objects out of the map.
class PlainDesc final : public PluginDesc {
 public:
  uint64_t getPluginID() const override { return 2024121703; }
  Plugin* newPlugin(void*) override { return new PlainPlugin(this); }
  // Matches the `new` in newPlugin.
  int32_t deletePlugin(Plugin* instance) override {
    delete instance;
    return 1;
  }
  bool supportsInterface(uint64_t) const override { return false; }
  const char* getName() const override { return "Plain"; }
  void registerPlugin(PluginHost*) override {}
  void unregisterPlugin(PluginHost*) override {}
  const char* getMetaInfo() const override { return nullptr; }
  const char* getAliases() const override { return nullptr; }
};

// Lets unique_ptr release the manager through its own function, not through `delete`.
struct ManagerDeleter {
  void operator()(PluginManager* manager) const { KUtils::deletePluginManager(manager); }
};

class KeloPluginMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Descriptors are registered first, since the objects below are created by type name.
    for (PluginDesc* desc : std::initializer_list<PluginDesc*>{&node_, &lowerNode_, &light_, &plain_}) {
      manager_->registerPluginDesc(desc, nullptr);
    }
    // Creation order is the enumeration order.
    for (const char* type : {"Node", "LightOmni", "node", "Plain", "Node", "Node"}) {
      created_.push_back(manager_->newPluginByName(type, nullptr, nullptr));
      ASSERT_NE(created_.back(), nullptr) << type;
    }
  }
  // Deletes the objects while the manager and the descriptors they point to still exist.
  void TearDown() override { manager_->deleteAllPlugins(); }

  // The cast is unchecked. Index 3 holds the plain object, which is no KeloPlugin, so tests reach
  // it through created_[3] instead.
  KeloPlugin* at(int i) const { return static_cast<KeloPlugin*>(created_[i]); }

  TypeDesc node_{"Node", 2004101811};
  TypeDesc lowerNode_{"node", 2024121701};
  TypeDesc light_{"LightOmni", 2024121702};
  PlainDesc plain_;
  // Declared after the descriptors, so it is destroyed before them and does not outlive what was
  // registered with it.
  std::unique_ptr<PluginManager, ManagerDeleter> manager_{KUtils::newDefaultPluginManager()};
  std::vector<Plugin*> created_;
};

TEST_F(KeloPluginMapTest, GroupsByExactTypeNameInEnumerationOrder) {
  KeloPluginMap map;
  map.fillFromPlugman(manager_.get());
  EXPECT_EQ(map.getPluginManager(), manager_.get());
  EXPECT_EQ(map.getNumTypes(), 3);  // the plain object is skipped

  struct Row {
    const char* type;
    std::vector<KeloPlugin*> expected;
  };
  // "Node" and "node" are separate groups and "NODE" matches neither, so names compare with their
  // case. A type without objects gives an empty table and a null first entry.
  const Row rows[] = {
      {"Node", {at(0), at(4), at(5)}},
      {"node", {at(2)}},
      {"LightOmni", {at(1)}},
      {"NODE", {}},
      {"Plain", {}},
      {"Camera", {}},
  };
  KeloPluginMap::PluginTable out;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    out.append(nullptr);  // getAll empties the table first
    map.getAll(out, row.type);
    EXPECT_EQ(std::vector<KeloPlugin*>(out.begin(), out.end()), row.expected);
    EXPECT_EQ(map.findFirst(row.type), row.expected.empty() ? nullptr : row.expected.front());
  }
  map.getAll(out, nullptr);
  EXPECT_EQ(out.count(), 0);
  EXPECT_EQ(map.findFirst(nullptr), nullptr);
}

TEST_F(KeloPluginMapTest, FindsInstancesByInterfaceAndClears) {
  KeloPluginMap map;
  map.fillFromPlugman(manager_.get());
  KeloPluginMap::PluginTable out;
  // This lookup runs across types, so at(2), a "node", stands between objects of other types. It
  // appends to the table, whereas getAll replaces its contents.
  map.getInstances(out, KUtils::kKeloPluginInterfaceId);
  EXPECT_EQ(std::vector<KeloPlugin*>(out.begin(), out.end()),
            (std::vector<KeloPlugin*>{at(0), at(1), at(2), at(4), at(5)}));
  map.getInstances(out, KUtils::kLightInterfaceId);  // nothing answers: nothing appended
  EXPECT_EQ(out.count(), 5);

  // Objects are added one by one too, and filling again starts afresh.
  map.addPlugin(nullptr);
  // Null and the plain object are ignored without an error. at(1) is already in the map and is
  // added a second time, so "LightOmni" counts two until the refill brings it back to one.
  map.addPlugin(created_[3]);
  map.addPlugin(at(1));
  map.getAll(out, "LightOmni");
  EXPECT_EQ(out.count(), 2);
  map.fillFromPlugman(manager_.get());
  map.getAll(out, "LightOmni");
  EXPECT_EQ(out.count(), 1);

  map.clear();
  EXPECT_EQ(map.getPluginManager(), nullptr);
  EXPECT_EQ(map.getNumTypes(), 0);
  EXPECT_EQ(map.findFirst("Node"), nullptr);
  // The one entry left in `out` comes from the getAll before the clear.
  map.getInstances(out, KUtils::kKeloPluginInterfaceId);  // no manager: nothing
  EXPECT_EQ(out.count(), 1);
  // Adding by hand needs no manager, so a cleared map can be used again straight away.
  map.addPlugin(at(2));
  EXPECT_EQ(map.findFirst("node"), at(2));
}

}  // namespace
