// The constant tables of the shading-network translation: the node types it
// dispatches on (compared by token identity), the parameters that name a
// primvar, the inputs that take a material, the inputs each type-specific
// handler writes itself, the file-tag pattern and the global toon volume's
// name. Built at load, read-only afterwards.
#pragma once

#include "pxr/base/tf/token.h"

#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#define HD_KELO_SHADER_TYPE_TOKENS(X)                                                           \
    X(BRDFBump) X(BRDFCarPaint2) X(BRDFCarPaint) X(BRDFLayered) X(BRDFKeloMtl) X(BitmapBuffer) \
    X(MtlMayaRamp) X(MtlMulti) X(MtlKLmat) X(TexAColor) X(TexBerconNoise) X(TexBerconWood)     \
    X(TexBezierCurve) X(TexDirt) X(TexDistance) X(TexFalloff) X(TexGradRamp) X(TexLayered)     \
    X(TexLayeredMax) X(TexMulti) X(TexNormalBump) X(TexNormalMapFlip) X(TexOSL) X(TexPatternID) \
    X(TexRamp) X(TexRemap) X(TexTriPlanar) X(UVWGenProjection)

struct HdKeloShaderTypeTokensType {
#define HD_KELO_SHADER_TYPE_MEMBER(name) PXR_NS::TfToken name{#name, PXR_NS::TfToken::Immortal};
    HD_KELO_SHADER_TYPE_TOKENS(HD_KELO_SHADER_TYPE_MEMBER)
#undef HD_KELO_SHADER_TYPE_MEMBER
};
extern const HdKeloShaderTypeTokensType HdKeloShaderTypeTokens;

using HdKeloStringSet = std::unordered_set<std::string>;

// Plug-in type to the parameter whose string value names a primvar it reads.
const std::unordered_map<PXR_NS::TfToken, PXR_NS::TfToken, PXR_NS::TfToken::HashFunctor>&
HdKeloUserAttributeParams();
// Material-wrapper plug-in type to the inputs that take a material.
const std::unordered_map<std::string, HdKeloStringSet>& HdKeloMaterialInputParams();

// The input names a type-specific handler wrote itself, which the generic
// parameter copy then skips.
struct HdKeloHandledParamsType {
    HdKeloStringSet fileParams{"file"};
    HdKeloStringSet noParams;
    HdKeloStringSet bezierCurveParams{"curve_input", "points", "types"};
    HdKeloStringSet radiusParams{"radius"};
    HdKeloStringSet blendParams{"use_blend_input", "blend_input", "curve"};
};
extern const HdKeloHandledParamsType HdKeloHandledParams;

// A tag of a texture file path; its first group is the text between the brackets.
extern const std::regex HdKeloFileTagPattern;
// The tag names of a texture file path, as the ordered set of tokens a
// bitmap texture keeps: every match of the pattern, searched repeatedly.
std::set<PXR_NS::TfToken> findHdKeloFileTags(const std::string& path);

// Plug-in name of the single scene-wide toon volume.
inline const std::string HdKeloGlobalToonVolumeName{"kfuGlobalVolumeKeloToon"};
