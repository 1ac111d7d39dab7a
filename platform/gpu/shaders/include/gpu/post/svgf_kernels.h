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
// normal and depth, t7 last surface id, t8 surface id, t9 and t10 the
// running sums of an accumulated image's samples and of their squares (four
// floats a pixel each, as the path tracer keeps them), t11 its albedo; root
// constants enabled, isCheckerboard, aaSampleIdx, accumulated. With
// `accumulated` set the colour already is the mean of n samples (the sums'
// count, else aaSampleIdx): it passes through as its own history of length
// min(n, 32), with the variance of that mean's illumination (colour over
// albedo, at least 0.01 per channel) in alpha, the per-sample luminance
// variance over n; the sample's variance comes from the sums (the
// channels' unbiased standard deviations over their albedos, weighed as
// luminance) from 4 samples on, before that or without sums from the 3 x 3
// neighbours as below, over the albedo's luminance squared (white without
// an albedo). Otherwise the pixel reprojects to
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
// image, t7 an accumulated image's own history; root constants enabled,
// waveletIteration, numIterations, strength, isCheckerboard, frameIdx,
// held. With `held` set each result keeps the share e² / (e² + b²) of its
// difference from the accumulated mean m (t7), e² = 0.15 v for v t7's
// alpha, and b² the mean over the 5 x 5 pixels about it (those inside the
// image) of d² less 0.15 times the lesser of v and their mean v (at least
// 0), d the luminance of the difference over the albedo (at least 0.01 per
// channel); m itself where v is 0; then each such result is scaled so that
// the luminance summed over the 9 x 9 pixels about it is the accumulation's
// (the scale within [1/2, 2]). A pixel of fewer than 4 samples (t3) keeps
// its filtered value. Drawn pixel by pixel without the whole image at hand,
// b² is the pixel's own and no scale is applied. One à-trous step of the 5 x 5
// B3-spline kernel (1/16, 1/4, 3/8, 1/4, 1/16) with taps 2^waveletIteration
// pixels apart, on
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
