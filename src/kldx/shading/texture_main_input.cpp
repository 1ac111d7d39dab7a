/*
 * Maps a texture type name to the input that can stand in for it, by turning four constant tables
 * of different shapes into uniform rows of one process-wide hash map. The fill passes each table
 * entry through addTextureMainInput, and findTextureMainInput reads the same map and hands back a
 * copy of the row. A lookup does not trigger the fill, so the fill has to come first: until then a
 * type that nobody added by hand yields the empty row. Nothing here takes a lock, so filling and
 * adding must be over before other threads look types up.
 */
#include "kldx/shading/texture_main_input.h"

#include <utility>

#include "kutils/containers/string_hash_map.h"

namespace kldx {

namespace {

// Texture types whose main input is one plain parameter, by that input.
constexpr std::pair<const char*, const char*> kPlainMainInputs[] = {
    {"FloatToTex", "input"},
    {"MayaGamma", "input"},
    {"TexAnimationCurve", "input"},
    {"TexColorAverage", "input"},
    {"TexColorCurve", "input"},
    {"TexColorExponential", "input"},
    {"TexColorToFloat", "input"},
    {"TexFloat", "input"},
    {"TexFloatToColor", "input"},
    {"TexInterpLinear", "input"},
    {"TexLuminance", "input"},
    {"TexMaxGamma", "input"},
    {"TexMayaConversion", "input"},
    {"TexRgbaSplit", "input"},
    {"TexScalarCurve", "input"},
    {"TexScalarExponential", "input"},
    {"TexTemperatureToColor", "input"},
    {"TexVectorToColor", "input"},
    {"TexXSIScalarInvert", "input"},
    {"TransformToTex", "input"},
    {"UVWGenRandomizer", "input"},
    {"TexAColor", "texture"},
    {"TexClamp", "texture"},
    {"TexCombineColor", "texture"},
    {"TexCombineColorLightMtl", "texture"},
    {"TexCombineFloat", "texture"},
    {"TexInvert", "texture"},
    {"TexInvertFloat", "texture"},
    {"TexMaskMax", "texture"},
    {"TexModoExtractColor", "texture"},
    {"TexModoInvert", "texture"},
    {"TexModoInvertChannels", "texture"},
    {"TexModoInvertFloat", "texture"},
    {"TexModoLowHigh", "texture"},
    {"TexModoSwizzle", "texture"},
    {"TexModoUVResetAndFalloff", "texture"},
    {"TexRGBTintMax", "texture"},
    {"TexXSIColorBalance", "xsi_color"},
    {"TexXSIColorCorrection", "xsi_color"},
    {"TexXSIColorMix", "xsi_color"},
    {"TexXSIHLSAdjust", "xsi_color"},
    {"TexXSIIntensity", "xsi_color"},
    {"TexXSINormalMap", "xsi_color"},
    {"TexXSIRGBAKeyer", "xsi_color"},
    {"MayaMultiplyDivide", "color1"},
    {"TexFalloff", "color1"},
    {"TexFalloffASGVIS", "color1"},
    {"TexGradient", "color1"},
    {"TexMix", "color1"},
    {"TexXSIGradient", "color1"},
    {"TexBillboardParticle", "clr_txt"},
    {"TexParticleShape", "clr_txt"},
    {"texXSIColor2Alpha", "clr_txt"},
    {"texXSIColor2Vector", "clr_txt"},
    {"TexXSIScalar2Color", "clr_txt"},
    {"TexAColorOp", "color_a"},
    {"TexBlend", "color_a"},
    {"TexColorCondition", "color_a"},
    {"TexComposite", "color_a"},
    {"TexRGBMultiplyMax", "color_a"},
    {"TexColorSwitch", "default_color"},
    {"TexMeshVertexColorChannel", "default_color"},
    {"TexMeshVertexColorWithDefault", "default_color"},
    {"TexUserColor", "default_color"},
    {"TexVertexColorDirect", "default_color"},
    {"MayaProjectionTex", "base_texture"},
    {"TexModoProcess", "base_texture"},
    {"TexModoProcessFloat", "base_texture"},
    {"TexICC", "basemap"},
    {"TexLut", "basemap"},
    {"TexOCIO", "basemap"},
    {"TexFloatComposite", "float_a"},
    {"TexFloatCondition", "float_a"},
    {"TexFloatOp", "float_a"},
    {"TexFloatConstant", "in_float"},
    {"TexFloatCorrect", "in_float"},
    {"TexFloatMask", "in_float"},
    {"TexColorMathBasic", "input1"},
    {"TexScalarMathBasic", "input1"},
    {"TexVectorProduct", "input1"},
    {"TexMayaContrast", "value"},
    {"TexRemapFloat", "value"},
    {"TexSetRange", "value"},
    {"TexModoStencil", "base_tex"},
    {"TexSoftbox", "base_tex"},
    {"TexColorConstant", "color"},
    {"TexTemperature", "color"},
    {"TexUserInteger", "default_value"},
    {"TexUserScalar", "default_value"},
    {"TexWood", "filler_color_tex"},
    {"TexXSIWood", "filler_color_tex"},
    {"TexModoBlendLayersColor", "foreground"},
    {"TexModoBlendLayersScalar", "foreground"},
    {"TexColorCorrect", "in_color"},
    {"TexColorMask", "in_color"},
    {"TexBezierCurveColor", "input_color"},
    {"TexModoChanModColorCorrect", "input_color"},
    {"TexBerconTile", "noise_color1"},
    {"TexBerconWood", "noise_color1"},
    {"TexNormalMapFlip", "texmap"},
    {"TexOutput", "texmap"},
    {"ColorCorrect", "texture_map"},
    {"ColorCorrection", "texture_map"},
    {"TexColor8Mix", "base_color"},
    {"TexBlendBumpNormal", "bumpMap1"},
    {"TexNormalBump", "bump_tex_color"},
    {"TexCellular", "center_color"},
    {"TexCondition2", "color_if_true"},
    {"TexColorAndAlpha", "color_input"},
    {"ColorTextureToMono", "color_texture"},
    {"TexParticleSampler", "def_color_tex"},
    {"TexRaySwitch", "default_texture"},
    {"TexEdges", "edges_tex"},
    {"TexDistance", "far_tex"},
    {"TexGrid", "fill_color"},
    {"Float3ToAColor", "float1"},
    {"TexStencil", "image"},
    {"TexHSVToRGB", "inHsv"},
    {"TexRGBToHSV", "inRgb"},
    {"TexBezierCurve", "input_float"},
    {"TexDisplacacementRestrict", "input_tex"},
    {"ParticleTex", "map"},
    {"TexBerconDistortion", "map_source"},
    {"TexModoDiffuseRoughness", "modo_diffuse_roughness"},
    {"TexModoReflectionRoughness", "modo_reflection_roughness"},
    {"TexModoRefractionRoughness", "modo_refraction_roughness"},
    {"TexModoSpecularRoughness", "modo_specular_roughness"},
    {"TexCondition", "result_true"},
    {"TexModoEnvironmentColor", "sky_color"},
    {"TexCompMax", "sourceA"},
    {"TexTriPlanar", "texture_x"},
    {"TexModoChanModLogic", "value_true"},
    {"TexVectorOp", "vector_a"},
    {"TexDirt", "white_color"},
};

// Types whose main input is element 0 of a list, with the input used when
// that element is empty.
struct ListMainInputRow {
  // The lookup key, spelled exactly as the node type is, including the few types that start with a
  // lower-case t, such as texXSIColor2Alpha.
  const char* type;
  // Names the whole list; the element to take is not stored here, because the fill gives each of
  // these rows index 0.
  const char* input;
  // Null when an empty element has no substitute; in this table only TexForestColor names one.
  const char* fallback;
};
// For example, TexRamp ends up as main input "colors" with index 0, and TexForestColor as
// "maps_list" with index 0 and "default_color" behind it.
constexpr ListMainInputRow kListMainInputs[] = {
    {"TexBerconGrad", "colors", nullptr},
    {"TexGradRamp", "colors", nullptr},
    {"TexRamp", "colors", nullptr},
    {"TexForestColor", "maps_list", "default_color"},
    {"TexLayered", "textures", nullptr},
    {"TexLayeredMax", "textures", nullptr},
    {"TexLayeredNuke", "textures", nullptr},
    {"TexSwitch", "textures", nullptr},
    {"TexSwitchFloat", "textures", nullptr},
    {"TexSwitchMatrix", "textures", nullptr},
    {"TexSwitchTransform", "textures", nullptr},
    {"TexXSILayered", "textures", nullptr},
    {"TexXSIMulti", "textures", nullptr},
    {"TexMulti", "textures_list", nullptr},
    {"TexMultiFloat", "textures_list", nullptr},
    {"TexMultiX", "textures_list", nullptr},
    {"TexMultiProjection", "color_textures", nullptr},
    {"TexPlusMinusAverage", "input3D", nullptr},
    {"TexRemap", "color_colors", nullptr},
    {"TexSwitchInt", "values", nullptr},
};

// Two-colour textures: the main input and the second colour.
struct TwoColorMainInputRow {
  // Compared as a whole, case-sensitive name, so TexNoise and TexNoiseMax need a row each.
  const char* type;
  // The colour that becomes mainInput, which is not necessarily the one with the lower number:
  // TexXSIFlagstone puts color2 here and color1 second.
  const char* input;
  // Becomes secondInput, which stays null for types from the other three tables, so a non-null
  // value marks a two-colour type.
  const char* second;
};
// The order within a row carries meaning: swapping the two names changes which colour a lookup
// reports as the main input.
constexpr TwoColorMainInputRow kTwoColorMainInputs[] = {
    {"TexDent", "color1", "color2"},
    {"TexMarbleMax", "color1", "color2"},
    {"TexModoMaxColorComponent", "color1", "color2"},
    {"TexNoise", "color1", "color2"},
    {"TexNoiseASGVIS", "color1", "color2"},
    {"TexNoiseMax", "color1", "color2"},
    {"TexNoiseMaya", "color1", "color2"},
    {"TexSmoke", "color1", "color2"},
    {"TexSpeckle", "color1", "color2"},
    {"TexSplat", "color1", "color2"},
    {"TexStucco", "color1", "color2"},
    {"TexSwirl", "color1", "color2"},
    {"TexWaves", "color1", "color2"},
    {"TexXSIRipple", "color1", "color2"},
    {"TexXSIVein", "color1", "color2"},
    {"TexXSIFlagstone", "color2", "color1"},
    {"TexChecker", "white_color", "black_color"},
    {"TexFresnel", "white_color", "black_color"},
    {"TexFresnelASGVIS", "white_color", "black_color"},
    {"TexXSIFalloff", "white_color", "black_color"},
    {"TexCloth", "u_color", "v_color"},
    {"TexMayaCloth", "u_color", "v_color"},
    {"TexLeather", "cell_color_tex", "crease_color_tex"},
    {"TexMayaLeather", "cell_color_tex", "crease_color_tex"},
    {"TexRock", "color1_tex", "color2_tex"},
    {"TexXSIRock", "color1_tex", "color2_tex"},
    {"TexBerconNoise", "noise_color1", "noise_color2"},
    {"TexCurvature", "out_color_min", "out_color_max"},
    {"TexGranite", "color1_tex", "filler_color_tex"},
    {"TexMarble", "filler_color_tex", "vein_color_tex"},
    {"TexMaxHairInfo", "color_a", "color_b"},
    {"TexMayaMountain", "rock_color_tex", "snow_color_tex"},
    {"TexMayaStucco", "channel1_tex", "channel2_tex"},
    {"texRenderHair", "a_color_tex", "b_color_tex"},
    {"TexSnow", "snow_tex", "surface_tex"},
    {"TexTiles", "color_mortar", "color_tiles"},
    {"TexXSICell", "cells_color_tex", "background_color_tex"},
    {"TexXSIFabric", "uthread_color", "vthread_color"},
    {"TexXSISnow", "snow_col", "surface_col"},
};

// Types listed with nothing to fall back on.
constexpr const char* kTypesWithoutMainInput[] = {
    "SklShaderOceanTex",
    "SklShaderParticleTex",
    "SklShaderTex",
    "SklShaderTexAlpha",
    "TexAColorChannel",
    "TexBifrostVVMix",
    "TexBitmap",
    "TexBulge",
    "TexColor2Scalar",
    "TexColorLogic",
    "TexComplexFresnel",
    "TexCustomBitmap",
    "TexDistanceBetween",
    "TexDistanceToObject",
    "TexExtMaterialID",
    "TexFloatLogic",
    "TexFloatPerVertexHairSampler",
    "TexHairRootSampler",
    "TexHairSampler",
    "TexIDIntegerMap",
    "TexInt",
    "TexIntToFloat",
    "TexMayaFluid",
    "TexMayaFluidTransformed",
    "TexMayaHairColor",
    "TexMayaHairIncandescence",
    "TexMayaHairTransparency",
    "TexMayaSolidFractal",
    "TexMeshVertexColor",
    "TexModoExtractAlpha",
    "TexModoFresnelSchlick",
    "TexModoOpacityToKeloWeight",
    "TexModoRayType",
    "TexModoSampler",
    "TexMotionOcclusion",
    "TexOpenVDB",
    "TexOSL",
    "TexOSLOutputSelector",
    "TexParticleDiffuse",
    "TexParticleId",
    "TexPerVertexHairSampler",
    "TexPtex",
    "TexRgbaCombine",
    "TexSampler",
    "TexScalarHairRootSampler",
    "TexSimplexNoise",
    "TexSky",
    "TexSurfaceLuminance",
    "TexSurfIncidence",
    "TexThickness",
    "TexThinFilm",
    "TexUVW",
    "TexUVWGenToTexture",
};

// Holds the map together with its fill flag, so that both share one lifetime and are reached
// through one accessor.
struct TextureMainInputTable {
  // The values are structs of bare pointers that own no text. The names from the tables above are
  // string literals and live as long as the process; a row added from elsewhere needs strings that
  // last as long as the row is used.
  KUtils::StringHashMap<TextureMainInput> rows;
  // Set only by initTextureMainInputTable. Adding a row by hand leaves it false, so an early
  // addition does not keep the built-in rows from being filled in.
  bool filled = false;
};

// Filled once before any converter runs and only read afterwards.
TextureMainInputTable& textureMainInputTable() {
  // A function-local static is constructed on first use, so the table is ready even if another
  // static initializer asks for it. The language guards that construction against concurrent first
  // calls, but not later changes to the map.
  static TextureMainInputTable table;
  return table;
}

}  // namespace

// Walks the four tables and gives each entry the same four-field row, in the order main input,
// second input, list index, fallback input. The rows are written by position, so reordering the
// fields of TextureMainInput means changing the initializers below as well.
void initTextureMainInputTable() {
  TextureMainInputTable& table = textureMainInputTable();
  // The flag is a plain bool, so the first call has to finish before another thread calls this or
  // looks a type up.
  if (table.filled) return;
  // Set before the rows go in, so it says that the fill has begun, not that it is complete.
  table.filled = true;
  // MayaGamma, for example, becomes {"input", null, -1, null}; the -1 tells the reader to use the
  // parameter itself and not an element of it.
  for (const auto& [type, input] : kPlainMainInputs) addTextureMainInput(type, {input, nullptr, -1, nullptr});
  // Index 0 is what sets these rows apart from plain ones, so it must not be left at the default
  // of -1.
  for (const ListMainInputRow& row : kListMainInputs)
    addTextureMainInput(row.type, {row.input, nullptr, 0, row.fallback});
  // TexChecker, for example, becomes {"white_color", "black_color", -1, null}.
  for (const TwoColorMainInputRow& row : kTwoColorMainInputs) {
    addTextureMainInput(row.type, {row.input, row.second, -1, nullptr});
  }
  // The empty braces keep the defaults, a null main input and index -1. A lookup therefore gives
  // the same answer for these types as for an unknown one, and a caller cannot tell the two apart.
  for (const char* type : kTypesWithoutMainInput) addTextureMainInput(type, {});
}

// Works before or after the fill, since it touches neither the flag nor the other rows. Because
// the first row for a type stays, a row added before the fill takes precedence over the built-in
// one.
void addTextureMainInput(const char* typeName, const TextureMainInput& row) {
  textureMainInputTable().rows.insert(typeName, row);
}

// Returns by value, so the caller holds no reference into the map; only the strings the row points
// to are shared.
TextureMainInput findTextureMainInput(const char* typeName) {
  // A null name is answered here and never reaches the map's hashing.
  if (!typeName) return {};
  // The const reference limits the lookup to reading, so a miss cannot add an entry.
  const KUtils::StringHashMap<TextureMainInput>& rows = textureMainInputTable().rows;
  const auto found = rows.find(typeName);
  // The end check must come before value(), since a miss has no row to read. The caller then tests
  // mainInput for null.
  return found == rows.end() ? TextureMainInput{} : found.value();
}

}  // namespace kldx
