#pragma once
// What UVW-select materials ask of the registry of UVW generators their
// entries name: the generators themselves and their shading graphs.
#include <cstdint>

namespace KUtils {
class KeloPlugin;
}

namespace kldx {

struct PluginConversionContext;

// Where a UVW-select material finds the graphs of the UVW generators its
// entries name.
class UVWGeneratorGraphs {
 public:
  // The node-stream start of the generator's first (which 0) or second
  // (which 1) graph; -1 for an unknown generator or a missing graph.
  virtual int32_t graphStart(int32_t generator, int which) const = 0;

 protected:
  ~UVWGeneratorGraphs() = default;
};

// Where a UVW-select material gets the UVW generators its entries name.
class UVWGeneratorSource {
 public:
  // The registry entry of the generator plug-in, counted as one more user;
  // -1 when it cannot be converted.
  virtual int32_t acquireGenerator(const KUtils::KeloPlugin& plugin, const PluginConversionContext& context) = 0;
  // One user of the entry fewer.
  virtual void releaseGenerator(int32_t generator) = 0;

 protected:
  ~UVWGeneratorSource() = default;
};

}  // namespace kldx
