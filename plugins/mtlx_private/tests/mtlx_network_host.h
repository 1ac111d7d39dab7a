#pragma once
// A renderer stand-in for node tests: the node library (and either the
// placeholder library or the reference operation types) in one plug-in
// manager, nodes made by type name, their inputs set to constants or linked
// to other plug-ins, frames run, and a node's network printed as canonical
// text: one block per plug-in of the node's local manager, sorted by name,
// listing type, and every parameter set with its value, link or alias.

#include <gtest/gtest.h>
#include <kelo/local_plugin_manager.h>
#include <kelo/recording_host.h>
#include <kelo/shading.h>
#include <kutils/params/def_params.h>
#include <kutils/params/tirsel_mtlx_access.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reference_types.h"

namespace mtlx_test {

class NetworkHost {
 public:
  enum class Renderer { Placeholders, Reference };

  explicit NetworkHost(Renderer types = Renderer::Placeholders);
  ~NetworkHost();
  NetworkHost(const NetworkHost&) = delete;
  NetworkHost& operator=(const NetworkHost&) = delete;

  // A new plug-in of the named type in the host's manager, named `name`.
  KUtils::KeloPlugin* make(const char* type, const char* name);
  // Deletes a plug-in `make` made.
  void destroy(KUtils::KeloPlugin* plugin);

  // Sets a parameter object the host keeps; `label` names it in dumps of
  // aliases (default: plug-in name "." parameter name).
  KUtils::KeloPluginParameter* set(KUtils::KeloPlugin* plugin, KUtils::KeloPluginParameter* param);
  KUtils::KeloPluginParameter* setFloat(KUtils::KeloPlugin* p, const char* name, float v);
  KUtils::KeloPluginParameter* setInt(KUtils::KeloPlugin* p, const char* name, int v);
  KUtils::KeloPluginParameter* setColor(KUtils::KeloPlugin* p, const char* name, float r, float g, float b,
                                        float a = 1.0f);
  KUtils::KeloPluginParameter* setString(KUtils::KeloPlugin* p, const char* name, const char* text);
  KUtils::KeloPluginParameter* link(KUtils::KeloPlugin* p, const char* name, KUtils::KeloPlugin* source,
                                    const char* output = nullptr);

  void frameBegin(KUtils::KeloPlugin* node) { node->frameBegin(&renderer); }
  void frameEnd(KUtils::KeloPlugin* node) { node->frameEnd(&renderer); }
  TirselMtlXAccessInterface* access(KUtils::KeloPlugin* node) const;
  // The node's local manager (null when it has none).
  PluginManager* localManager(KUtils::KeloPlugin* node) const;
  // The plug-ins of the node's local manager.
  std::vector<Plugin*> networkPlugins(KUtils::KeloPlugin* node) const;

  // The network as canonical text.
  std::string dump(KUtils::KeloPlugin* node) const;
  // getImplementation's output name, then the dump.
  std::string accessDump(KUtils::KeloPlugin* node);

  // Evaluation through the node's colour interface.
  KUtils::AColor color(KUtils::KeloPlugin* node) const;

  KUtils::KeloRecordingHost host;
  std::unique_ptr<PluginManager, void (*)(PluginManager*)> manager;
  KUtils::KeloRenderer renderer;
  KUtils::KeloSequenceData sequence;
  KUtils::ShadeContext context;
  PluginLibDesc* library = nullptr;

 private:
  std::string valueText(KUtils::KeloPluginParameter* param) const;

  std::vector<std::unique_ptr<ReferenceDesc>> referenceTypes_;
  std::vector<KUtils::KeloPlugin*> plugins_;
  std::vector<std::unique_ptr<KUtils::KeloPluginParameter>> params_;
  std::map<const void*, std::string> labels_;
};

// The block of the plug-in `name` in a dump, "" when absent.
std::string block(const std::string& dump, const std::string& name);

// The text of an AColor, as dumps write colours.
std::string text(const KUtils::AColor& c);

}  // namespace mtlx_test
