#pragma once
// The renderer core's colour-space manager: it turns the name of a file's
// colour space into the transfer function and gamma that a bitmap buffer
// reads the file with. A sequence has at most one manager; the least
// renderer attaches none and so knows no colour space.

#include <kutils/strings/charstring.h>
#include <kutils/plugin_api/plugin_base.h>

#include <cstdint>

#include "kelo/memory.h"

namespace KUtils {

class KeloSequenceData;

inline constexpr uint64_t kColorSpaceManagerInterfaceId = 2024041910;

// How a bitmap reads its file: the space's name, the transfer function
// (0 linear, 3 automatic) and the gamma.
struct ColorSpaceRecord {
  CharString name;
  int transferFunction = 0;
  float gamma = 1.0f;
};

class ColorSpaceManagerInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kColorSpaceManagerInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_COLOR_SPACE_MANAGER"; }
  // Rewrites the record for the named space; false, the record untouched,
  // for a space it does not know.
  virtual bool convert(const char* name, ColorSpaceRecord& record) = 0;
};

// The renderer core's own manager: it knows the spaces of the named-space
// list (kutils/colour/colour_space.h) and gives each its files' transfer function
// and gamma; the record keeps its name, which the texture loads take as the
// file's primaries.
class KELO_API NamedColorSpaceManager final : public PluginBase, public ColorSpaceManagerInterface {
 public:
  PluginInterface* getInterface(uint64_t id) const override;
  PluginBase* getOwner() const override;
  bool convert(const char* name, ColorSpaceRecord& record) override;
};

// The manager attached to the sequence, or null.
KELO_API PluginBase* getColorSpaceManager(const KeloSequenceData* sequence);
// Attaches a manager to the sequence (null detaches it). The caller keeps
// both alive while attached.
KELO_API void setColorSpaceManager(const KeloSequenceData* sequence, PluginBase* manager);

}  // namespace KUtils
