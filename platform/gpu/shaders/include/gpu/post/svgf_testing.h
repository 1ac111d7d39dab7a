#pragma once
// Test access to the spatial filter's vector paths: a processor with the
// sixteen-lane path runs the eight-lane one only for a row's leftovers, so
// tests cap the lanes to check it over whole frames.

namespace gpu::shaders {

// While one lives, spatial filters prepared on this thread run at most
// eight lanes at once; the cap in force before is restored when it goes.
class SvgfEightLanesAtMost {
 public:
  SvgfEightLanesAtMost();
  ~SvgfEightLanesAtMost();
  SvgfEightLanesAtMost(const SvgfEightLanesAtMost&) = delete;
  SvgfEightLanesAtMost& operator=(const SvgfEightLanesAtMost&) = delete;

 private:
  bool capped_;
};

}  // namespace gpu::shaders
