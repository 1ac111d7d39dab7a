/*
 * Defines the accessors through which the plugin's materials code gets its shared TfTokens, along
 * with the ramp parameter names and the file tag pattern. The four single-token accessors build
 * their token on the first call and return that same object afterwards, so callers can hold the
 * reference. RampParamNames derives its names from a prefix: prefix "a" with suffix "b" gives
 * "a_positions", "a_colors", "a_values" and "a_b", so the suffix affects the interpolation name
 * alone.
 */
#include "hdKelo/materials/shader_tokens.h"

#include "hdKelo/token_set.h"

#include <string>

// The pxr names are used unqualified from here on. Each macro line below pairs an accessor name
// with the token list it serves, so a new token belongs in that list.
PXR_NAMESPACE_USING_DIRECTIVE

HD_KELO_DEFINE_TOKEN_SET(brdfLightTokens, HD_KELO_BRDF_LIGHT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(fileTokens, HD_KELO_FILE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(componentTokens, HD_KELO_COMPONENT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(previewNodeTokens, HD_KELO_PREVIEW_NODE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(mtlxNodeTable, HD_KELO_MTLX_NODE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(shaderParamTokens, HD_KELO_SHADER_PARAM_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(displacementTokens, HD_KELO_DISPLACEMENT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(curveTokens, HD_KELO_CURVE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(radiusTokens, HD_KELO_RADIUS_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(rampTokens, HD_KELO_RAMP_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(gradientTokens, HD_KELO_GRADIENT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(layeredTextureTokens, HD_KELO_LAYERED_TEXTURE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(oslTokens, HD_KELO_OSL_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(softboxTokens, HD_KELO_SOFTBOX_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(previewSurfaceInputTokens, HD_KELO_PREVIEW_SURFACE_INPUT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(excludeListTokens, HD_KELO_EXCLUDE_LIST_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(colorSpaceTokens, HD_KELO_COLOR_SPACE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(multiMaterialTokens, HD_KELO_MULTI_MATERIAL_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(blendModeTokens, HD_KELO_BLEND_MODE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(multiTextureTokens, HD_KELO_MULTI_TEXTURE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(userAttributeTokens, HD_KELO_USER_ATTRIBUTE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(valueTypeTokens, HD_KELO_VALUE_TYPE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloShaderNodeTokens, HD_KELO_SHADER_NODE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloMtlxNodeTokens, HD_KELO_MTLX_REGISTRY_TOKENS)


#define HD_KELO_SINGLE_SHADER_TOKEN(accessor, text) \
    const TfToken& accessor() {                      \
        static const TfToken token(text);            \
        return token;                                \
    }

HD_KELO_SINGLE_SHADER_TOKEN(brdfsCountToken, "brdfs_count")
HD_KELO_SINGLE_SHADER_TOKEN(enabledToken, "enabled")
HD_KELO_SINGLE_SHADER_TOKEN(lopObjectsToken, "lop_objects")
HD_KELO_SINGLE_SHADER_TOKEN(lopCameraToken, "lop_camera")

#undef HD_KELO_SINGLE_SHADER_TOKEN

RampParamNames::RampParamNames(const char* prefix, const char* suffix, int flag)
    : positions(std::string(prefix) + "_positions"),
      colors(std::string(prefix) + "_colors"),
      values(std::string(prefix) + "_values"),
      interpolations(std::string(prefix) + "_" + suffix),
      flag(flag) {}

namespace {

// Compiled once, when the library loads, so no texture export pays for it.
const std::regex shaderTokensFileTagRegex("<([^>]*)>", std::regex::ECMAScript);

}  // namespace

// Capture group 1 holds the text between the angle brackets: in "wood.<UDIM>.exr" the match is
// "<UDIM>" and group 1 is "UDIM". An empty pair "<>" matches too, with an empty group.
const std::regex& textureFileTagPattern() { return shaderTokensFileTagRegex; }
