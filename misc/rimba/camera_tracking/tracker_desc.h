#pragma once
// Tracker descriptors: one static object per tracker type, which makes and
// deletes the instances of its type.

#include <cstdint>
#include <new>

#include "kutils/storage/table.h"
#include "rimba/camera_tracking.h"

namespace Morvo::Rimba {

// One parameter of a tracker type and its default: the integer for kinds 0
// and 3, the pointer for kind 1, the text for kind 2.
struct CameraTrackerParamDef {
  const char* name;
  int32_t kind;
  int64_t defaultInteger;
  const void* defaultPointer;
  const char* defaultText;
};

using CameraTrackerParamList = KUtils::Table<CameraTrackerParamDef, 100>;

// The parameter list of every tracker type so far: no parameters.
class EmptyCameraTrackerParamListDesc : public CameraTrackerParamList {};

// What the descriptors of all tracker types share.
class CameraTrackerDescCommon : public CameraTrackerPluginDesc {
 public:
  CameraTrackerDescCommon(const char* name, const char* description) : name_(name), description_(description) {}

  bool supportsInterface(uint64_t interfaceId) const override { return interfaceId == kCameraTrackerInterfaceId; }
  const char* getName() const override { return name_; }
  void registerPlugin(PluginHost*) override {}
  void unregisterPlugin(PluginHost*) override {}
  const char* getMetaInfo() const override { return description_; }
  const char* getAliases() const override { return nullptr; }

  const CameraTrackerParamList& parameters() const { return *parameters_; }

 protected:
  void setParameters(const CameraTrackerParamList* parameters) { parameters_ = parameters; }

 private:
  const char* name_;
  const char* description_;
  const CameraTrackerParamList* parameters_ = nullptr;
};

// The descriptor of tracker class `Tracker`, which is constructed from the
// descriptor alone and answers its own deletion through destroy().
template <class Tracker, class ParamListDesc, uint64_t TypeId>
class CameraTrackerDesc final : public CameraTrackerDescCommon {
 public:
  CameraTrackerDesc(const char* name, const char* description, const char* displayName)
      : CameraTrackerDescCommon(name, description), displayName_(displayName) {
    setParameters(&parameters_);
  }

  uint64_t getPluginID() const override { return TypeId; }
  // The host argument is not used. Null when memory runs out.
  Plugin* newPlugin(void*) override {
    return new (std::nothrow) Tracker(this);
  }
  int32_t deletePlugin(Plugin* instance) override {
    if (!instance) return 0;
    static_cast<Tracker*>(instance)->destroy();
    return 1;
  }
  const char* getDisplayName() const override { return displayName_; }

 private:
  const char* displayName_;
  ParamListDesc parameters_;
};

}  // namespace Morvo::Rimba
