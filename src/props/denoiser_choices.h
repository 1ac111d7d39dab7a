#pragma once
// Values of the "denoiserChoice" setting that callers outside the
// denoisers test for.

namespace kldx {

// The DLSS denoisers: the first upscales as it denoises, the second is its
// ray reconstruction.
inline constexpr int kDlssDenoiser = 5;
inline constexpr int kDlssRayReconstruction = 6;

inline constexpr bool isDlssDenoiser(int choice) { return choice == kDlssDenoiser || choice == kDlssRayReconstruction; }

}  // namespace kldx
