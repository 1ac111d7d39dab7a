/*
 * Sets parameter objects on plug-in instances and checks what their lists and bound variables hold
 * afterwards. A test descriptor declares the parameters and makes the instances, whose lists store
 * pointers to objects that live on the test's stack. Setting an object fills its slot and also
 * refreshes the variable bound to that parameter, while a value changed inside an object arrives
 * at the next frame. The remaining tests cover registration with a host, the plug-in's parameter
 * interface and managers that make plug-ins by type id.
 */
#include <gtest/gtest.h>
#include <kelo/parameter_list.h>
#include <kelo/recording_host.h>

#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace KUtils;

// A descriptor that holds its description by value, as plug-in libraries do.
class TestDesc final : public KeloPluginDesc {
 public:
  // The declaration runs in the body, once the list member has been built. The base class then
  // gets a pointer into this same object, so a copied descriptor would still point at the list of
  // the one it was copied from.
  explicit TestDesc(const char* name, std::function<void(KeloParameterListDesc&)> declare) : name_(name) {
    declare(params_);
    paramListDesc_ = &params_;
  }
  uint64_t getPluginID() const override { return 2024121701; }
  Plugin* newPlugin(void*) override;
  bool supportsInterface(uint64_t id) const override { return id == kKeloPluginInterfaceId; }
  const char* getName() const override { return name_; }
  const char* getMetaInfo() const override { return "gpuSupport=(none)"; }
  const char* getAliases() const override { return nullptr; }

 private:
  // Only the pointer is kept, so the text must outlive the descriptor; the tests pass literals.
  const char* name_;
  KeloParameterListDesc params_;
};

// An instance that counts as a colour texture only through the kind marker.
class TestPlugin final : public KeloPlugin {
 public:
  using KeloPlugin::KeloPlugin;
  // The marker is a constant cast to a pointer, not an object. It says that the kind is supported,
  // but calling through it would be invalid, so callers have to test for it with isKindMarker
  // first.
  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kTextureInterfaceId) return reinterpret_cast<PluginInterface*>(kKindMarker);
    return KeloPlugin::getInterface(id);
  }
};

// Defined down here because creating a TestPlugin needs its complete type.
Plugin* TestDesc::newPlugin(void*) { return new TestPlugin(this); }

// The order gives the slots: color 0, amount 1, objectID 2, file 3, uvwgen 4 and the output 5. The
// tests use these numbers directly.
void declareTex(KeloParameterListDesc& d) {
  d.addParamTexture("color", AColor{{1, 0, 0}, 1}, -1, nullptr);
  d.addParamTextureFloat("amount", 0.5f, -1, nullptr);
  d.addParamInt("objectID", 0, -1, nullptr);
  d.addParamString("file", "default.exr", -1, nullptr);
  d.addParamPlugin("uvwgen", 2014021801, -1, nullptr);
  d.addOutputParamTextureFloat("out_alpha", nullptr);
  d.setParamAliases("objectID", "object_id");
}

// The plug-in must not be null, because the interface lookup returns null for a null plug-in and
// the result is dereferenced here.
KeloParameterList& listOf(Plugin* plugin) { return *getKeloPluginInterface(plugin)->getParameterList(); }

