#pragma once
// The two pixel programs of the interactive spatiotemporal variance-guided
// filter, drawn over a full-screen mesh whose vertex program passes the
// texture coordinate as varyings 0 and 1.
//
// Images. Buffers of the frame, one element per pixel in rows: velocity as
// two 32-bit floats (this frame's position less the last frame's, in
// pixels), colour as four half floats, normal and depth as four half floats
// (unit normal xyz, linear view depth w), surface id as one 32-bit integer.
// Histories are textures: colour RGBA16F (colour and its luminance
// variance in alpha), moments RG16F (first and second moment of
// luminance), history length R16F (frames, at most 32). Albedo images are
// buffers of four half floats or textures, whichever is bound.
//
// "Temporal Accumulation": t0 colour history, t1 moments history, t2
// history length, t3 velocity, t4 colour, t5 last normal and depth, t6
// normal and depth, t7 last surface id, t8 surface id; root constants
// enabled, isCheckerboard, aaSampleIdx. The pixel reprojects to
// p - velocity (nearest pixel); the history is kept when that pixel lies
// inside the image, had history, shows the same surface id, a depth within
// 10% and a normal within about 25 degrees (dot > 0.9). Then, with history
// length n (the kept length + 1, at most 32), colour blends as
// lerp(history, colour, max(1/n, 0.05)) and moments as
// lerp(history, (l, l²), max(1/n, 0.2)) for the luminance l; otherwise, or
// when `enabled` is 0, the history restarts at the colour (n = 1). Variance
// is the moments' m2 - m1² from 4 frames of history on, before that the
// luminance variance of the 3 x 3 neighbours of the same surface. With
// isCheckerboard set, only pixels whose x + y + aaSampleIdx is even took a
// sample this frame: the others keep their reprojected history as it was,
// or take the mean of their horizontal neighbours' samples without one.
//
// "Spatial Filter": t0 colour and variance, t1 normal and depth, t2 surface
// id, t3 history length, t4 albedo, t5 reflection albedo, t6 additional
// image; root constants enabled, waveletIteration, numIterations, strength,
// isCheckerboard, frameIdx. One à-trous step of the 5 x 5 B3-spline kernel
// (1/16, 1/4, 3/8, 1/4, 1/16) with taps 2^waveletIteration pixels apart, on
// illumination (colour divided by albedo, at least 0.01 per channel; the
// result is multiplied back by the pixel's albedo). A tap weighs
// kernel × same id (0 or 1) × max(0, n·n')^128 × exp(-|z - z'| / (0.05 z))
// × exp(-|l - l'| / (8 strength √v + 1e-4)), v the pixel's variance
// blurred over 3 x 3; pixels with fewer than 4 frames of history widen the
// luminance tolerance by 4 / n. Variance filters with the squared weights.
// With `enabled` 0 the colour passes through. The reflection albedo, the
// additional image, isCheckerboard and frameIdx do not enter.

#include <string>

namespace gpu::shaders {

const std::string& svgfTemporalAccumulationToken();
const std::string& svgfSpatialFilterToken();

}  // namespace gpu::shaders
