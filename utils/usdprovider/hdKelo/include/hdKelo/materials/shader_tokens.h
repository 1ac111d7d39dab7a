// The names the shader exporter and its node writers recognise: node
// identifiers and parameter names, one token set per writer family. Each set
// is built on first use from any thread and lists all of its tokens in member
// order.
#pragma once

#include "hdKelo/token_set.h"
#include "pxr/base/tf/token.h"

#include <regex>
#include <vector>

// A list defines nothing by itself: it applies whatever macro is passed as X to pairs of member
// name and token text, and the HD_KELO_DECLARE_TOKEN_SET lines below turn it into a set. The
// member must be a C++ identifier, so keloBRDFLight stands for "kelo:BRDFLight", whose colon no
// identifier can hold. The text is what gets compared, case and underscores included. This list
// mixes direct_illumination and lpe_label with colorMultiplier and doubleSided, so bringing the
// spellings into line would stop names from matching.
#define HD_KELO_BRDF_LIGHT_TOKENS(X)            \
    X(keloBRDFLight, "kelo:BRDFLight")          \
    X(directIllumination, "direct_illumination") \
    X(color, "color")                           \
    X(colorMultiplier, "colorMultiplier")       \
    X(lpeLabel, "lpe_label")                    \
    X(doubleSided, "doubleSided")               \
    X(emitOnBackSide, "emitOnBackSide")

// The same four texts are also in HD_KELO_SHADER_PARAM_TOKENS. TfToken interns its text, so the
// file token of either set equals that of the other and both find the same parameter. A spelling
// changed in one list has to be changed in the other, or the two sets stop agreeing.
#define HD_KELO_FILE_TOKENS(X) \
    X(file, "file")            \
    X(filex, "filex")          \
    X(filey, "filey")          \
    X(filez, "filez")

// Member order is list order: x, y and z take positions 0 to 2 of the set's tokens and r, g, b and
// a take 3 to 6. An entry inserted in the middle moves those after it. The macro parameter X and
// the member x do not clash, because the preprocessor distinguishes case.
#define HD_KELO_COMPONENT_TOKENS(X) \
    X(x, "x")                       \
    X(y, "y")                       \
    X(z, "z")                       \
    X(r, "r")                       \
    X(g, "g")                       \
    X(b, "b")                       \
    X(a, "a")

// UsdPrimvarReader is the bare stem of the typed identifiers that follow it. Token equality
// compares the whole text, so a node "UsdPrimvarReader_float2" equals its own member but not the
// stem; only a prefix test such as startsWith relates the two. An identifier with another ending,
// such as "UsdPrimvarReader_int", equals no member and shares just the stem.
#define HD_KELO_PREVIEW_NODE_TOKENS(X)                           \
    X(UsdPreviewSurface, "UsdPreviewSurface")                    \
    X(UsdPrimvarReader, "UsdPrimvarReader")                      \
    X(UsdPrimvarReader_color3, "UsdPrimvarReader_color3")        \
    X(UsdPrimvarReader_float2, "UsdPrimvarReader_float2")        \
    X(UsdPrimvarReader_float3, "UsdPrimvarReader_float3")        \
    X(UsdPrimvarReader_float4, "UsdPrimvarReader_float4")        \
    X(UsdPrimvarReader_normal, "UsdPrimvarReader_normal")        \
    X(UsdPrimvarReader_point, "UsdPrimvarReader_point")          \
    X(UsdPrimvarReader_vector, "UsdPrimvarReader_vector")        \
    X(UsdUVTexture, "UsdUVTexture")                              \
    X(varname, "varname")