TEST(KeloParamList, UnsetReadsNullAndSetsReplaceByNameOrAlias) {
  TestDesc desc("TexTest", declareTex);
  Plugin* plugin = desc.newPlugin(nullptr);
  KeloParameterList& list = listOf(plugin);
  EXPECT_EQ(list.getNumParams(), 6);
  EXPECT_EQ(list.getListDesc(), desc.getParamListDesc());
  // The range includes -1 and 6, one step outside the slots at either end, which read as null just
  // like slots that were never set.
  for (int i = -1; i <= 6; ++i) EXPECT_EQ(list.getParam(i), nullptr) << i;
  EXPECT_EQ(list.getParam("objectID"), nullptr);
  EXPECT_EQ(list.getParam(static_cast<const char*>(nullptr)), nullptr);

  DefIntParam first("objectID", 5, 0), second("object_id", 6, 0);
  KeloPluginInterface* iface = getKeloPluginInterface(plugin);
  EXPECT_EQ(iface->setParameter(&first), 1);
  // The list hands back the very object it was given, not a copy of its value.
  EXPECT_EQ(list.getParam(2), &first);
  EXPECT_EQ(iface->getParameter("objectID"), &first);
  EXPECT_EQ(list.setParameter(&second), 1);  // the alias names the same slot
  EXPECT_EQ(list.getParam(2), &second);
  EXPECT_EQ(list.getParam("object_id"), &second);

  // Undeclared names are kept, found by name, and replaced by name.
  DefFloatParam extra("legacy", 1, 0), extra2("legacy", 2, 0);
  EXPECT_EQ(list.setParameter(&extra), 1);
  EXPECT_EQ(list.getParam("legacy"), &extra);
  list.setParameter(&extra2);
  EXPECT_EQ(list.getParam("legacy"), &extra2);
  // Undeclared names do not add to this number, which counts the five inputs and one output of the
  // description.
  EXPECT_EQ(list.getNumParams(), 6);

  // No kind is checked: a float object fills an integer slot.
  DefFloatParam wrongKind("objectID", 9.5f, 0);
  list.setParameter(&wrongKind);
  EXPECT_EQ(list.getParam(2), &wrongKind);

  // A null object and an object without a name are both refused with 0, since there is no name to
  // file them under.
  EXPECT_EQ(list.setParameter(nullptr), 0);
  DefIntParam nameless(nullptr, 1, 0);
  EXPECT_EQ(list.setParameter(&nameless), 0);

  struct Collect final : EnumParamsCallback {
    std::vector<std::string> names;
    int visit(KeloPluginParameter* p) override {
      names.emplace_back(p->getName());
      return 1;
    }
  } collect;
  DefColorParam colour("color", {0, 1, 0}, 0);
  list.setParameter(&colour);
  // Only parameters that were set are visited. Declared ones come first in slot order, so the
  // colour leads although it was set last, and undeclared ones such as "legacy" follow.
  EXPECT_EQ(list.enumParams(&collect), 3);
  EXPECT_EQ(collect.names, (std::vector<std::string>{"color", "objectID", "legacy"}));
  struct StopAtOnce final : EnumParamsCallback {
    int visit(KeloPluginParameter*) override { return 0; }
  } stop;
  // Returning 0 stops the walk, but the visit that returned it is still counted.
  EXPECT_EQ(list.enumParams(&stop), 1);
  // The list never owned the objects: deleting the plug-in leaves them alone.
  desc.deletePlugin(plugin);
  EXPECT_EQ(first.getInt(0, 0), 5);
  EXPECT_STREQ(extra2.getName(), "legacy");
}

TEST(KeloParamList, CachesFollowTheirInputs) {
  TestDesc desc("TexTest", declareTex);
  Plugin* plugin = desc.newPlugin(nullptr);
  Plugin* linked = desc.newPlugin(nullptr);
  KeloParameterList& list = listOf(plugin);

  // Address 1 is never dereferenced. It is a non-null start value that shows binding alone already
  // overwrites the variable.
  TextureInterface* colour = reinterpret_cast<TextureInterface*>(1);
  TextureFloatInterface* amount = reinterpret_cast<TextureFloatInterface*>(1);
  PluginBase* uvw = reinterpret_cast<PluginBase*>(1);
  CharString file("stale");
  // The list keeps the address of each bound variable and writes through it on later sets, so the
  // variables have to live as long as the plug-in uses them.
  list.setParamCache("color", &colour);
  list.setParamCache("amount", &amount);
  list.setParamCache("uvwgen", &uvw);
  list.setParamCache("file", &file);
  // Unset: null, and the declared default for a string.
  EXPECT_EQ(colour, nullptr);
  EXPECT_EQ(amount, nullptr);
  EXPECT_EQ(uvw, nullptr);
  EXPECT_STREQ(file.ptr(), "default.exr");

  // A constant: the constant itself, as the field's kind.
  DefAColorParam constant("color", {{0, 0, 1}, 1}, 0);
  list.setParameter(&constant);
  // The cast matters because the interface is a base of the parameter object and may sit at a
  // different address inside it.
  EXPECT_EQ(colour, static_cast<TextureInterface*>(&constant));
  DefStringParam path("file", "b.exr");
  list.setParameter(&path);
  EXPECT_STREQ(file.ptr(), "b.exr");

  // A link whose plug-in answers the kind only with the marker: never stored.
  DefPluginParam link("color", linked, nullptr, 0);
  list.setParameter(&link);
  // The variable still held the earlier constant, so null here shows that the link replaced it and
  // that the marker was not passed on as a usable texture.
  EXPECT_EQ(colour, nullptr);

  // A link to a named output: the output the linked plug-in bound.
  DefFloatParam alphaSource("alpha", 0.25f, 0);
  // Outputs work the other way round: the linked plug-in publishes an object under the output's
  // name, and the list of the plug-in that links to it picks it up from there.
  listOf(linked).setOutputParamCache("out_alpha", static_cast<TextureFloatInterface*>(&alphaSource));
  DefPluginParam outputLink("amount", linked, "out_alpha", 0);
  list.setParameter(&outputLink);
  EXPECT_EQ(amount, static_cast<TextureFloatInterface*>(&alphaSource));
  // The output was bound as a float texture, so asking for it as a colour texture gives null and
  // not a pointer of the wrong type.
  EXPECT_EQ(listOf(linked).getOutputParamCache("out_alpha", kTextureInterfaceId), nullptr);
  DefPluginParam missingOutput("amount", linked, "no_such_output", 0);
  // A link to an output that does not exist clears the variable; the output found before does not
  // linger.
  list.setParameter(&missingOutput);
  EXPECT_EQ(amount, nullptr);

  DefPluginParam uvwLink("uvwgen", linked, nullptr, 0);
  // This variable holds a plain plug-in pointer, so the linked plug-in itself is stored without
  // asking it for a texture interface.
  list.setParameter(&uvwLink);
  EXPECT_EQ(uvw, linked);

  // Values changed in place reach the cache at the next frame.
  static_cast<KeloSettableParamInterface*>(path.getInterface(kSettableParamInterfaceId))->setString("c.exr", 0, 0);
  EXPECT_STREQ(file.ptr(), "b.exr");
  KeloRenderer renderer(nullptr);
  getKeloPluginInterface(plugin)->frameBegin(&renderer);
  EXPECT_STREQ(file.ptr(), "c.exr");

  desc.deletePlugin(linked);
  desc.deletePlugin(plugin);
}

