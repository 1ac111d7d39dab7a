#pragma once
// What every tracker shares: the host's listener and message callback, the
// descriptor that made it, and its parameter values.

#include <cstdint>

#include "kutils/strings/charstring.h"
#include "kutils/containers/string_hash_map.h"
#include "rimba/camera_tracking.h"
#include "tracker_desc.h"

namespace Morvo::Rimba {

// One parameter value: `integer` for kinds 0 and 3, `pointer` for kind 1,
// `text` for kind 2.
struct CameraTrackerParamValue {
  int32_t kind = 0;
  int64_t integer = 0;
  const void* pointer = nullptr;
  KUtils::CharString text;
};

class CameraTrackerBase : public CameraTracker, public Plugin {
 public:
  explicit CameraTrackerBase(CameraTrackerDescCommon* descriptor);

  // The owner of the tracker interface is the plug-in itself.
  PluginBase* getOwner() const override;
  KUtils::ErrorCode registerCameraTrackerListener(CameraTrackerListener* listener) override;
  KUtils::ErrorCode setMessageCallback(MessageCallback* callback) override;

  PluginInterface* getInterface(uint64_t id) const override;
  PluginDesc* getPluginDesc() const override { return descriptor_; }

  // The value of a parameter of the descriptor's list, or null.
  const CameraTrackerParamValue* parameter(const char* name) const;

 protected:
  MessageCallback* messageCallback() const { return messageCallback_; }
  void notifyListener(const CameraTrackingRecord& record) const;

 private:
  KUtils::StringHashMap<CameraTrackerParamValue> parameterTable_;
  MessageCallback* messageCallback_ = nullptr;
  CameraTrackerListener* listener_ = nullptr;
  CameraTrackerDescCommon* descriptor_;
};

}  // namespace Morvo::Rimba