// Whole identifiers such as ND_image_color3 stand beside stems such as ND_image or ND_ceil_vector,
// which lack the type or vector size that ends a full MaterialX name. A stem equals no longer
// identifier, so it is of use only in a prefix test, and there order matters: "ND_overlay" also
// begins with ND_over, "ND_convert_boolean_float" with ND_convert_boolean, and anything starting
// with ND_Kelo also with ND_. Test the longer text first. Keep line comments out of the list: the
// backslash joins lines before comments are removed, so one would swallow every entry after it.
#define HD_KELO_MTLX_NODE_TOKENS(X)                                            \
    X(prefixNDKelo, "ND_Kelo")                                                 \
    X(prefixND, "ND_")                                                         \
    X(ND_acos_vector, "ND_acos_vector")                                        \
    X(ND_asin_vector, "ND_asin_vector")                                        \
    X(ND_burn, "ND_burn")                                                      \
    X(ND_ceil_color, "ND_ceil_color")                                          \
    X(ND_ceil_vector, "ND_ceil_vector")                                        \
    X(ND_constant, "ND_constant")                                              \
    X(ND_convert_boolean, "ND_convert_boolean")                                \
    X(ND_convert_boolean_float, "ND_convert_boolean_float")                    \
    X(ND_convert_color4, "ND_convert_color4")                                  \
    X(ND_convert_color4_color3, "ND_convert_color4_color3")                    \
    X(ND_convert_integer, "ND_convert_integer")                                \
    X(ND_convert_integer_float, "ND_convert_integer_float")                    \
    X(ND_cos_vector, "ND_cos_vector")                                          \
    X(ND_difference, "ND_difference")                                          \
    X(ND_disjointover, "ND_disjointover")                                      \
    X(ND_displacement_float, "ND_displacement_float")                          \
    X(ND_displacement_vector3, "ND_displacement_vector3")                      \
    X(ND_divide_color, "ND_divide_color")                                      \
    X(ND_divide_vector, "ND_divide_vector")                                    \
    X(ND_dodge, "ND_dodge")                                                    \
    X(ND_dot, "ND_dot")                                                        \
    X(ND_exp_vector, "ND_exp_vector")                                          \
    X(ND_floor_color, "ND_floor_color")                                        \
    X(ND_floor_vector, "ND_floor_vector")                                      \
    X(ND_geomcolor, "ND_geomcolor")                                            \
    X(ND_heighttonormal, "ND_heighttonormal")                                  \
    X(ND_hinvlinear, "ND_hinvlinear")                                          \
    X(ND_hsvadjust, "ND_hsvadjust")                                            \
    X(ND_hsvtorgb, "ND_hsvtorgb")                                              \
    X(ND_huniformramp, "ND_huniformramp")                                      \
    X(ND_image, "ND_image")                                                    \
    X(ND_image_color3, "ND_image_color3")                                      \
    X(ND_image_color4, "ND_image_color4")                                      \
    X(ND_image_float, "ND_image_float")                                        \
    X(ND_image_vector3, "ND_image_vector3")                                    \
    X(ND_tiledimage, "ND_tiledimage")                                          \
    X(ND_triplanarprojection, "ND_triplanarprojection")                        \
    X(ND_in, "ND_in")                                                          \
    X(ND_ln_vector, "ND_ln_vector")                                            \
    X(ND_magnitude, "ND_magnitude")                                            \
    X(ND_mask, "ND_mask")                                                      \
    X(ND_matte, "ND_matte")                                                    \
    X(ND_minus, "ND_minus")                                                    \
    X(ND_mix_surfaceshader, "ND_mix_surfaceshader")                            \
    X(ND_multiply_surfaceshaderF, "ND_multiply_surfaceshaderF")                \
    X(ND_normal_vector3, "ND_normal_vector3")                                  \
    X(ND_normalmap, "ND_normalmap")                                            \
    X(ND_out, "ND_out")                                                        \
    X(ND_over, "ND_over")                                                      \
    X(ND_overlay, "ND_overlay")                                                \
    X(ND_plus, "ND_plus")                                                      \
    X(ND_position_vector3, "ND_position_vector3")                              \
    X(ND_power_vector3, "ND_power_vector3")                                    \
    X(ND_range, "ND_range")                                                    \
    X(ND_screen, "ND_screen")                                                  \
    X(ND_sign, "ND_sign")                                                      \
    X(ND_sin_vector, "ND_sin_vector")                                          \
    X(ND_sqrt_vector, "ND_sqrt_vector")                                        \
    X(ND_standard_surface_surfaceshader, "ND_standard_surface_surfaceshader")  \
    X(ND_surface, "ND_surface")                                                \
    X(ND_switch, "ND_switch")                                                  \
    X(ND_tan_vector, "ND_tan_vector")                                          \
    X(ND_texcoord, "ND_texcoord")                                              \
    X(ND_tiledimage_color3, "ND_tiledimage_color3")                            \
    X(ND_tiledimage_color4, "ND_tiledimage_color4")                            \
    X(ND_tiledimage_float, "ND_tiledimage_float")                              \
    X(ND_uniform_edf, "ND_uniform_edf")                                        \
    X(ND_UsdPreviewSurface_surfaceshader, "ND_UsdPreviewSurface_surfaceshader") \
    X(ND_UsdPrimvarReader_vector2, "ND_UsdPrimvarReader_vector2")              \
    X(ND_UsdPrimvarReader_vector3, "ND_UsdPrimvarReader_vector3")              \
    X(ND_UsdPrimvarReader_vector4, "ND_UsdPrimvarReader_vector4")              \
    X(ND_UsdUVTexture, "ND_UsdUVTexture")                                      \
    X(amount, "amount")                                                        \
    X(bg, "bg")                                                                \
    X(bsdf, "bsdf")                                                            \
    X(color, "color")                                                          \
    X(displacement, "displacement")                                            \
    X(edf, "edf")                                                              \
    X(fg, "fg")                                                                \
    X(gamma, "gamma")                                                          \
    X(geomprop, "geomprop")                                                    \
    X(in, "in")                                                                \
    X(in1, "in1")                                                              \
    X(in2, "in2")                                                              \
    X(inhigh, "inhigh")                                                        \
    X(inlow, "inlow")                                                          \
    X(input, "input")                                                          \
    X(mix, "mix")                                                              \
    X(num, "num")                                                              \
    X(opacity, "opacity")                                                      \
    X(outhigh, "outhigh")                                                      \
    X(outlow, "outlow")                                                        \
    X(ramp, "ramp")                                                            \
    X(scale, "scale")                                                          \
    X(value, "value")                                                          \
    X(which, "which")

