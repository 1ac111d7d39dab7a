#pragma once
// The renderer's per-frame data object, as plug-ins see it: whether the frame
// is rendered on the GPU, and the GPU frame that takes plug-ins' GPU data back
// at frame end. The CPU renderer has no frame-data object; a GPU renderer
// gives one that answers the interface below.

#include <cstdint>

#include "kutils/plugin_api/plugin_base.h"
#include "kutils/plugin_api/plugin_desc.h"

namespace KUtils {

inline constexpr uint64_t kFrameDataInterfaceId = 2010220801;
inline constexpr uint64_t kGpuFrameInterfaceId = 2009111301;

class KeloFrameDataInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kFrameDataInterfaceId; }
  // Non-zero when the frame is rendered on the GPU.
  virtual int isGpuPath() const = 0;
  // The object that may answer the GPU frame interface, or null.
  virtual PluginBase* getGpuFrame() const = 0;
};

class KeloGpuFrameInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kGpuFrameInterfaceId; }
  // Drops what the frame keeps of the plug-in's GPU data.
  virtual void releasePluginData(PluginBase* plugin) = 0;
};

}  // namespace KUtils
