// The library's entry: the four tracker descriptors, registered in this one
// file so their order does not depend on the link order, and the library
// descriptor that enumerates them.

#include <cstdint>

#include "freed_tracker.h"
#include "kutils/plugin_api/plugin_desc.h"
#include "lonet_tracker.h"
#include "stype_tracker.h"
#include "tcd_tracker.h"
#include "tracker_desc.h"

namespace Morvo::Rimba {
namespace {

// Registered descriptors, the latest first.
struct RegistrationNode {
  PluginDesc* descriptor;
  RegistrationNode* next;
};

RegistrationNode* g_registered = nullptr;
int32_t g_registeredCount = 0;

struct Registration {
  explicit Registration(PluginDesc* descriptor) {
    g_registered = new RegistrationNode{descriptor, g_registered};
    ++g_registeredCount;
  }
};

// Static initialisation runs in the order of definition, so enumeration
// visits LONET 2, EZtrack TCD, FreeD and stYpe HF.
CameraTrackerDesc<StypeCameraTracker, EmptyCameraTrackerParamListDesc, 2023120817> g_stypeDesc(
    "StypeCameraTracker", "Implements the stYpe HF camera tracking protocol.", "stYpe HF");
const Registration g_stypeRegistration(&g_stypeDesc);
CameraTrackerDesc<FreeDCameraTracker, EmptyCameraTrackerParamListDesc, 2023120818> g_freeDDesc(
    "FreeDCameraTracker", "Implements the FreeD camera tracking protocol.", "FreeD");
const Registration g_freeDRegistration(&g_freeDDesc);
CameraTrackerDesc<TCDCameraTracker, EmptyCameraTrackerParamListDesc, 2024020512> g_tcdDesc(
    "EZTrackTCDCameraTracker", "Implements the EZTrack TCD camera tracking protocol.", "EZtrack TCD");
const Registration g_tcdRegistration(&g_tcdDesc);
CameraTrackerDesc<LONETCameraTracker, EmptyCameraTrackerParamListDesc, 2024101562> g_lonetDesc(
    "LONETCameraTracker", "Implements the LONET 2 camera tracking protocol.", "LONET 2");
const Registration g_lonetRegistration(&g_lonetDesc);

// Tracker libraries speak plug-in API 1, not the 6 of the renderer plug-ins.
class VersionInfo final : public PluginLibVersionInfoInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  int32_t getApiMajorVersion() const override { return 1; }
};

class LibDesc final : public PluginLibDesc {
 public:
  ~LibDesc() override {
    while (g_registered) {
      RegistrationNode* next = g_registered->next;
      delete g_registered;
      g_registered = next;
    }
  }

  PluginInterface* getInterface(uint64_t id) const override {
    if (id == kPluginLibVersionInfoInterfaceId) return const_cast<VersionInfo*>(&versionInfo_);
    return PluginLibDesc::getInterface(id);
  }
  const char* getName() const override { return "CameraTrackers"; }
  const char* getDescription() const override { return "Rimba camera tracking implementations"; }
  // The number of descriptors visited, the one the callback refused included.
  int32_t enumerate(EnumPluginDescCallback* callback) override {
    if (!callback) return g_registeredCount;
    int32_t visited = 0;
    for (RegistrationNode* node = g_registered; node; node = node->next) {
      ++visited;
      if (!callback->visit(node->descriptor)) break;
    }
    return visited;
  }

 private:
  VersionInfo versionInfo_;
};

LibDesc g_libDesc;

}  // namespace
}  // namespace Morvo::Rimba

extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() { return &Morvo::Rimba::g_libDesc; }