// The member defaultValue stands for "default", since default is a C++ keyword and cannot name a
// member. defaultUnderscore is a separate token, "default_", and the two do not compare equal, so
// code that accepts both spellings has to test both. The same holds for bump_map and
// bump_tex_color: each is a name of its own, not an alias resolved by the set.
#define HD_KELO_SHADER_PARAM_TOKENS(X)            \
    X(input, "input")                             \
    X(uvwgen, "uvwgen")                           \
    X(normalUvwgen, "normal_uvwgen")              \
    X(uvwChannel, "uvw_channel")                  \
    X(uvSetName, "uv_set_name")                   \
    X(bumpTexColor, "bump_tex_color")             \
    X(bumpMap, "bump_map")                        \
    X(bumpType, "bump_type")                      \
    X(flakeUvwgen, "flake_uvwgen")                \
    X(file, "file")                               \
    X(filex, "filex")                             \
    X(filey, "filey")                             \
    X(filez, "filez")                             \
    X(userAttribute, "user_attribute")            \
    X(aovBind, "aov_bind")                        \
    X(aovBindOutput, "aov_bind_output")           \
    X(aovBindCount, "aov_bind_count")             \
    X(aovExtratexCount, "aov_extratex_count")     \
    X(transferFunction, "transfer_function")      \
    X(clampValue, "clamp_value")                  \
    X(defaultValue, "default")                    \
    X(defaultUnderscore, "default_")

// Several texts here begin with another: "displacement_tex" starts displacement_tex_color,
// displacement_tex_float and displacement_texture, "displace_2d" starts displace_2d_multi_tile,
// and "map_channel" starts map_channel_name. Compare whole tokens with this set; a prefix test for
// displacement_tex would accept all four displacement texture names.
#define HD_KELO_DISPLACEMENT_TOKENS(X)                          \
    X(displacementTexture, "displacement_texture")              \
    X(displacementTex, "displacement_tex")                      \
    X(displacementTexColor, "displacement_tex_color")           \
    X(displacementTexFloat, "displacement_tex_float")           \
    X(keloDisplUse, "kelo_displ_use")                           \
    X(renderAsSubdivision, "render_as_subdivision")             \
    X(type, "type")                                             \
    X(displacementAmount, "displacement_amount")                \
    X(displacementShift, "displacement_shift")                  \
    X(keepContinuity, "keep_continuity")                        \
    X(waterLevel, "water_level")                                \
    X(vectorDisplacement, "vector_displacement")                \
    X(mapChannel, "map_channel")                                \
    X(mapChannelName, "map_channel_name")                       \
    X(imageWidth, "image_width")                                \
    X(cacheNormals, "cache_normals")                            \
    X(objectSpaceDisplacement, "object_space_displacement")     \
    X(useGlobals, "use_globals")                                \
    X(viewDep, "view_dep")                                      \
    X(edgeLength, "edge_length")                                \
    X(maxSubdivs, "max_subdivs")                                \
    X(useBounds, "use_bounds")                                  \
    X(minBound, "min_bound")                                    \
    X(maxBound, "max_bound")                                    \
    X(staticDisplacement, "static_displacement")                \
    X(displace2d, "displace_2d")                                \
    X(displace2dMultiTile, "displace_2d_multi_tile")            \
    X(resolution, "resolution")                                 \
    X(precision, "precision")                                   \
    X(tightBounds, "tight_bounds")                              \
    X(filterTexture, "filter_texture")                          \
    X(filterBlur, "filter_blur")                                \
    X(preserveGeometryBorders, "preserve_geometry_borders")     \
    X(preserveMapBorders, "preserve_map_borders")               \
    X(classicCatmark, "classic_catmark")

