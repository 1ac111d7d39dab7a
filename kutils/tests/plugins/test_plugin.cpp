// A tiny plug-in library for the plug-in manager's tests. Its shape comes
// from compile definitions:
//   PLUGIN_PREFIX   type names start with it
//   PLUGIN_ID       type id of the first type (the second is PLUGIN_ID + 1)
//   PLUGIN_API      API major version it reports, or -1 for no version interface
//   PLUGIN_ACCEPT   -1 without an acceptance query, else its answer
//   PLUGIN_EXPORT   0 to leave out getLibDesc
//   PLUGIN_THROW    1 to throw from enumerate once the first type was visited
// It also exports testPluginEvents(), which counts its registrations.

#include <stdexcept>
#include <string>

#include "kutils/plugin_api/plugin_desc.h"
#include "test_plugin_events.h"

#define PLUGIN_STR2(x) #x
#define PLUGIN_STR(x) PLUGIN_STR2(x)
#define PLUGIN_EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

TestPluginEvents g_events{};

class TestInstance : public Plugin {
 public:
  explicit TestInstance(PluginDesc* desc) : desc_(desc) { ++g_events.instances; }
  ~TestInstance() override { --g_events.instances; }
  PluginDesc* getPluginDesc() const override { return desc_; }

 private:
  PluginDesc* desc_;
};

class TestDesc : public PluginDesc {
 public:
  TestDesc(uint64_t id, std::string name, const char* aliases) : id_(id), name_(std::move(name)), aliases_(aliases) {}
  uint64_t getPluginID() const override { return id_; }
  Plugin* newPlugin(void* argument) override { return argument ? nullptr : new TestInstance(this); }
  int32_t deletePlugin(Plugin* instance) override {
    delete instance;
    return 1;
  }
  bool supportsInterface(uint64_t) const override { return false; }
  const char* getName() const override { return name_.c_str(); }
  void registerPlugin(PluginHost* host) override {
    ++g_events.registered;
    g_events.lastHost = host;
  }
  void unregisterPlugin(PluginHost* host) override {
    ++g_events.unregistered;
    g_events.lastHost = host;
  }
  const char* getMetaInfo() const override { return "gpuSupport=(partial)"; }
  const char* getAliases() const override { return aliases_; }

 private:
  uint64_t id_;
  std::string name_;
  const char* aliases_;
};

class Version : public PluginLibVersionInfoInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  int32_t getApiMajorVersion() const override { return PLUGIN_API; }
};

class Accept : public PluginLibAcceptInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  int32_t acceptLibrary(KUtils::ProgressCallback*) override { return PLUGIN_ACCEPT; }
};

class TestLib : public PluginLibDesc {
 public:
  TestLib() {
    if (PLUGIN_API >= 0) addInterface(&version_, 0);
    if (PLUGIN_ACCEPT >= 0) addInterface(&accept_, 0);
  }
  const char* getName() const override { return PLUGIN_STR(PLUGIN_PREFIX); }
  const char* getDescription() const override { return "test plug-ins"; }
  int32_t enumerate(EnumPluginDescCallback* callback) override {
    int32_t visited = 0;
    for (PluginDesc* desc : {static_cast<PluginDesc*>(&first_), static_cast<PluginDesc*>(&second_)}) {
      if (callback && !callback->visit(desc)) break;
      ++visited;
      if (PLUGIN_THROW) throw std::runtime_error("enumeration failed");
    }
    return visited;
  }

 private:
  Version version_;
  Accept accept_;
  TestDesc first_{PLUGIN_ID, PLUGIN_STR(PLUGIN_PREFIX) "Sphere", PLUGIN_STR(PLUGIN_PREFIX) "Ball,," PLUGIN_STR(PLUGIN_PREFIX) "Orb"};
  TestDesc second_{PLUGIN_ID + 1, PLUGIN_STR(PLUGIN_PREFIX) "Cube", nullptr};
};

TestLib g_library;

}  // namespace

#if PLUGIN_EXPORT
PLUGIN_EXPORTED PluginLibDesc* getLibDesc() { return &g_library; }
#endif

PLUGIN_EXPORTED TestPluginEvents* testPluginEvents() { return &g_events; }