TEST(KeloParamList, DescriptorRegistersWithTheHostInterface) {
  TestDesc desc("TexTest", declareTex);
  KeloRecordingHost host;
  auto* hostIface = static_cast<KeloPluginHostInterface*>(host.getInterface(kPluginHostInterfaceId));
  ASSERT_NE(hostIface, nullptr);
  EXPECT_STREQ(hostIface->getInterfaceName(), "EXT_KELO_PLUGIN_HOST");
  desc.registerPlugin(&host);
  EXPECT_EQ(host.registered(), (std::vector<PluginDesc*>{&desc}));
  // Registering also leaves the host's interface in the parameter description, not the host object
  // that was passed in.
  EXPECT_EQ(desc.getParamListDesc()->getRegisteredHost(), hostIface);
  desc.unregisterPlugin(&host);
  EXPECT_TRUE(host.registered().empty());
  EXPECT_EQ(host.unregistrations(), 1);
  desc.registerPlugin(nullptr);  // nothing to register with
  // The count is still 1 from the first call, so a null host registered nothing.
  EXPECT_EQ(host.registrations(), 1);
}

TEST(KeloParamList, PluginAnswersItsParameterInterface) {
  TestDesc desc("TexTest", declareTex);
  Plugin* plugin = desc.newPlugin(nullptr);
  PluginInterface* iface = plugin->getInterface(kKeloPluginInterfaceId);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->getInterfaceID(), kKeloPluginInterfaceId);
  EXPECT_STREQ(iface->getInterfaceName(), "EXT_KELO_PLUGIN");
  // The interface leads back to its plug-in, so code that holds only the interface can still reach
  // the instance.
  EXPECT_EQ(iface->getOwner(), plugin);
  EXPECT_EQ(plugin->getPluginDesc(), &desc);
  EXPECT_EQ(getKeloPluginInterface(plugin)->getKeloPluginDesc(), &desc);
  EXPECT_TRUE(isKindMarker(plugin->getInterface(kTextureInterfaceId)));
  EXPECT_EQ(getKeloPluginInterface(nullptr), nullptr);
  desc.deletePlugin(plugin);
}

}  // namespace

namespace {

TEST(KeloRenderer, LocalManagersMakePluginsByTypeId) {
  TestDesc desc("TexTest", declareTex);
  PluginManager* root = newDefaultPluginManager();
  // The descriptor is registered with the root alone. The local manager gets the root as its
  // parent through the renderer and can still make the plug-in from its type id.
  root->registerPluginDesc(&desc, nullptr);
  KeloRenderer renderer(root);
  PluginManager* local = newLocalPluginManager(&renderer);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->getParentManager(), root);
  uint64_t id = 0;
  Plugin* plugin = local->newPlugin(desc.getPluginID(), nullptr, &id);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->getPluginDesc(), &desc);
  EXPECT_EQ(local->getPlugin(id), plugin);
  EXPECT_EQ(root->getPlugin(id), nullptr);  // instances stay in the local space
  EXPECT_EQ(newLocalPluginManager(static_cast<KeloRenderer*>(nullptr)), nullptr);
  // Instances go first, then the local manager, and the root last, because the local manager
  // refers to it as its parent.
  local->deleteAllPlugins();
  deleteLocalPluginManager(local);
  deletePluginManager(root);
}

}  // namespace
