#pragma once
// The post-processing chain's raster programs as kernels of the software
// GPU. Every pass draws a full-screen mesh through the shared vertex kernel,
// which passes clip-space positions and texture coordinates through.
//
// "Post Process" (t0..t7, six root constants at b0): the frame's colour at
// output size, mixing the raw render (RGB, t4) with the denoised image by
// `rawBlend` (0: all denoised, 1 or more: all raw). The denoised image is
// the OptiX output (t6) when `aiResult` is set, else the interactive
// denoiser's result (t0); a denoised input that is not bound counts as the
// raw image, so a frame without a denoiser result is never darkened.
// Render-size buffers are read at the output pixel scaled to render size.
//
// "Final Pass" (27 shader resources, the 320-byte constants at b0 space 1).
// Each channel on its own: exposure (exposureAndWB × 2^exposureBias, and
// 2^value of the auto-exposure buffer's entry 0 when auto exposure is on),
// white balance and its tint on green, highlight burn, the filmic curve
// (1: Hable with shoulder + 0.05 scaled by hableYScale so that twice the
// white point maps to 1; 2: the AMPAS curve), the filmic gamma (1 / gamma
// as exponent), then for 8-bit output the sRGB encoding, for HDR output
// linear scRGB scaled by white level / 80. Then across channels: hue,
// saturation and lightness; for 8-bit output the look-up table (t0 space
// 1: RGB float entries, sampled like kldx::ColorLUT::apply with
// lutDomainMin and lutCubeSideInv as the scale, blended by lutAmount) and
// the contrast curve (Schlick's gain with `contrastBias`, whose slope at
// black and white is `contrastSlope`); colour balance; a clamp to [0, 1]
// (HDR: to the luminance clamp / 80). Chromatic aberration reads each
// channel's steps at its own point, red spread out and blue in from the
// centre; overscan trims that many pixels off each side of the source and
// stretches the rest over the output. `colorCorrected` shows the source as
// it is; a debug texture id shows that input instead of the image
// (`debugTextureIdB` right of the comparison line, a fraction of the
// width). Alpha is the source's coverage.
// Review-session pins come last, over whatever the pass shows: with bit 0
// of `dalmoPinFlags` set, each of the `dalmoPinCount` pins of structured
// buffer 1 (space 1, FinalPassPin records, farthest first) whose icon lies
// below `dalmoSpriteCount` draws that icon of the atlas t24 (icons of
// `dalmoPinSize` × `dalmoPinExtra` texels side by side, icon k from x = k ×
// the width), at that size however many texels the atlas stores, with its
// bottom centre at the pin's pixel: the tip of a pin marks the point. Icons blend over by their alpha, nearer pins
// over farther ones; the atlas holds 8-bit sRGB texels, written as they are
// to 8-bit output and as linear scRGB at the white level to HDR output.
//
// "Result Present" (t0 the image, t1 the overlay, t2 the noise levels, t3
// the raster gizmos, t4 the checkered image, 14 root constants at b0: the
// eleven present options, then the video encoder's order and the target's
// width and height): the image sampled bilinearly at the target pixel;
// with `highlightTransparentPixels` laid over a checkerboard of 8-pixel
// squares (t4 when `checkeredAlpha` is set) by its alpha; with
// `displayActivePixels` lightened where the noise level (render size, the
// source width / `upscaleFactor` a row) is above `noiseThreshold`, or
// everywhere without a threshold, and darkened elsewhere; the overlay by
// its alpha when `blendOverlay` is set, the gizmos over it, and a border of
// `rasterBorderWidth` pixels in `gridColor`.

#include <cstddef>
#include <cstdint>
#include <string>

