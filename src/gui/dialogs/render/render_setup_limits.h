#pragma once

// What the render setup lets a render ask for; entries read from a file are
// held to the same bounds, so a shared configuration cannot queue a render
// larger than the dialog offers.
namespace render_setup_limits {

inline constexpr int kMinOutputSize = 128;
inline constexpr int kMaxOutputSize = 16384;
inline constexpr int kMaxFrameSamples = 100000;

}  // namespace render_setup_limits
