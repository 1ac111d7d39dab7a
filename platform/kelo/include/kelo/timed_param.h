#pragma once
// Answered by parameters that tell a timed write from a static one: a writer
// marks each write before it hands over the value.

#include "kelo/parameter.h"

namespace KUtils {

inline constexpr uint64_t kTimedParamInterfaceId = 2015042299;

class KeloTimedParamInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kTimedParamInterfaceId; }
  // 1 before a write at a time, 0 before a static one.
  virtual void setTimedWrite(int timed) = 0;
};

}  // namespace KUtils
