// Tri-planar projection of a material asset's textures.
#include "kldx/materials/klmat_triplanar.h"

#include <kelo/parameter_list.h>
#include <kelo/scene.h>

#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "kldx/params/plugin_queries.h"
#include "kutils/params/def_list_params.h"
#include "kutils/params/def_params.h"

namespace kldx {

namespace {

// Puts a projecting plug-in in front of the textures that a material refers to.
// wrapTopLevelTexturesInTexTriPlanar walks from the material through linked plug-ins that are not
// textures and swaps each texture link for a wrapper made by wrapInTriPlanar. It does not walk
// into textures, so a texture feeding another one keeps its place. The new parameters belong to
// the factory, which has to outlive their use. markTriPlanarSceneName is a separate step that only
// changes the scene name.
bool isTriPlanarTexture(const Plugin* plugin) {
  return plugin && plugin->getInterface(KUtils::kTextureInterfaceId) != nullptr;
}

// The parameters set on a plug-in, collected before any is replaced.
std::vector<KUtils::KeloPluginParameter*> triPlanarParamsOf(Plugin& plugin) {
  std::vector<KUtils::KeloPluginParameter*> params;
  KUtils::KeloPluginInterface* iface = KUtils::getKeloPluginInterface(&plugin);
  KUtils::KeloParameterList* list = iface ? iface->getParameterList() : nullptr;
  // No interface or no list gives an empty result, so the walk simply finds nothing to follow.
  if (!list) return params;
  struct Collect final : KUtils::EnumParamsCallback {
    std::vector<KUtils::KeloPluginParameter*>& out;
    explicit Collect(std::vector<KUtils::KeloPluginParameter*>& o) : out(o) {}
    int visit(KUtils::KeloPluginParameter* p) override {
      out.push_back(p);
      return 1;
    }
  } collect(params);
  list->enumParams(&collect);
  return params;
}

void setTriPlanarParam(Plugin& target, KUtils::KeloPluginParameter* parameter) {
  if (KUtils::KeloPluginInterface* iface = KUtils::getKeloPluginInterface(&target)) iface->setParameter(parameter);
}

}  // namespace

Plugin* wrapInTriPlanar(KUtils::KeloScene& creation, KLMatParamFactory& factory, Plugin* texture, float size) {
  // Turning down a `TexTriPlanar` keeps a link that is already projected from being wrapped a
  // second time.
  if (!isTriPlanarTexture(texture) || isPluginType(rendererPluginOf(texture), "TexTriPlanar")) return nullptr;
  const std::string name = std::string(pluginName(rendererPluginOf(texture))) + "_triplanar";
  Plugin* wrapper = creation.newPlugin2("TexTriPlanar", name.c_str());
  if (!wrapper) return nullptr;
  // No output is named here; the caller puts the output of the old link on the link to the
  // wrapper.
  setTriPlanarParam(*wrapper, factory.add(std::make_unique<KUtils::DefPluginParam>("texture_x", texture, nullptr, 1)));
  setTriPlanarParam(*wrapper, factory.add(std::make_unique<KUtils::DefFloatParam>("size", size, 1)));
  setTriPlanarParam(*wrapper, factory.add(std::make_unique<KUtils::DefFloatParam>("blend", 0.1f, 1)));
  setTriPlanarParam(*wrapper, factory.add(std::make_unique<KUtils::DefIntParam>("blend_method", 1, 1)));
  return wrapper;
}

int wrapTopLevelTexturesInTexTriPlanar(KUtils::KeloScene& creation, KLMatParamFactory& factory, Plugin& material,
                                       float size) {
  // Each plug-in is walked once: references may form cycles.
  std::deque<Plugin*> queue{&material};
  // The material counts as seen from the start, so a reference back to it does not queue it again.
  std::unordered_set<Plugin*> seen{&material};
  const auto enqueue = [&](Plugin* plugin) {
    if (plugin && seen.insert(plugin).second) queue.push_back(plugin);
  };
  while (!queue.empty()) {
    Plugin* plugin = queue.front();
    queue.pop_front();
    // Goes over a collected copy, so setting parameters inside the loop does not disturb the
    // iteration.
    for (KUtils::KeloPluginParameter* param : triPlanarParamsOf(*plugin)) {
      if (param->getType(0, 0.0) != KUtils::kParamPlugin) continue;
      const int count = param->getCount(0.0);
      // A negative count is a single value, zero an empty list and a positive count a list; each
      // is handled apart.
      if (count < 0) {
        const char* output = nullptr;
        Plugin* linked = rendererPluginOf(param->getObject(0, 0.0, &output));
        if (!isTriPlanarTexture(linked)) {
          enqueue(linked);
        } else if (Plugin* wrapper = wrapInTriPlanar(creation, factory, linked, size)) {
          // Keeps the parameter's name, so it takes the old link's place, and carries the selected
          // output over.
          setTriPlanarParam(*plugin, factory.add(std::make_unique<KUtils::DefPluginParam>(param->getName(), wrapper,
                                                                                          output, 1)));
        }
        continue;
      }
      if (count == 0) continue;
      // The list is rebuilt in full even if only one element changes. Elements that are not
      // wrapped go in as they were, so order and positions hold.
      auto* list = factory.add(std::make_unique<KUtils::DefPluginListParam>(param->getName()));
      for (int i = 0; i < count; ++i) {
        const char* output = nullptr;
        Plugin* linked = rendererPluginOf(param->getObject(i, 0.0, &output));
        Plugin* element = linked;
        if (isTriPlanarTexture(linked)) {
          if (Plugin* wrapper = wrapInTriPlanar(creation, factory, linked, size)) element = wrapper;
        } else {
          enqueue(linked);
        }
        // The list borrows the output name, so the factory keeps a copy of it.
        list->setObject(element, output ? factory.keep(output) : nullptr, -1, 0.0);
      }
      setTriPlanarParam(*plugin, list);
    }
  }
  return 1;
}

void markTriPlanarSceneName(Plugin& material, KLMatParamFactory& factory) {
  KUtils::KeloPluginParameter* names = paramNamed(rendererPluginOf(&material), "scene_name");
  if (!names || names->getType(0, 0.0) != KUtils::kParamString) return;
  const int count = names->getCount(0.0);
  // A single string, not a list, is left unmarked.
  if (count < 0) return;
  auto* marked = factory.add(std::make_unique<KUtils::DefStringListParam>("scene_name", 1));
  for (int i = 0; i < count; ++i) {
    const char* text = names->getString(i, 0.0);
    std::string entry = text ? text : "";
    // Goes by position: {"Oak", "", "Wood"} becomes {"Oak [Triplanar]", "", "Wood"}, since an
    // empty entry uses up one of the two places.
    if (i < 2 && !entry.empty()) entry += " [Triplanar]";
    marked->setString(entry.c_str(), -1, 0.0);
  }
  setTriPlanarParam(material, marked);
}

}  // namespace kldx
