#pragma once
// The main top level's instances as the live-link scene highlights them:
// selection and hover of a plug-in set or clear the highlight bit of the
// instances made of it.

#include <cstdint>

#include "kldx/accel/tlas/tlas_wrapper.h"
#include "kldx/livelink/highlighting.h"
#include "kldx/objects/transforms/object_scene.h"

namespace kldx {

class TopLevelHighlighting final : public InstanceHighlighting {
 public:
  explicit TopLevelHighlighting(TLASWrapper& structures) : structures_(structures) {}

  bool hasInstance(int32_t instance) const override { return structures_.getInstance(instance) != nullptr; }
  void changeInstanceMask(int32_t instance, uint32_t bits, int mode) override {
    static_assert(kHighlightOn == TopLevelInstances::kSetBits && kHighlightOff == TopLevelInstances::kClearBits);
    structures_.changeInstanceMask(instance, static_cast<uint8_t>(bits), mode);
  }

 private:
  TLASWrapper& structures_;
};

}  // namespace kldx
