/*
 * Names the numeric ids by which node tables and build steps choose renderer plug-in types, along
 * with the operation modes of two of them. The ids must match the renderer's own numbers.
 */
#pragma once
// Type ids of the renderer plug-in types that nodes create, and the mode
// numbers of the renderer's operation types.

#include <cstdint>

namespace mtlx_private {

inline constexpr uint64_t kTexAColorOp = 2005072206;
// TexAColorOp modes.
inline constexpr int kColorOpProduct = 2;
// Mode numbers are not shared between the operation types: 3 is the sum here but the difference
// for TexFloatOp. Both sets are plain int, so the compiler does not catch a mix-up.
inline constexpr int kColorOpSum = 3;
inline constexpr int kColorOpDifference = 4;
inline constexpr int kColorOpDivision = 6;
inline constexpr uint64_t kTexSetRange = 2008082701;
inline constexpr uint64_t kBRDFLayered = 2005060703;
inline constexpr uint64_t kBRDFLight = 2005102101;
inline constexpr uint64_t kTexFloatOp = 2005072205;
inline constexpr uint64_t kFloat3ToAColor = 2005081818;
// Does not fit in 32 bits: narrowed to uint32_t, 20051228000 would become 2871358816. Ids
// therefore stay uint64_t wherever they are stored or passed.
inline constexpr uint64_t kTexAColor = 20051228000ULL;
inline constexpr uint64_t kTexAColorChannel = 2013091215;
inline constexpr uint64_t kTexClamp = 20060727000ULL;
inline constexpr uint64_t kTexCondition2 = 2009021201;
inline constexpr uint64_t kTexMix = 2008210701;
inline constexpr uint64_t kTexInvert = 20050418401ULL;
inline constexpr uint64_t kTexInvertFloat = 2014022401;
inline constexpr uint64_t kTexSampler = 2005072201;
inline constexpr uint64_t kTexUVW = 2004121401;
inline constexpr uint64_t kUVWGenPlace2d = 2008041904;
inline constexpr uint64_t kUVWGenObject = 2006012002;
inline constexpr uint64_t kUVWGenExplicit = 2005122900;
inline constexpr uint64_t kTexFloatToColor = 2009041701;
inline constexpr uint64_t kTexVectorToColor = 2008082703;
inline constexpr uint64_t kTexColorToFloat = 2009042401;
inline constexpr uint64_t kTexIntToFloat = 2013122156;
inline constexpr uint64_t kTexToVector = 2023200616;
inline constexpr uint64_t kTexRemap = 200704170;
inline constexpr uint64_t kRawBitmapBuffer = 2010101801;

// TexFloatOp modes.
inline constexpr int kFloatOpProduct = 0;
inline constexpr int kFloatOpRatio = 1;
inline constexpr int kFloatOpSum = 2;
inline constexpr int kFloatOpDifference = 3;

}  // namespace mtlx_private
