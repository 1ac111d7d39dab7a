#pragma once
// The plug-ins of one renderer scene grouped by type name, filled once per
// conversion so that converters need not walk the plug-in manager for every
// question. The map only points at the plug-ins; the scene owns them.

#include <kelo/parameter_list.h>

#include "kutils/plugin_host/plugin_manager.h"
#include "kutils/containers/string_hash_map.h"
#include "kutils/storage/table.h"

namespace kldx {

class KeloPluginMap {
 public:
  using PluginTable = KUtils::Table<KUtils::KeloPlugin*, -1>;

  // The type map's settings, kept for every re-initialisation.
  explicit KeloPluginMap(uint32_t initialSize = 10, float maxLoad = 0.8f, float minLoad = 0.25f);
  KeloPluginMap(const KeloPluginMap&) = delete;
  KeloPluginMap& operator=(const KeloPluginMap&) = delete;

  // Clears the map, remembers the manager and adds every plug-in of it that
  // answers the renderer-plug-in interface, in enumeration order.
  void fillFromPlugman(PluginManager* manager);
  // Appends one plug-in to the list of its type name; a null plug-in, one
  // without a type name and one that is no renderer plug-in are ignored.
  void addPlugin(Plugin* plugin);
  // Empties `out` and copies the type's list into it. Names match with their
  // full text and case.
  void getAll(PluginTable& out, const char* typeName) const;
  // The first plug-in of the type, or null.
  KUtils::KeloPlugin* findFirst(const char* typeName) const;
  // Appends every plug-in of the remembered manager that answers
  // `interfaceId`: its renderer plug-in, or null when it has none.
  void getInstances(PluginTable& out, uint64_t interfaceId) const;
  // Frees every list, empties the type map and forgets the manager.
  void clear();
  // Adds the number of plug-ins of every type, and the trivial forms of a few
  // texture and UVW types, to `census` (plugin_census.cpp).
  void addCensus(KUtils::StringHashMap<int32_t>& census) const;

  PluginManager* getPluginManager() const { return manager_; }
  int32_t getNumTypes() const { return static_cast<int32_t>(types_.count()); }

 private:
  PluginManager* manager_ = nullptr;
  uint32_t initialSize_;
  float maxLoad_;
  float minLoad_;
  KUtils::StringHashMap<PluginTable> types_;
};

}  // namespace kldx