// Points and types occur both bare and with the curve_ prefix, as four distinct tokens, while
// values has only the prefixed form here; the bare "values" is in the ramp list. writeBezierCurve
// takes the names of its lists as arguments, so one routine can serve nodes that spell them
// differently.
#define HD_KELO_CURVE_TOKENS(X)             \
    X(useCurveInput, "use_curve_input")     \
    X(points, "points")                     \
    X(types, "types")                       \
    X(curvePoints, "curve_points")          \
    X(curveTypes, "curve_types")            \
    X(curveValues, "curve_values")          \
    X(useEndTangents, "use_end_tangents")   \
    X(outOfRangeType, "out_of_range_type")

// radius and radius_mult are two parameters that a node can author independently, so finding one
// says nothing about the other. The two lop_ names are likewise separate lists.
#define HD_KELO_RADIUS_TOKENS(X)                         \
    X(radius, "radius")                                  \
    X(radiusMult, "radius_mult")                         \
    X(lopRenderNodes, "lop_render_nodes")                \
    X(lopAffectResultNodes, "lop_affect_result_nodes")

// The use_ names are switches apart from the data they govern: blend_input can be authored while
// use_blend_input is off, so the presence of one does not answer for the other. These list names
// carry no prefix; a node holding several ramps needs the prefixed names that RampParamNames
// builds.
#define HD_KELO_RAMP_TOKENS(X)              \
    X(values, "values")                     \
    X(positions, "positions")               \
    X(interpolations, "interpolations")     \
    X(blendInput, "blend_input")            \
    X(useBlendInput, "use_blend_input")     \
    X(useBlendCurve, "use_blend_curve")

// "interpolation" is singular here and "interpolations" plural in the ramp list. They are
// different tokens, and looking up a gradient's parameter with the ramp's token finds nothing.
// "positions" is the same token in both sets.
#define HD_KELO_GRADIENT_TOKENS(X)  \
    X(colors, "colors")             \
    X(positions, "positions")       \
    X(interpolation, "interpolation")

// textures_count and blend_modes are repeated in HD_KELO_BLEND_MODE_TOKENS, and opacities is what
// this list adds. Do not confuse textures_count with the textures_list_count of the multi-texture
// list.
#define HD_KELO_LAYERED_TEXTURE_TOKENS(X)  \
    X(texturesCount, "textures_count")     \
    X(blendModes, "blend_modes")           \
    X(opacities, "opacities")

// osl_code, osl_source and osl_file are three separate names, and the set gives no precedence
// among them; a reader has to choose its own order. shader_input_params and input_parameters_count
// are spelled differently on purpose of matching: shortening or lengthening either one breaks its
// lookup.
#define HD_KELO_OSL_TOKENS(X)                              \
    X(oslCode, "osl_code")                                 \
    X(oslSource, "osl_source")                             \
    X(oslFile, "osl_file")                                 \
    X(shaderInputParams, "shader_input_params")            \
    X(outputNames, "output_names")                         \
    X(outputDataTypes, "output_data_types")                \
    X(inputParametersCount, "input_parameters_count")

// The node identifier appears with and without the "kelo:" prefix. The two texts make unequal
// tokens, so recognising a softbox under both spellings takes two comparisons.
#define HD_KELO_SOFTBOX_TOKENS(X)           \
    X(keloTexSoftbox, "kelo:TexSoftbox")    \
    X(TexSoftbox, "TexSoftbox")             \
    X(gradVertPos, "grad_vert_pos")         \
    X(gradHorizPos, "grad_horiz_pos")       \
    X(gradRadPos, "grad_rad_pos")           \
    X(framePos, "frame_pos")

