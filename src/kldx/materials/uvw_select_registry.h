#pragma once
// The UVW generators of UVW-select materials, shared: one reference-counted
// entry per generator name and conversion keys, holding the two shading
// graphs that compute the generator's coordinates. Material records keep the
// entries' small indices; the graphs go with the last user.
#include <cstdint>
#include <vector>

#include "uvw_generators.h"
#include "kutils/containers/hash_map.h"
#include "kutils/containers/string_pool.h"
#include "kutils/storage/table.h"

namespace kldx {

class ShadingGraph;
class ShadingGraphManager;
class PluginNodeRecording;
struct ShadingConversionContext;

// Generator name (its pool entry) and the scene and asset keys of the
// conversion; compared and hashed by these three integers.
struct UVWSelectKey {
  int32_t nameIndex = -1;
  int32_t sceneKey = -1;
  int32_t assetKey = -1;

  bool operator==(const UVWSelectKey&) const = default;
};

struct UVWSelectEntry {
  UVWSelectKey key;
  // Holds the pool entry the key names while the entry lives.
  KUtils::PooledStringRef name;
  int32_t references = 0;
  ShadingGraph* graphs[2] = {nullptr, nullptr};
  // The live-link record the generator was registered with; null without.
  PluginNodeRecording* record = nullptr;
};

class UVWSelectRegistry;

// One user of an entry; copying counts no user, release() drops the one held.
struct UVWSelectHandle {
  UVWSelectRegistry* registry = nullptr;
  int32_t index = -1;

  void release();
};

class UVWSelectRegistry final : public UVWGeneratorSource, public UVWGeneratorGraphs {
 public:
  // `graphs` may be null: entries then hold no graphs.
  UVWSelectRegistry(KUtils::StringPool& strings, ShadingGraphManager* graphs, uint32_t initialCapacity = 10);
  ~UVWSelectRegistry();
  UVWSelectRegistry(const UVWSelectRegistry&) = delete;
  UVWSelectRegistry& operator=(const UVWSelectRegistry&) = delete;

  // The entry of the generator under the conversion's keys, made with its
  // graphs when new, counted as one more user; the empty handle for no
  // generator. `graphContext` is what the graphs are converted with (null:
  // a plain context over `context`).
  UVWSelectHandle acquire(const KUtils::KeloPlugin* generator, const PluginConversionContext& context,
                          const ShadingConversionContext* graphContext);
  // One user of the entry fewer; the last frees it, its graphs and its index.
  void release(int32_t index);
  // Frees every entry and its graphs whatever the counts.
  void clear();

  // UVWGeneratorSource
  int32_t acquireGenerator(const KUtils::KeloPlugin& plugin, const PluginConversionContext& context) override;
  void releaseGenerator(int32_t generator) override { release(generator); }
  // UVWGeneratorGraphs
  int32_t graphStart(int32_t generator, int which) const override;

  // Null for an index that holds no live entry.
  const UVWSelectEntry* entry(int32_t index) const;
  int32_t liveEntries() const { return live_; }
  int32_t highestIndex() const { return highest_; }

 private:
  void buildGraph(UVWSelectEntry& entry, const KUtils::KeloPlugin& generator, int which,
                  const ShadingConversionContext& graphContext);
  void destroyGraphs(UVWSelectEntry& entry);

  KUtils::StringPool& strings_;
  ShadingGraphManager* graphs_;
  KUtils::Table<int32_t> freeIndices_;
  int32_t live_ = 0;
  int32_t highest_ = -1;
  int32_t next_ = 0;
  KUtils::HashMap<UVWSelectKey, int32_t> keys_;
  std::vector<UVWSelectEntry> entries_;
};

}  // namespace kldx
