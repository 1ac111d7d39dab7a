#include "kutils/plugin_api/plugin_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kutils/plugin_api/plugin_desc.h"
#include "support/virtual_slot.h"

namespace {

// An interface that records its releases in a shared log.
class RecordingInterface : public PluginInterface {
 public:
  RecordingInterface(uint64_t id, std::string name, std::vector<std::string>* log, PluginBase* owner = nullptr)
      : id_(id), name_(std::move(name)), log_(log), owner_(owner) {}
  uint64_t getInterfaceID() const override { return id_; }
  PluginBase* getOwner() const override { return owner_; }
  void release() override {
    log_->push_back(name_);
    PluginInterface::release();
  }

 private:
  uint64_t id_;
  std::string name_;
  std::vector<std::string>* log_;
  PluginBase* owner_;
};

class NoticingHolder : public PluginBase {
 public:
  void releaseInterface(PluginInterface* iface) override { noticed.push_back(iface); }
  std::vector<PluginInterface*> noticed;
};

}  // namespace

TEST(PluginBase, LookupFindsTheMostRecentInterfaceOfAnId) {
  std::vector<std::string> log;
  RecordingInterface a(7, "a", &log), b(7, "b", &log), c(9, "c", &log);
  PluginBase holder;
  EXPECT_EQ(holder.getInterface(7), nullptr);
  holder.addInterface(&a, 0);
  holder.addInterface(&c, 0);
  EXPECT_EQ(holder.getInterface(7), &a);
  holder.addInterface(&b, 0);
  EXPECT_EQ(holder.getInterface(7), &b);
  EXPECT_EQ(holder.getInterface(9), &c);
  EXPECT_EQ(holder.getInterface(8), nullptr);

  EXPECT_TRUE(holder.removeInterface(&b));
  EXPECT_EQ(holder.getInterface(7), &a);
  EXPECT_TRUE(log.empty());  // removal does not release
}

TEST(PluginBase, RemovingAnUnknownInterfaceChangesNothing) {
  std::vector<std::string> log;
  RecordingInterface a(1, "a", &log), stranger(1, "s", &log);
  PluginBase holder;
  EXPECT_FALSE(holder.removeInterface(&stranger));
  holder.addInterface(&a, 0);
  EXPECT_FALSE(holder.removeInterface(&stranger));
  EXPECT_EQ(holder.getInterface(1), &a);
  EXPECT_TRUE(holder.removeInterface(&a));
  EXPECT_FALSE(holder.removeInterface(&a));
}

TEST(PluginBase, DestructionReleasesFlaggedInterfacesOnceOldestFirst) {
  std::vector<std::string> log;
  RecordingInterface first(1, "first", &log), kept(2, "kept", &log), last(3, "last", &log);
  {
    PluginBase holder;
    holder.addInterface(&first, PluginBase::kReleaseWithHolder);
    holder.addInterface(&kept, 0);
    holder.addInterface(nullptr, PluginBase::kReleaseWithHolder);
    holder.addInterface(&last, PluginBase::kReleaseWithHolder);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first", "last"}));
}

TEST(PluginBase, BaseReleaseNotifiesTheOwner) {
  std::vector<std::string> log;
  NoticingHolder owner;
  RecordingInterface owned(5, "owned", &log, &owner);
  RecordingInterface orphan(6, "orphan", &log);
  owned.release();
  orphan.release();
  EXPECT_EQ(owner.noticed, std::vector<PluginInterface*>{&owned});
  EXPECT_EQ(log.size(), 2u);
}

namespace {

class NamedDesc : public PluginDesc {
 public:
  uint64_t getPluginID() const override { return 2023120817; }
  Plugin* newPlugin(void*) override { return nullptr; }
  int32_t deletePlugin(Plugin*) override { return 0; }
  bool supportsInterface(uint64_t) const override { return false; }
  const char* getName() const override { return "Sphere"; }
  void registerPlugin(PluginHost*) override {}
  void unregisterPlugin(PluginHost*) override {}
  const char* getMetaInfo() const override { return nullptr; }
  const char* getAliases() const override { return nullptr; }
};

class Instance : public Plugin {
 public:
  explicit Instance(PluginDesc* desc) : desc_(desc) {}
  PluginDesc* getPluginDesc() const override { return desc_; }

 private:
  PluginDesc* desc_;
};

}  // namespace

TEST(PluginType, NameAndHandleComeFromTheDescriptor) {
  NamedDesc desc;
  Instance described(&desc), bare(nullptr);
  EXPECT_STREQ(KUtils::getPluginTypeName(&described), "Sphere");
  EXPECT_EQ(KUtils::getPluginTypeHandle(&described), 2023120817u);
  EXPECT_EQ(KUtils::getPluginTypeName(&bare), nullptr);
  EXPECT_EQ(KUtils::getPluginTypeHandle(&bare), 0u);
  EXPECT_EQ(KUtils::getPluginTypeName(nullptr), nullptr);
}

TEST(PluginName, AnInstanceKeepsAPrivateCopyOfItsName) {
  Instance plugin(nullptr);
  EXPECT_EQ(plugin.getPluginName(), nullptr);
  std::string name = "box01";
  plugin.setPluginName(name.c_str());
  name.assign("xxxxx");
  EXPECT_STREQ(plugin.getPluginName(), "box01");
  // Renaming with its own text, then with another, then removing the name.
  plugin.setPluginName(plugin.getPluginName());
  EXPECT_STREQ(plugin.getPluginName(), "box01");
  plugin.setPluginName("sphere");
  EXPECT_STREQ(plugin.getPluginName(), "sphere");
  plugin.setPluginName(nullptr);
  EXPECT_EQ(plugin.getPluginName(), nullptr);
  plugin.setPluginName("kept until destruction");
}

// The descriptor's eleven operations, the two reserved ones included.
TEST(PluginType, DescriptorOperationsKeepTheirSlots) {
  const std::ptrdiff_t first = virtualSlot(&PluginDesc::getPluginID) - 1;
  EXPECT_EQ(virtualSlot(&PluginDesc::unregisterPlugin) - first, 7);
  EXPECT_EQ(virtualSlot(&PluginDesc::getMetaInfo) - first, 9);
  EXPECT_EQ(virtualSlot(&PluginDesc::getAliases) - first, 11);
}