// These are the input names of the USD preview surface, whose texts are camel case, unlike the
// underscored renderer names in most of the lists above. "clearcoatRoughness" written as
// "clearcoat_roughness" would match no authored input. displacement, normal and opacity must also
// stay whole-token matches, as opacityThreshold begins with opacity.
#define HD_KELO_PREVIEW_SURFACE_INPUT_TOKENS(X)     \
    X(clearcoat, "clearcoat")                       \
    X(clearcoatRoughness, "clearcoatRoughness")     \
    X(diffuseColor, "diffuseColor")                 \
    X(displacement, "displacement")                 \
    X(emissiveColor, "emissiveColor")               \
    X(ior, "ior")                                   \
    X(metallic, "metallic")                         \
    X(normal, "normal")                             \
    X(occlusion, "occlusion")                       \
    X(opacity, "opacity")                           \
    X(opacityThreshold, "opacityThreshold")         \
    X(roughness, "roughness")                       \
    X(specularColor, "specularColor")               \
    X(useSpecularWorkflow, "useSpecularWorkflow")

// The capitals in "excludeListLOP" are part of the token; TfToken comparison is case sensitive, so
// "excludeListLop" would be another name.
#define HD_KELO_EXCLUDE_LIST_TOKENS(X)  \
    X(excludeListLOP, "excludeListLOP") \
    X(excludeType, "excludeType")

// clamp_value_max is a different parameter name from the clamp_value in
// HD_KELO_SHADER_PARAM_TOKENS, although one text begins with the other.
#define HD_KELO_COLOR_SPACE_TOKENS(X)   \
    X(colorSpace, "color_space")        \
    X(clampValueMax, "clamp_value_max")

// ids_list is also in the multi-texture list and gives an equal token there, so it cannot tell a
// multi-material from a multi-texture. The count name does: mtls_list_count here,
// textures_list_count there.
#define HD_KELO_MULTI_MATERIAL_TOKENS(X)   \
    X(mtlsListCount, "mtls_list_count")    \
    X(idsList, "ids_list")

// Both entries are also in HD_KELO_LAYERED_TEXTURE_TOKENS and yield equal tokens, so a renamed
// parameter must be edited in both places.
#define HD_KELO_BLEND_MODE_TOKENS(X)       \
    X(texturesCount, "textures_count")     \
    X(blendModes, "blend_modes")

// The count is a parameter of its own, apart from ids_list, so its value and the length of the id
// list can differ on a node; a reader must not take one for the other.
#define HD_KELO_MULTI_TEXTURE_TOKENS(X)            \
    X(texturesListCount, "textures_list_count")    \
    X(idsList, "ids_list")

// user_attribute is repeated from HD_KELO_SHADER_PARAM_TOKENS and gives an equal token; patterns
// occurs only in this list.
#define HD_KELO_USER_ATTRIBUTE_TOKENS(X)   \
    X(userAttribute, "user_attribute")     \
    X(patterns, "patterns")

// type and value_type are separate parameters: a remap can have a type and, beside it, a
// value_type, whose 0 selects the three-curve form described at exportTexRemap. The type token
// equals the one in the displacement set.
#define HD_KELO_VALUE_TYPE_TOKENS(X)  \
    X(type, "type")                   \
    X(valueType, "value_type")

