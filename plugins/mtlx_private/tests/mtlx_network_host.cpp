/*
 * Loads the node library into a private plugin manager, creates and wires nodes there, and turns
 * what they build or compute into text that tests can compare. Every setter goes through set,
 * which keeps the parameter and labels its address, so that valueText can later recognise a
 * network value that reads a node's own input. accessDump first asks a node for its wrapped plugin
 * and then prints the plugins in the node's local manager, while color evaluates the node
 * directly. Nodes refer to parameters and types they do not own, so teardown runs from nodes to
 * parameters to types to libraries.
 */
#include "mtlx_network_host.h"
#include "test_paths.h"

#include <algorithm>
#include <cstdio>

namespace mtlx_test {

using namespace KUtils;

namespace {

std::string format(const char* f, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, f, v);
  return buffer;
}

std::string numbers(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) out += (out.empty() ? "" : " ") + format("%g", v);
  return out;
}

// Gives "?" for an object without a Kelo side or without a name, so a dump never builds a string
// from null.
const char* nameOf(const PluginBase* object) {
  KeloPluginInterface* side = getKeloPluginInterface(object);
  const char* name = side ? static_cast<KeloPlugin*>(side)->getPluginName() : nullptr;
  return name ? name : "?";
}

}  // namespace

// Cuts one plugin's heading and its indented parameter lines out of a dump, or returns an empty
// string if the name is not there. Pass the full name, such as "n|sig". It counts on every line
// ending in a newline, as dump writes them.
std::string block(const std::string& dump, const std::string& name) {
  const size_t at = dump.find(name + " : ");
  if (at == std::string::npos) return {};
  size_t end = dump.find('\n', at) + 1;
  while (end < dump.size() && dump.compare(end, 2, "  ") == 0) end = dump.find('\n', end) + 1;
  return dump.substr(at, end - at);
}

std::string text(const AColor& c) { return numbers({c.color.r, c.color.g, c.color.b, c.alpha}); }

// renderer is built from manager.get(), so manager has to be initialised first. The order of the
// member declarations decides that, not the order written here.
NetworkHost::NetworkHost(Renderer types)
    : manager(newDefaultPluginManager(), [](PluginManager* m) { deletePluginManager(m); }), renderer(manager.get()) {
  library = manager->loadLibrary(MTLX_LIBRARY, &host, nullptr);
  if (types == Renderer::Placeholders) {
    EXPECT_NE(manager->loadLibrary(STUB_PLUGINS_LIBRARY, &host, nullptr), nullptr);
  } else {
    // These types are made in the test process and not loaded from a library, so referenceTypes_
    // must keep them alive for as long as they are registered.
    referenceTypes_ = makeReferenceTypes();
    for (auto& desc : referenceTypes_) EXPECT_NE(manager->registerPluginDesc(desc.get(), &host), 0);
  }
  renderer.setSequenceData(&sequence);
}

NetworkHost::~NetworkHost() {
  while (!plugins_.empty()) destroy(plugins_.back());
  // Cleared only after the last node is gone, because nodes hold plain pointers to these
  // parameters.
  params_.clear();
  // Unregistered while the descriptions still exist; the manager would otherwise keep pointers to
  // freed ones.
  for (auto& desc : referenceTypes_) manager->unregisterPluginDesc(desc.get(), &host);
  manager->unloadAllLibraries(&host);
}

// A type that cannot be created fails the test and gives null, but the test runs on, so a caller
// that cannot be sure of the type has to check the result.
KeloPlugin* NetworkHost::make(const char* type, const char* name) {
  Plugin* created = manager->newPluginByName(type, nullptr, nullptr);
  EXPECT_NE(created, nullptr) << type;
  if (!created) return nullptr;
  KeloPluginInterface* side = getKeloPluginInterface(created);
  EXPECT_NE(side, nullptr) << type;
  auto* plugin = static_cast<KeloPlugin*>(side);
  plugin->setPluginName(name);
  plugins_.push_back(plugin);
  return plugin;
}

void NetworkHost::destroy(KeloPlugin* plugin) {
  // Taken off the list before deletion, so the destructor does not delete it a second time and its
  // loop comes to an end.
  plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), plugin), plugins_.end());
  manager->deletePlugin(plugin);
}

