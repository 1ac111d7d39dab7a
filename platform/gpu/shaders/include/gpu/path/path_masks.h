#pragma once
// The mask render elements of a pixel, from what each sample's camera ray
// hits first: Object Mask (u88) and Material Mask (u89), four halves a
// pixel, hold the running mean over the samples of the colour of the hit
// object's ID (its "objectID") or of its material's ID number (a material
// ID wrapper's number) and the coverage; an ID of 0, or a miss, is black.
// Each ID has a colour of its own (maskColour), so an object's mask is one
// flat colour inside it, 0 outside it and a blend of the two on its edges.
//
// The multimattes (u154 on, one per multimatte, four bytes a pixel: red,
// green, blue and alpha) count the samples whose first hit a channel of
// "MultiMatte data" (t148, two words per channel, four channels per
// multimatte) selects, and the matte counter (u153, one byte a pixel)
// counts the samples; both start afresh at sample 0 and stop at 255
// samples, so hits over samples stays the coverage. A channel's first word
// is its ID (bit 31: a material ID, else an object ID; 0: no ID check), its
// second the object list: 0x8FFFFFFF none, 0x80000000 plus an instance
// index for one instance, else the index of an include/exclude set the
// instances' records mark (t18, bytes 148-155); bit 30 makes it an include
// list. An include list adds its objects to those the ID selects (with ID
// 0 only its objects), an exclude list takes them away (with ID 0 every
// object but them).
#include <array>
#include <cstdint>

#include <optional>
#include <vector>

#include "gpu/d3d12.h"
#include "gpu/path/path_elements.h"
#include "gpu/shader_math.h"
#include "gpu/view_readers.h"

namespace gpu::shaders {

// Who a camera ray's first hit is: the top-level instance, its object ID
// and the ID number of the material it shades with.
struct HitIds {
  bool hit = false;
  UINT instance = 0;
  int32_t objectId = 0;
  int32_t materialId = 0;
};

// The colour of a mask ID: black for 0, otherwise full colours whose hues
// are spread by the golden ratio.
float3 maskColour(int32_t id);

// The mask outputs and multimattes a frame dispatch has bound, found once
// and their views resolved then.
class PathMaskOutputs {
 public:
  static constexpr UINT kObjectMask = 88, kMaterialMask = 89, kMultiMatteData = 148, kMatteCounter = 153,
                        kFirstMatte = 154, kMatteCount = 16;

  explicit PathMaskOutputs(const Bindings& b);
  bool any() const { return objectMask_ || materialMask_ || !mattes_.empty(); }
  void store(const Bindings& b, UINT64 pixel, UINT sample, const HitIds& first) const;

 private:
  std::optional<ViewWriter> objectMask_;
  std::optional<ViewWriter> materialMask_;
  ElementSums sums_;
  // With multimattes bound (and described by "MultiMatte data"): the
  // counter, each matte and the description.
  std::optional<ViewWriter> matteCounter_;
  std::vector<ViewWriter> mattes_;
  std::optional<ViewReader> matteData_;
};

}  // namespace gpu::shaders