namespace gpu::shaders {

// The 320-byte constant block of "Final Pass" (b0 space 1); the pins'
// fields are carried as they are.
struct FinalPassConstants {
  int32_t overscan[2];
  int32_t colorCorrected;
  float hilightBurn;
  uint32_t shouldApplyLUT;
  float lutAmount;
  uint32_t lutIs3D;
  uint32_t lutSideSize;
  float lutDomainMin[3];
  uint32_t pad0;
  float lutCubeSideInv[3];
  uint32_t pad1;
  float exposureAndWB[4];
  float exposureBias;
  int32_t debugTextureId;
  uint32_t aiDenoiserActive;
  uint32_t renderWidth;
  uint32_t renderHeight;
  int32_t autoExposureOn;
  int32_t filmicType;
  float filmicGamma;
  float hableShoStr;
  float hableLinStr;
  float hableLinAngle;
  float hableToeStr;
  float hableYScale;
  uint32_t pad2[3];
  float hslCorrection[4];
  float contrastSlope;
  float contrastBias;
  float chromaticAber;
  uint32_t colorBalanceOn;
  float balanceShadows[4];
  float balanceMidtones[4];
  float balanceHighlights[4];
  float balanceAll[4];
  float whiteBalance[4];
  uint32_t whiteBalanceOn;
  float whiteBalanceTint;
  uint32_t hdrOn;
  float hdrWhiteLevel;
  float hdrLuminanceClamp;
  int32_t debugTextureIdB;
  float debugTexCmpLine;
  int32_t rgbColorSpace;
  uint32_t dalmoPinCount;
  uint32_t dalmoPinFlags;
  float dalmoPinSize;
  uint32_t dalmoSpriteCount;
  uint32_t dalmoPinExtra;
  uint32_t pad3[3];
};
static_assert(sizeof(FinalPassConstants) == 320);
static_assert(offsetof(FinalPassConstants, exposureAndWB) == 64);
static_assert(offsetof(FinalPassConstants, hableYScale) == 128);
static_assert(offsetof(FinalPassConstants, hslCorrection) == 144);
static_assert(offsetof(FinalPassConstants, whiteBalance) == 240);
static_assert(offsetof(FinalPassConstants, dalmoPinExtra) == 304);

// A pin of the final pass: its output pixel, its distance and its icon in
// the atlas (-1: none).
struct FinalPassPin {
  float x;
  float y;
  float depth;
  int32_t icon;
};
static_assert(sizeof(FinalPassPin) == 16);

// The 14 root constants of "Auto Exposure" (b0 space 10), in order.
struct AutoExposureConstants {
  uint32_t passIndex;
  uint32_t lastPass;
  uint32_t inputWidth;
  uint32_t inputHeight;
  uint32_t firstRowLength;  // render width / 8, rounded down
  uint32_t writeIndex;      // of the frame-time ring
  uint32_t frameCount;      // recent frames to average
  float key;                // 0.3
  float minStops;           // -8
  float maxStops;           // 8
  float clamp;              // the largest exposure factor
  uint32_t renderWidth;
  uint32_t renderHeight;
  uint32_t reset;  // the accumulation has no sample yet
};
static_assert(sizeof(AutoExposureConstants) == 56);

// Register names and bytecode tokens; the first call registers the kernels.
const std::string& postVertexToken();
const std::string& postProcessPixelToken();
const std::string& finalPassPixelToken();
const std::string& resultPresentPixelToken();
// "Auto Exposure" (groups of 8 x 4): t0 the composed frame, u1 the
// reduction buffer, u2 the 256-float result. Pass 0 writes, per group, the
// mean of log2(luminance + 1e-4) over the group's pixels (Rec. 709 weights).
// Later passes average 8 x 4 values of the level before. Every value of a
// level stays where its block's first value lay (level k's value (x, y) at
// row-major index y·4^(k-1) of ceil(render width / 8)-long rows, column
// x·8^(k-1)), so each group reads only what no other group writes. The last
// pass turns the mean log luminance L into this frame's target,
// clamp(log2(key) - L, min, max, log2(clamp)), keeps it at entry 2 + the
// ring's write index, and writes the mean of the last `frameCount` targets
// into entry 0 (the exposure in stops); `reset` fills the window with the
// target.
const std::string& autoExposureToken();
// "Bloom Downscale" (t0 `tex`, root constants `iteration`, `threshold`):
// the bilinear sample at the target pixel's centre, a 2 x 2 mean of the
// larger level; on iteration 0 only what lies above the threshold is kept,
// the colour scaled by max(L - threshold, 0) / L for its luminance L.
// "Bloom Upscale" (t0 `largeTex`, t1 `smallTex`, root constant `intensity`):
// largeTex + intensity × the bilinear sample of smallTex.
// "Firefly Filter" and "Firefly Filter Large" (groups of 8 x 8): u0 the
// colour (four half floats a pixel, filtered in place), t1 and t2 the
// scene's four-float and one-float auxiliary buffers, five root constants
// at b0 (width, height, ceiling, unweighted, 0). A pixel's luminance is
// limited to twice the brightest of its 3 x 3 (large: 5 x 5) neighbours and
// to the ceiling, its colour scaled down with it. Weighted, only neighbours
// whose one-float value lies within 10% of the pixel's and whose four-float
// direction (xyz) faces the same way (dot ≥ 0.9) count, all of them when
// none does. A pixel the filter lowers is brighter than twice its
// neighbours, so none of them changes because of it, whether they see its
// old value or its new one: groups may run in any order. Pixels are read
// and written as 32-bit words, atomically. When u1 is bound (a float a
// pixel), each pixel's factor goes there: 1, or the scale it took, so the
// render elements can follow the beauty.
const std::string& fireflyFilterToken();
// "Firefly Guides" (groups of 8 x 8): t0 a frame's Normal & Depth (four
// halves a pixel), u1 four floats and u2 one float a pixel, root constants
// width and height: the weighting guides of the firefly filter, the normal
// (xyz, w 0) and the depth of each pixel.
const std::string& fireflyGuidesToken();
// Motion vectors are two floats a pixel (Velocity and Checker Velocity at
// render size): the pixel's motion since the previous frame, in render
// pixels; the previous position is the current one less the motion.
//
// "TAA" (t0 the source, t1 the previous result, t2 Velocity, t3 Checker
// Velocity, root constant `firstSample`): the previous result is read at
// the reprojected position (bilinear), clamped to the source's 3 x 3
// neighbourhood range, and blended with 0.9 history and 0.1 source; on the
// first sample, or where the previous position leaves the image, the
// source alone.
const std::string& taaToken();
// Motion blur with 24-pixel tiles. "MB Tile Max" (t0 Velocity, t1 Checker
// Velocity; constants tileSize, width, height, checkerOn, renderWidth,
// renderHeight) keeps each tile's longest motion (Checker Velocity's where
// it is longer and `checkerOn`); "MB Neighbor Max" (t0 the tile maxima)
// the longest of each tile's 3 x 3 tiles; "MB Main" (t0 Velocity, t1
// Checker Velocity, t2 the neighbourhood maxima, t3 the colour, t4 Normal &
// Depth; constants exposureTime, frameRate, tileSize, usingAI, checkerOn,
// renderWidth, renderHeight) averages 15 samples of the colour along the
// neighbourhood's motion scaled by exposureTime × frameRate (the shutter's
// share of the frame, 1 when either is 0), each sample weighted by whether
// its own motion reaches the pixel (|own motion| ≥ distance) or it lies
// behind the pixel (depth) - the reconstruction of McGuire et al. (2012),
// without its soft depth comparison.
// "DLSS Pre" (t0 Single pass, t1 Normal & Depth, t2 Velocity, t3 Albedo, t4
// Material Params, t5 KL Depth, render-size buffers; root constants width,
// height): at each render pixel, target 0 the colour, 1 the motion, 2 the
// depth, 3 the diffuse albedo, 4 the specular albedo, 5 the normal and
// roughness, 6 (when bound) the renderer's depth. Material Params hold
// roughness, metalness and the reflectance at normal incidence as floats
// (a rough dielectric of 0.04 when not bound); the specular albedo is the
// reflectance blended towards the albedo by the metalness.
const std::string& dlssPrePixelToken();
// "DLSS Post" (groups of 8 x 8; t0 the feature's output texture, u0 a
// buffer of four halves a pixel, root constants width, height): the copy.
const std::string& dlssPostToken();
const std::string& motionBlurTileMaxToken();
const std::string& motionBlurNeighborMaxToken();
const std::string& motionBlurMainToken();
const std::string& fireflyFilterLargeToken();
const std::string& bloomDownscaleToken();
const std::string& bloomUpscaleToken();

// The sRGB transfer of a linear value in [0, 1] (values outside are clamped).
float srgbEncode(float linear);
// The Hable curve with the shoulder as given (the caller adds 0.05).
float hableCurve(float x, float shoulder, float linear, float angle, float toe);

}  // namespace gpu::shaders