KeloPluginParameter* NetworkHost::set(KeloPlugin* plugin, KeloPluginParameter* param) {
  params_.emplace_back(param);
  // The label, "n.in" for example, is built now from the plugin's present name; renaming the
  // plugin later does not change it. The address is the key by which valueText finds it.
  labels_[param] = std::string(plugin->getPluginName() ? plugin->getPluginName() : "") + "." + param->getName();
  plugin->setParameter(param);
  return param;
}

KeloPluginParameter* NetworkHost::setFloat(KeloPlugin* p, const char* name, float v) {
  return set(p, new DefFloatParam(name, v, 1));
}

KeloPluginParameter* NetworkHost::setInt(KeloPlugin* p, const char* name, int v) {
  return set(p, new DefIntParam(name, v, 1));
}

KeloPluginParameter* NetworkHost::setColor(KeloPlugin* p, const char* name, float r, float g, float b, float a) {
  return set(p, new DefAColorParam(name, AColor{{r, g, b}, a}, 1));
}

KeloPluginParameter* NetworkHost::setString(KeloPlugin* p, const char* name, const char* text) {
  return set(p, new DefStringParam(name, text));
}

KeloPluginParameter* NetworkHost::link(KeloPlugin* p, const char* name, KeloPlugin* source, const char* output) {
  return set(p, new DefPluginParam(name, source, output, 1));
}

TirselMtlXAccessInterface* NetworkHost::access(KeloPlugin* node) const {
  return static_cast<TirselMtlXAccessInterface*>(node->getInterface(kTirselMtlXAccessInterfaceId));
}

// Null means the node has no local manager interface or collected no manager. With several, the
// first one is used.
PluginManager* NetworkHost::localManager(KeloPlugin* node) const {
  auto* local = static_cast<KeloLocalPluginManagerInterface*>(node->getInterface(kLocalPluginManagerInterfaceId));
  if (!local) return nullptr;
  std::vector<PluginManager*> managers;
  local->collectPluginManagers(managers, 0);
  return managers.empty() ? nullptr : managers.front();
}

// The pointers still belong to the network and are good only as long as it keeps those plugins.
std::vector<Plugin*> NetworkHost::networkPlugins(KeloPlugin* node) const {
  std::vector<Plugin*> plugins;
  PluginManager* local = localManager(node);
  if (!local) return plugins;
  struct Collect final : EnumPluginsCallback {
    explicit Collect(std::vector<Plugin*>& out) : out_(out) {}
    int32_t visit(Plugin* p) override {
      out_.push_back(p);
      return 1;
    }
    std::vector<Plugin*>& out_;
  } collect(plugins);
  local->enumPlugins(&collect);
  return plugins;
}