// Each line pairs a set's name with the list that fills it, and a list without such a line
// declares nothing. Every set has its own scope for members, which lets color, file, positions and
// type recur from set to set without a clash. A new token goes into its list alone; these lines
// change only when a whole list is added, and that list must be defined above its line.
HD_KELO_DECLARE_TOKEN_SET(brdfLightTokens, HD_KELO_BRDF_LIGHT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(fileTokens, HD_KELO_FILE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(componentTokens, HD_KELO_COMPONENT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(previewNodeTokens, HD_KELO_PREVIEW_NODE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(mtlxNodeTable, HD_KELO_MTLX_NODE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(shaderParamTokens, HD_KELO_SHADER_PARAM_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(displacementTokens, HD_KELO_DISPLACEMENT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(curveTokens, HD_KELO_CURVE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(radiusTokens, HD_KELO_RADIUS_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(rampTokens, HD_KELO_RAMP_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(gradientTokens, HD_KELO_GRADIENT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(layeredTextureTokens, HD_KELO_LAYERED_TEXTURE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(oslTokens, HD_KELO_OSL_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(softboxTokens, HD_KELO_SOFTBOX_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(previewSurfaceInputTokens, HD_KELO_PREVIEW_SURFACE_INPUT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(excludeListTokens, HD_KELO_EXCLUDE_LIST_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(colorSpaceTokens, HD_KELO_COLOR_SPACE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(multiMaterialTokens, HD_KELO_MULTI_MATERIAL_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(blendModeTokens, HD_KELO_BLEND_MODE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(multiTextureTokens, HD_KELO_MULTI_TEXTURE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(userAttributeTokens, HD_KELO_USER_ATTRIBUTE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(valueTypeTokens, HD_KELO_VALUE_TYPE_TOKENS)

// Single names, each its own process-wide token.
// The shader-node registry's vocabulary: node family, discovery and source
// types, and the MaterialX node definitions it names.
#define HD_KELO_SHADER_NODE_TOKENS(X) \
    X(shader, "shader")               \
    X(kelo, "kelo")                   \
    X(mdl, "mdl")                     \
    X(color, "color")                 \
    X(color4, "color4")               \
    X(string, "string")               \
    X(intType, "int")                 \
    X(floatType, "float")             \
    X(output, "output")               \
    X(terminal, "terminal")

#define HD_KELO_MTLX_REGISTRY_TOKENS(X)                                        \
    X(mtlx, "mtlx")                                                            \
    X(ND_constant, "ND_constant")                                              \
    X(ND_displacement_float, "ND_displacement_float")                          \
    X(ND_displacement_vector3, "ND_displacement_vector3")                      \
    X(ND_standard_surface_surfaceshader, "ND_standard_surface_surfaceshader")  \
    X(ND_huniformramp, "ND_huniformramp")                                      \
    X(ND_image_color3, "ND_image_color3")                                      \
    X(ND_image_float, "ND_image_float")                                        \
    X(ND_normalmap, "ND_normalmap")                                            \
    X(ND_UsdUVTexture, "ND_UsdUVTexture")

HD_KELO_DECLARE_TOKEN_SET(HdKeloShaderNodeTokens, HD_KELO_SHADER_NODE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloMtlxNodeTokens, HD_KELO_MTLX_REGISTRY_TOKENS)

const PXR_NS::TfToken& brdfsCountToken();
// These accessors return a const reference, so binding the result to a const reference copies no
// token, while a plain TfToken variable makes a copy of its own.
const PXR_NS::TfToken& enabledToken();
const PXR_NS::TfToken& lopObjectsToken();
const PXR_NS::TfToken& lopCameraToken();

// The parameter names of one ramp of a node: "<prefix>_positions",
// "<prefix>_colors", "<prefix>_values" and "<prefix>_<suffix>", with the
// caller's flag kept beside them.
struct RampParamNames {
    // The underscore is supplied between the parts, so pass both without one: prefix "ramp" and
    // suffix "types" give ramp_positions, ramp_colors, ramp_values and ramp_types. Declaring this
    // constructor removes the default one, so an array or member of this type has to be
    // initialised with all three arguments.
    RampParamNames(const char* prefix, const char* suffix, int flag);

    // This is a parameter's name and not its data; the list itself is found by looking the token
    // up on a node, for instance with nodeParameter, which gives null when it is not authored.
    PXR_NS::TfToken positions;
    // The colors and values names are both built for a ramp of either kind. A non-empty token
    // therefore does not show that the node has that list; only a lookup on the node does.
    PXR_NS::TfToken colors;
    PXR_NS::TfToken values;
    // This is the one name whose ending the caller chooses. It reads "<prefix>_interpolations"
    // only if the suffix was "interpolations"; with "types" the member keeps its name but holds
    // "<prefix>_types".
    PXR_NS::TfToken interpolations;
    // The flag takes no part in the names: two objects with the same prefix and suffix but
    // different flags hold equal tokens, so code that tells ramps apart by flag must compare this
    // field.
    int flag;
};

// Matches each name written between angle brackets in a texture file name.
const std::regex& textureFileTagPattern();
