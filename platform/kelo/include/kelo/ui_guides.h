#pragma once
// The user-interface guides of a parameter, read from its meta text: a list
// of entries key=(value) separated by commas, blanks allowed after a comma and
// around '='. A value may hold commas and nested parentheses. Entries that do
// not have that form are skipped; the well-formed ones around them are kept.

#include "kelo/memory.h"

namespace KUtils {

// Guide kinds, one per meta key.
enum KeloUIGuideKind : int {
  kGuideUnknown = -1,
  kGuideDisplayName = 0,
  kGuideEnable = 1,
  kGuideHide = 2,
  kGuideMinValue = 3,
  kGuideMaxValue = 4,
  kGuideSoftMinValue = 5,
  kGuideSoftMaxValue = 6,
  kGuideFileAsset = 7,  // a file path: the extensions it accepts
  kGuideFileAssetNames = 8,
  kGuideFileAssetOp = 9,
  kGuideSpinStep = 10,
  kGuideDefaultValue = 11,
  kGuideEnum = 12,
  kGuideStringEnum = 13,
  kGuideStartRollout = 14,
  kGuideStartTab = 15,
  kGuideTier = 16,
  kGuideAttributes = 17,
  kGuideQuantityType = 18,
  kGuideUnits = 19,
  kGuideOverridenBy = 20,
  kGuideOverrides = 21,
  kGuideGpuSupport = 22,
};

// What a file-asset parameter does with its file.
enum KeloFileAssetOp : int { kFileAssetLoad = 0, kFileAssetSave = 1, kFileAssetBothLoadAndSave = 2 };

class KeloUIGuides {
 public:
  virtual ~KeloUIGuides() = default;
  // Replaces the guides by those of `text` (null clears); the entry count.
  virtual int parse(const char* text) = 0;
  virtual int getNumGuides() const = 0;
  // Kind, key and value of entry `index`; kGuideUnknown and null out of range.
  virtual int getGuideKind(int index) const = 0;
  virtual const char* getGuideKey(int index) const = 0;
  virtual const char* getGuideValue(int index) const = 0;
  // The value of the first entry of a kind, or null.
  virtual const char* findGuide(int kind) const = 0;
  // The extensions of the file-asset entry (0 without one) and each of them.
  virtual int getFileAssetCount() const = 0;
  virtual const char* getFileAssetExtension(int index) const = 0;
  // The file-asset operation; load when the text names none (or an unknown one).
  virtual int getFileAssetOp() const = 0;
};

}  // namespace KUtils

namespace kelo {
// `reserved` must be null.
KELO_API KUtils::KeloUIGuides* newDefaultKeloUIGuides(void* reserved);
KELO_API void deleteDefaultKeloUIGuides(KUtils::KeloUIGuides* guides);
}  // namespace kelo

namespace KUtils {
inline KeloUIGuides* newDefaultKeloUIGuides(void* reserved) { return kelo::newDefaultKeloUIGuides(reserved); }
inline void deleteDefaultKeloUIGuides(KeloUIGuides* guides) { kelo::deleteDefaultKeloUIGuides(guides); }
}  // namespace KUtils