// Checks for a list first, then for a link, and only then prints a value. A link to a plugin ends
// early as "-> b", while a value read from a labelled parameter keeps its origin in front, as in
// "alias n.in float 0.5".
std::string NetworkHost::valueText(KeloPluginParameter* p) const {
  // A negative count marks a plugin parameter that is not a list, so an empty list still prints as
  // "list []".
  if (p->getType(0, 0.0) == kParamPlugin && p->getCount(0.0) >= 0) {
    std::string list = "list [";
    for (int i = 0; i < p->getCount(0.0); ++i) {
      const char* output = nullptr;
      PluginBase* object = p->getObject(i, 0.0, &output);
      list += std::string(i ? ", " : "") + (object ? nameOf(object) : "null");
      if (output) list += std::string(".") + output;
    }
    return list + "]";
  }
  const char* output = nullptr;
  PluginBase* object = p->getObject(0, 0.0, &output);
  std::string prefix;
  // A parameter that holds its own value can return itself as the object, and that must not be
  // taken for a link.
  if (object && object != static_cast<PluginBase*>(p)) {
    auto label = labels_.find(object);
    if (label != labels_.end()) {
      prefix = "alias " + label->second + " ";
    } else {
      std::string linked = std::string("-> ") + nameOf(object);
      if (output) linked += std::string(".") + output;
      return linked;
    }
  }
  switch (p->getType(0, 0.0)) {
    case kParamInt:
    case kParamBool:
      return prefix + "int " + std::to_string(p->getInt(0, 0.0));
    case kParamFloat:
      return prefix + "float " + format("%g", p->getFloat(0, 0.0));
    case kParamDouble:
      return prefix + "double " + format("%g", p->getDouble(0, 0.0));
    case kParamColor: {
      const Color c = p->getColor(0, 0.0);
      return prefix + "color " + numbers({c.r, c.g, c.b});
    }
    case kParamAColor:
      return prefix + "acolor " + text(p->getAColor(0, 0.0));
    case kParamVector: {
      const Vector v = p->getVector(0, 0.0);
      return prefix + "vector " + numbers({v.x, v.y, v.z});
    }
    case kParamMatrix: {
      const Matrix m = p->getMatrix(0, 0.0);
      return prefix + "matrix " + numbers({m.c0.x, m.c0.y, m.c0.z, m.c1.x, m.c1.y, m.c1.z, m.c2.x, m.c2.y, m.c2.z});
    }
    // Twelve numbers: the three matrix columns one after the other, then the offset.
    case kParamTransform: {
      const DoubleTransform t = p->getTransform(0, 0.0);
      return prefix + "transform " +
             numbers({t.m.c0.x, t.m.c0.y, t.m.c0.z, t.m.c1.x, t.m.c1.y, t.m.c1.z, t.m.c2.x, t.m.c2.y, t.m.c2.z,
                      t.offset[0], t.offset[1], t.offset[2]});
    }
    case kParamString: {
      const char* s = p->getString(0, 0.0);
      // Keeps a null string apart from an empty one, which prints as a pair of quotes.
      return prefix + (s ? "string \"" + std::string(s) + "\"" : std::string("string null"));
    }
    default:
      return prefix + "type " + std::to_string(p->getType(0, 0.0));
  }
}

// Blocks are sorted, so the order in which the manager lists its plugins does not matter.
// Parameters inside a block stay in list order, and a change there does alter the text.
std::string NetworkHost::dump(KeloPlugin* node) const {
  std::vector<std::string> blocks;
  for (Plugin* plugin : networkPlugins(node)) {
    std::string block = std::string(plugin->getPluginName() ? plugin->getPluginName() : "?") + " : " +
                        (getPluginTypeName(plugin) ? getPluginTypeName(plugin) : "?") + "\n";
    KeloPluginInterface* side = getKeloPluginInterface(plugin);
    KeloParameterList* list = side ? side->getParameterList() : nullptr;
    if (list) {
      struct Visit final : EnumParamsCallback {
        Visit(const NetworkHost& host, std::string& out) : host_(host), out_(out) {}
        int visit(KeloPluginParameter* p) override {
          out_ += std::string("  ") + p->getName() + " = " + host_.valueText(p) + "\n";
          return 1;
        }
        const NetworkHost& host_;
        std::string& out_;
      } visit(*this, block);
      list->enumParams(&visit);
    }
    blocks.push_back(block);
  }
  std::sort(blocks.begin(), blocks.end());
  std::string out;
  for (const auto& b : blocks) out += b;
  return out;
}

std::string NetworkHost::accessDump(KeloPlugin* node) {
  // The starting text tells three outcomes apart: a call that leaves the output alone, one that
  // sets it to null and one that names an output.
  const char* output = "unchanged";
  KeloPlugin* impl = access(node)->getWrappedPlugin(manager.get(), &sequence, &output);
  std::string out =
      std::string("impl ") + (impl ? nameOf(impl) : "null") + " output " + (output ? output : "null") + "\n";
  return out + dump(node);
}

AColor NetworkHost::color(KeloPlugin* node) const {
  auto* tex = static_cast<TextureInterface*>(node->getInterface(kTextureInterfaceId));
  // A node without a texture interface gives -1 in every channel, which cannot be confused with
  // the "0 0 0 0" that a test may expect from a real evaluation.
  return tex ? tex->getTexColor(context) : AColor{{-1, -1, -1}, -1};
}

}  // namespace mtlx_test
