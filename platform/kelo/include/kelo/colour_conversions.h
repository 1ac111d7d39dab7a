#pragma once
// The colour-space manager of an OCIO configuration: it hands out converters
// of linear RGB triples from a source colour space into a working one. The
// spaces are known by name through their primaries (Rec.709 or AP1); only a
// change of primaries has a converter. The configuration text is kept as
// given and not interpreted.
//
// Managers and their converters never change once made, so any number of
// threads may ask for and use converters at once.

#include <kutils/strings/charstring.h>
#include <kutils/maths/vector.h>

#include <memory>

#include "kelo/memory.h"

namespace KUtils {

class KELO_API ColorSpaceConverter {
 public:
  explicit ColorSpaceConverter(const Matrix& matrix) : matrix_(matrix) {}
  // Replaces the triple by its value in the target space.
  void convert(float rgb[3]) const;

 private:
  Matrix matrix_;
};

class KELO_API ColorSpaceConversions {
 public:
  explicit ColorSpaceConversions(CharString ocioConfig);
  // The converter from `source` to `working`, or null when the pair has
  // none (an unknown name, or both with the same primaries).
  const ColorSpaceConverter* getConverter(const char* source, const char* working) const;
  const CharString& ocioConfig() const { return config_; }

 private:
  CharString config_;
  ColorSpaceConverter rec709ToAp1_;
  ColorSpaceConverter ap1ToRec709_;
};

// The manager for a configuration text (empty: the default configuration).
KELO_API std::shared_ptr<const ColorSpaceConversions> getColorSpaceManager(const CharString& ocioConfig);

}  // namespace KUtils
