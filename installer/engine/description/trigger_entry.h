#pragma once
// A trigger: a small action of the install description run on dialog
// events, or once after the default values are read.

#include <cstdint>
#include <string>

struct TriggerEntry {
  enum Kind : int32_t {
    kVarChange = 0,
    kRunActions = 1,
    kVarReset = 2,
    kVarRecalculation = 3,
    kStringReplace = 4,
    kFileCheck = 5,
    kUI = 6,
    kFreeMemory = 7,
    kDebugExpression = 8,
    kFileSetVariable = 9,
    kReadRegistry = 10,
    kDirectoryAccess = 11,
  };
  static constexpr int32_t kAllEvents = 255;
  static constexpr size_t kMaxVariable = 1023;
  static constexpr size_t kMaxValue = 1023;
  static constexpr size_t kMaxCondition = 511;

  int32_t eventMask = kAllEvents;
  int32_t kind = kVarChange;
  std::string variable;
  std::string value;
  std::string condition;
  std::string data;
  int32_t updateList = 0;
};
