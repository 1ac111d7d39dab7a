/*
 * Keeps the host's objects and the parameter values of a tracker, and passes decoded records on.
 * The constructor fills the parameter table from the descriptor's defaults; after that, lookups by
 * name read the table and notifyListener hands records to the registered listener.
 */
#include "camera_tracker_base.h"

namespace Morvo::Rimba {

CameraTrackerBase::CameraTrackerBase(CameraTrackerDescCommon* descriptor)
    : parameterTable_(10, 0.8f, 0.25f), descriptor_(descriptor) {
  for (const CameraTrackerParamDef& definition : descriptor->parameters()) {
    CameraTrackerParamValue value;
    value.kind = definition.kind;
    value.integer = definition.defaultInteger;
    value.pointer = definition.defaultPointer;
    value.text = definition.defaultText;
    parameterTable_.insert(definition.name, value);
  }
}

PluginBase* CameraTrackerBase::getOwner() const { return const_cast<CameraTrackerBase*>(this); }

KUtils::ErrorCode CameraTrackerBase::registerCameraTrackerListener(CameraTrackerListener* listener) {
  // A refused null leaves the earlier listener registered.
  if (!listener) {
    return KUtils::ErrorCode("Morvo::Rimba::CameraTrackerBase::registerCameraTrackerListener", -1,
                             "Camera tracking listener cannot be null");
  }
  listener_ = listener;
  return {};
}

KUtils::ErrorCode CameraTrackerBase::setMessageCallback(MessageCallback* callback) {
  messageCallback_ = callback;
  return {};
}

PluginInterface* CameraTrackerBase::getInterface(uint64_t id) const {
  // The cast selects the CameraTracker base of an object with two bases; other ids are left to
  // Plugin.
  if (id == kCameraTrackerInterfaceId) return static_cast<CameraTracker*>(const_cast<CameraTrackerBase*>(this));
  return Plugin::getInterface(id);
}

const CameraTrackerParamValue* CameraTrackerBase::parameter(const char* name) const {
  const auto found = parameterTable_.find(name);
  // The pointer leads into the table itself, so it must not outlive the tracker.
  return found == parameterTable_.end() ? nullptr : &found.value();
}

void CameraTrackerBase::notifyListener(const CameraTrackingRecord& record) const {
  // Without a listener the record is dropped silently.
  if (listener_) listener_->receive(record);
}

}  // namespace Morvo::Rimba
