// The texture, UVW generator, volume, light and sky types against oracles of
// their own: every type's id and number of declarations, the interface lists
// of all types, the two parameter blocks that open most texture lists, and
// tables of the awkward declarations of each group of types.

#include <gtest/gtest.h>
#include <kutils/params/def_params.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_fixture.h"

namespace {

using namespace stub_test;

// Compares what the loaded plugin library declares with tables written out by hand: ids, parameter
// counts, interface lists, shared parameter blocks and single odd declarations. Each test walks
// its tables, looks a type up by name through the fixture and compares its descriptor or parameter
// definitions with the row. Parameters are matched by index as well as by name, so the order of
// declarations counts as much as their content. Some tests also create an instance, question it
// and hand it back to whatever made it. The larger tables end in totals that expose a lost or
// altered row.
class TextureTypes : public LibraryTest {
 protected:
  // Set before a table that checks indices of the sun's list.
  static inline const KeloParameterListDesc* sunParams_ = nullptr;
};

// One row of expected facts about a type. The name is the key for the lookup, and the other two
// fields are compared with what the descriptor found under that name reports.
struct TypeHeader {
  // Used three ways: as the key for the descriptor lookup, as the text the descriptor must report
  // as its own name, and as the trace label that tells which row failed.
  const char* name;
  // Needs 64 bits. Some ids have twelve digits, such as 201406091543, which is far above the
  // 32-bit limit of 4294967295 and would be cut to another number in a narrower type.
  uint64_t typeId;
  // Counts outputs as well as inputs, because it is compared with the length of the whole
  // definition list. Zero is a valid value: TexParticleId declares nothing and still has a list.
  int paramCount;
};

// Looks each row up by name and then again by id, and requires both ways to end at the same
// descriptor. A row therefore fails if the type is absent, if its id changed, if the id leads to
// some other type, or if a declaration was added or removed.
TEST_F(TextureTypes, EveryTypeHasItsIdAndNumberOfDeclarations) {
  // The rows are grouped for reading only; nothing depends on their order. They cover 305 of the
  // 523 types that the interface table further down lists, so a type such as TexOpenVDB has a row
  // there and none here.
  const TypeHeader headers[] = {
      // Scene, decal and clipper
      {"PluginParameterStore", 20171002ULL, 8},
      {"KeloSceneAsset", 20170926ULL, 74},
      {"KeloScene", 604446739ULL, 69},
      {"GeomVaruzu", 2020101604ULL, 27},
      {"SettingsDecal", 148601036ULL, 1},
      {"KeloDecal", 148602045ULL, 26},
      {"KeloClipper", 201406091543ULL, 15},
      {"SettingsVertexBaker", 20111124000ULL, 4},
      // Volume, fog and gizmo
      {"EnvFogMeshGizmo", 2010030102ULL, 4},
      {"EnvironmentFog", 2010030101ULL, 48},
      {"VolumeChannels", 2015021356ULL, 2},
      {"VolumeMulti", 2006052201ULL, 1},
      {"SphereFadeGizmo", 201004021ULL, 4},
      {"SphereFade", 201004020ULL, 4},
      {"VolumeKeloToon", 2010112401ULL, 38},
      {"VolumeScatterFog", 2007010201ULL, 14},
      {"VolumeFog", 2005072420ULL, 7},
      // UVW generator and projection
      {"UVWGenMaxPointCloud", 2020032239ULL, 14},
      {"UVWGenRandomizer", 2019110442ULL, 28},
      {"UVWGenSelect", 2019061342ULL, 3},
      {"UVWGenProjection", 2007020102ULL, 30},
      {"TexMultiProjection", 2012061879ULL, 3},
      {"UVWGenPlanarWorld", 2004110501ULL, 14},
      {"UVWGenObject", 2006012002ULL, 2},
      {"UVWGenExplicit", 2005122900ULL, 6},
      {"UVWGenEnvironment", 2004121202ULL, 13},
      {"UVWGenChannel", 2004120801ULL, 17},
      {"UVWGenBercon", 2011100300ULL, 31},
      {"xsiUVWGenEnvironment", 2009061543ULL, 3},
      {"xsiUVWGenChannel", 2009041481ULL, 25},
      // XSI texture
      {"volumeXSIMulti", 2009042405ULL, 2},
      {"TexXSIVertexColorLookup", 2011102718ULL, 4},
      {"TexXSIWeightmapColorLookup", 2011050811ULL, 4},
      {"TexXSIWeightmapLookup", 2011020811ULL, 4},
      {"TexXSILayered", 2008040248ULL, 20},
      {"TexXSISnow", 2008102300ULL, 35},
      {"texRenderHair", 2010112936ULL, 35},
      {"TexParticleShape", 2008111407ULL, 63},
      {"TexXSIMulti", 2008110452ULL, 2},
      {"TexXSIColorMix", 2008072550ULL, 18},
      {"TexXSIScalarInvert", 2011012653ULL, 1},
      {"TexXSIColorBalance", 2010012455ULL, 24},
      {"TexXSIRGBAKeyer", 2011011714ULL, 19},
      {"TexXSIHLSAdjust", 2011011715ULL, 35},
      {"TexXSIIntensity", 2008041244ULL, 15},
      {"TexXSIColorCorrection", 2008112750ULL, 19},
      {"texXSIColor2Vector", 2009082112ULL, 16},
      {"texXSIColor2Alpha", 2009040833ULL, 15},
      {"TexXSIScalar2Color", 2008021428ULL, 16},
      {"TexColor2Scalar", 2008090815ULL, 3},
      {"TexXSINormalMap", 2008121932ULL, 32},
      {"TexXSIBitmap", 2008013019ULL, 39},
      // XSI and procedural texture
      {"TexXSIGradient", 2007102219ULL, 50},
      {"TexXSIWood", 2007121400ULL, 47},
      {"TexXSIVein", 2008052701ULL, 37},
      {"TexSurfIncidence", 2008020819ULL, 6},
      {"TexXSIRock", 2008010401ULL, 33},
      {"TexXSIRipple", 2008060601ULL, 39},
      {"TexXSIFlagstone", 2008053001ULL, 32},
      {"TexXSIFalloff", 2008041801ULL, 5},
      {"TexXSIFabric", 2008061601ULL, 39},
      {"TexColorSwitch", 2010120758ULL, 31},
      {"TexColor8Mix", 2007112600ULL, 49},
      {"TexXSICell", 2008010300ULL, 31},
      {"TexBillboardParticle", 2008111056ULL, 51},
      {"TexWood", 200711300ULL, 48},
      {"TexSnow", 200801120ULL, 34},
      {"TexRock", 200712200ULL, 34},
      // Colour, scalar and vector utility
      {"TexScalarMathBasic", 2008030757ULL, 4},
      {"TexRgbaCombine", 2012120607ULL, 4},
      {"TexRgbaSplit", 2012120657ULL, 4},
      {"TexColorCurve", 2011121657ULL, 7},
      {"TexScalarCurve", 2011121439ULL, 2},
      {"TexColorExponential", 2012010342ULL, 4},
      {"TexScalarExponential", 2011122321ULL, 3},
      {"TexDisplacacementRestrict", 2008052854ULL, 2},
      {"TexColorMathBasic", 2011100850ULL, 4},
      {"TexColorAverage", 2011121449ULL, 2},
      {"TexInterpLinear", 2008033150ULL, 5},
      {"TexRandom", 2020161710ULL, 7},
      {"TexBezierCurveColor", 2016090120ULL, 16},
      {"TexBezierCurve", 2008040290ULL, 10},
      {"TexTemperature", 201308130ULL, 6},
      {"TexIntToFloat", 2013122156ULL, 1},
      {"TexAColorChannel", 2013091215ULL, 3},
      {"Float3ToAColor", 2005081818ULL, 6},
      {"TexAColorOp", 2005072206ULL, 43},
      {"TexFloatOp", 2005072205ULL, 30},
      {"TexVectorOp", 2005072202ULL, 13},
      {"TexRemapFloat", 538121488ULL, 3},
      // Switch, sampler and ID
      {"TexFloatPerVertexHairSampler", 2012010508ULL, 1},
      {"TexPerVertexHairSampler", 2012010516ULL, 1},
      {"TexScalarHairRootSampler", 2011241156ULL, 1},
      {"TexHairRootSampler", 2011161101ULL, 1},
      {"MeshGeometryTrim", 202305191ULL, 2},
      {"TexScatterSurfaceColor", 2021072101ULL, 9},
      {"TexExtMaterialID", 201707100ULL, 3},
      {"ExtMapChannels", 2017140716ULL, 1},
      {"TexPatternID", 2020080718ULL, 4},
      {"TexForestColor", 2016081200ULL, 16},
      {"TexUVW", 2004121401ULL, 2},
      {"UVWGenSwitch", 2011120246ULL, 3},
      {"TexSwitchInt", 2009100803ULL, 3},
      {"TexSwitchTransform", 2010100106ULL, 3},
      {"TexSwitchMatrix", 2010100105ULL, 3},
      {"TexSwitchFloat", 2009100802ULL, 3},
      {"TexSwitch", 2009100801ULL, 3},
      {"TexMotionOcclusion", 2014010656ULL, 5},
      {"TexSampler", 2005072201ULL, 64},
      // File, volume and surface texture
      {"TexWater", 2007010701ULL, 10},
      {"TexOceanSpectra", 20211019000ULL, 9},
      {"TexPtex", 20100607000ULL, 31},
      {"TexOCIO", 20130827000ULL, 31},
      {"TexVoxelData", 538051842ULL, 9},
      {"TexThickness", 2013110201ULL, 1},
      {"TexBump2Glossiness", 2022101801ULL, 14},
      {"TexDirt", 200602170ULL, 36},
      {"TexTriPlanar", 2015181111ULL, 26},
      // Mapped texture
      {"TexRamp", 200512270ULL, 43},
      {"TexNoise", 200501110ULL, 53},
      {"TexMarble", 200712100ULL, 39},
      {"TexLeather", 2006072901ULL, 41},
      {"TexLayered", 2006080801ULL, 16},
      {"TexGrid", 2005051303ULL, 32},
      {"TexGranite", 200712140ULL, 40},
      {"TexCustomBitmap", 2010091501ULL, 29},
      {"TexCloth", 200505130ULL, 38},
      {"TexChecker", 2004110502ULL, 31},
      {"TexBulge", 200505137ULL, 30},
      {"TexBitmap", 2004120521ULL, 30},
      {"TexSoftbox", 2011040701ULL, 79},
      {"TexLayeredNuke", 2016030116ULL, 17},
      {"TexMayaStucco", 201708151200ULL, 33},
      {"TexMayaSolidFractal", 201708141847ULL, 40},
      {"TexMayaMountain", 201708141848ULL, 39},
      // Utility texture
      {"TexRemap", 200704170ULL, 46},
      {"TexRaySwitch", 201309090ULL, 5},
      {"TexParticleId", 2012071249ULL, 0},
      {"TexParticleSampler", 2010051401ULL, 18},
      {"TexParticleDiffuse", 2008062501ULL, 0},
      {"TexIDIntegerMap", 2012260741ULL, 5},
      {"TexInt", 2012071250ULL, 1},
      {"TexFloat", 2011010601ULL, 1},
      {"TexMultiFloat", 2011010501ULL, 15},
      {"TexMulti", 2010110201ULL, 15},
      {"TexMultiX", 2015230811ULL, 15},
      {"TexLut", 20110322000ULL, 3},
      {"TexInvertFloat", 2014022401ULL, 1},
      {"TexInvert", 20050418401ULL, 3},
      {"TexICC", 20110330000ULL, 4},
      {"TexFresnel", 2004110801ULL, 7},
      {"TexEdges", 2009012101ULL, 10},
      {"TexCondition", 2007083100ULL, 6},
      {"TexClamp", 20060727000ULL, 3},
      {"TexBlendBumpNormal", 2010022401ULL, 9},
      {"TexBlend", 2004120201ULL, 4},
      {"TexAColor", 20051228000ULL, 2},
      {"MtlSelectRE", 2015061500ULL, 2},
      {"TexDistanceToObject", 2015122118ULL, 1},
      // Modo texture, UVW generator and BRDF
      {"TexModoUVResetAndFalloff", 2015031201ULL, 4},
      {"UVWGenModo", 2015031101ULL, 17},
      {"TexModoLowHigh", 2016053101ULL, 6},
      {"TexModoSwizzle", 2016040503ULL, 2},
      {"TexModoRayType", 2014102801ULL, 7},
      {"TexModoChanModLogic", 2014102701ULL, 8},
      {"TexModoChanModColorCorrect", 2014102301ULL, 7},
      {"TexModoOpacityToKeloWeight", 2014062301ULL, 2},
      {"TexModoProcessFloat", 2017010601ULL, 4},
      {"TexModoProcess", 2014052901ULL, 7},
      {"TexModoExtractAlpha", 2014022403ULL, 1},
      {"TexModoExtractColor", 2014022402ULL, 1},
      {"TexModoStencil", 2014022101ULL, 3},
      {"TexModoBlendLayersScalar", 2014021902ULL, 6},
      {"TexModoBlendLayersColor", 2014021901ULL, 5},
      {"TexModoFresnelSchlick", 2014021801ULL, 4},
      {"TexModoInvertFloat", 2014020603ULL, 2},
      {"TexModoInvert", 2014020602ULL, 2},
      {"TexModoInvertChannels", 2014020601ULL, 4},
      {"TexModoSampler", 2014020401ULL, 27},
      {"TexModoEnvironmentColor", 2014011001ULL, 9},
      {"TexModoRefractionRoughness", 2014010904ULL, 1},
      {"TexModoReflectionRoughness", 2014010903ULL, 2},
      {"TexModoSpecularRoughness", 2014010902ULL, 1},
      {"TexModoDiffuseRoughness", 2014010901ULL, 1},
      {"TexModoMaxColorComponent", 2014010801ULL, 2},
      {"BRDFModoUnity", 2016040502ULL, 10},
      {"BRDFModoUnreal", 2016040501ULL, 8},
      // Procedural, hair, fluid and particle texture
      {"TexMayaLeather", 201708141849ULL, 42},
      {"TexMayaCloth", 201708141850ULL, 39},
      {"TexHairSampler", 2012011501ULL, 8},
      {"TexKeloFurSampler", 2010031001ULL, 5},
      {"TexMayaHairTransparency", 2010021104ULL, 0},
      {"TexMayaHairIncandescence", 2010021103ULL, 0},
      {"TexMayaHairColor", 2010021102ULL, 0},
      {"TexMayaFluidTransformed", 2010042503ULL, 11},
      {"TexMayaFluidCombined", 2010052401ULL, 2},
      {"TexMayaFluidProcedural", 2010042502ULL, 2},
      {"TexMayaFluid", 2010042501ULL, 14},
      {"TexBifrostVVMix", 2014082102ULL, 5},
      {"TexSurfaceLuminance", 2011122101ULL, 5},
      {"ParticleTex", 2011081901ULL, 45},
      {"TexUserInteger", 2016041250ULL, 5},
      {"TexUserScalar", 2011052601ULL, 5},
      {"TexUserColor", 2011052501ULL, 5},
      {"TexNoiseMaya", 2011050401ULL, 55},
      {"TexSimplexNoise", 2015092818ULL, 40},
      // Maya utility node
      {"TexTemperatureToColor", 2010101101ULL, 3},
      {"MtlStreakFade", 2010052001ULL, 2},
      {"TexVertexColorDirect", 2010041702ULL, 2},
      {"TexMayaConversion", 2010041401ULL, 3},
      {"TexStencil", 2009110901ULL, 24},
      {"TexColorAndAlpha", 2009101501ULL, 2},
      {"TexLuminance", 2009052801ULL, 2},
      {"TexMeshVertexColorChannel", 2009052202ULL, 3},
      {"TexMeshVertexColorWithDefault", 2009061101ULL, 2},
      {"TexMeshVertexColor", 2009022301ULL, 3},
      {"TexMayaContrast", 2009022001ULL, 3},
      {"TexUVWGenToTexture", 2009021202ULL, 1},
      {"TexCondition2", 2009021201ULL, 5},
      {"TransformToTex", 2010021011ULL, 1},
      {"FloatToTex", 2009021002ULL, 1},
      {"TexPlusMinusAverage", 2009021001ULL, 7},
      {"TexDistanceBetween", 2008082801ULL, 5},
      {"TexToVector", 2023200616ULL, 1},
      {"TexVectorToColor", 2008082703ULL, 2},
      {"TexVectorProduct", 2008082702ULL, 6},
      {"TexSetRange", 2008082701ULL, 6},
      {"TexHSVToRGB", 2008061302ULL, 2},
      {"TexRGBToHSV", 2008061301ULL, 2},
      {"MayaProjectionTex", 2008052101ULL, 33},
      {"UVWGenMayaPlace2dTexture", 2008041904ULL, 36},
      {"MayaMtlMatte", 2006113001ULL, 4},
      {"MayaGamma", 2006072903ULL, 3},
      {"MayaMultiplyDivide", 2006072902ULL, 4},
      // Colour and float operator texture
      {"TexFloatComposite", 2017022718ULL, 4},
      {"TexComposite", 2015101214ULL, 6},
      {"TexFloatMask", 2017022615ULL, 2},
      {"TexColorMask", 2015101614ULL, 6},
      {"TexFloatLogic", 2017022713ULL, 3},
      {"TexColorLogic", 2015101517ULL, 3},
      {"TexFloatCorrect", 2017032220ULL, 7},
      {"TexColorCorrect", 2015101613ULL, 19},
      {"TexFloatConstant", 2017022517ULL, 1},
      {"TexColorConstant", 2015101513ULL, 2},
      {"TexFloatCondition", 2017022418ULL, 3},
      {"TexColorCondition", 2015101514ULL, 5},
      {"TexAnimationCurve", 2015121417ULL, 6},
      // Max texture
      {"TexMaxPointCloudColor", 2020031954ULL, 13},
      {"TexWaves", 2018111638ULL, 38},
      {"TexThinFilm", 2018241086ULL, 22},
      {"TexComplexFresnel", 2018241053ULL, 22},
      {"TexDent", 2018151034ULL, 33},
      {"TexMaxHairInfo", 2014100801ULL, 6},
      {"TexMaxGamma", 2012112601ULL, 4},
      {"TexColorToFloat", 2009042401ULL, 1},
      {"TexFloatToColor", 2009041701ULL, 2},
      {"TexRGBMultiplyMax", 2009032302ULL, 3},
      {"TexRGBTintMax", 2009032301ULL, 4},
      {"TexCombineColorLightMtl", 2009052002ULL, 3},
      {"TexCombineColor", 2009031702ULL, 5},
      {"TexCombineFloat", 2008113001ULL, 5},
      {"TexNormalMapFlip", 2009021701ULL, 17},
      {"TexOutput", 2007110401ULL, 18},
      {"UVWGenObjectBBox", 2007110302ULL, 14},
      {"MtlObjBBox", 2007110301ULL, 3},
      {"TexGradient", 2007110202ULL, 42},
      {"TexFalloff", 2007110201ULL, 26},
      {"TexNoiseMax", 2007110104ULL, 36},
      {"TexMaskMax", 2009031701ULL, 3},
      {"TexMix", 2008210701ULL, 20},
      {"TexMarbleMax", 2008190601ULL, 32},
      {"TexSwirl", 2008140801ULL, 38},
      // Max procedural map and colour-correction
      {"TexTiles", 200809051ULL, 48},
      {"TexSpeckle", 2007110103ULL, 31},
      {"TexSmoke", 2007110102ULL, 34},
      {"TexStucco", 2007110101ULL, 33},
      {"TexSplat", 2007103001ULL, 34},
      {"TexLayeredMax", 2008072702ULL, 19},
      {"TexGradRamp", 200806241ULL, 42},
      {"TexCompMax", 2009040156ULL, 17},
      {"ColorCorrect", 200905201ULL, 48},
      {"ColorTextureToMono", 2009072801ULL, 2},
      {"ColorCorrection", 200808011ULL, 26},
      // Bercon map
      {"TexBerconWood", 201110011ULL, 78},
      {"TexBerconTile", 201112011ULL, 72},
      {"TexBerconNoise", 201112061ULL, 72},
      {"TexBerconGrad", 201108241ULL, 48},
      {"TexBerconDistortion", 201112141ULL, 34},
      // Max light and utility texture
      {"LightAmbientMax", 2010050801ULL, 10},
      {"LightDirectMax", 2009032103ULL, 55},
      {"LightSpotMax", 2009032102ULL, 55},
      {"LightOmniMax", 2009032101ULL, 50},
      {"TexDistance", 2012092901ULL, 23},
      {"TexCurvature", 201308280ULL, 14},
      {"TexCellular", 200711050ULL, 42},
      {"TexC4DNoise", 2020091516ULL, 50},
      // Sky, sun and scene settings
      {"VolumeAerialPerspective", 2015060311ULL, 10},
      {"TexSky", 200603080ULL, 18},
      {"SunLight", 2006030100ULL, 85},
      {"SphericalHarmonicsRenderer", 201003090ULL, 8},
      {"SphericalHarmonicsExporter", 200907030ULL, 18},
      {"KeloStereoscopicSettings", 2011063001ULL, 25},
      {"InfoRenderEngine", 2019010802ULL, 9},
      {"SettingsKFB", 2012012401ULL, 59},
      {"SettingsUnitsInfo", 2007041202ULL, 8},
  };
  // Guards the table itself. Without it, a row deleted by accident would silently take its type
  // out of the test, because the loop checks only what is listed.
  EXPECT_EQ(std::size(headers), 305u);
  // Adds up the table's own numbers, not those of the library, so that the sum can be held against
  // a total written separately below.
  int declarations = 0;
  for (const TypeHeader& h : headers) {
    // The expectations in the loop are the same for each row, so the type's name has to come from
    // this trace when one of them fails.
    SCOPED_TRACE(h.name);
    // The lookup by name comes first because the descriptor it returns is the reference for the
    // lookup by id further on.
    KeloPluginDesc* d = desc(h.name);
    // Ends the whole test at the first name that is not found, since the lines after it use the
    // pointer. The later rows and the total are then not checked in that run.
    ASSERT_NE(d, nullptr);
    // Confirms that the descriptor carries the name it was found under, letter for letter. Case
    // matters: names such as texXSIColor2Alpha begin with a small letter while most of their
    // neighbours do not.
    EXPECT_STREQ(d->getName(), h.name);
    EXPECT_EQ(d->getPluginID(), h.typeId);
    // Compares pointers, not ids. If two types shared an id, this lookup could return only one of
    // them, and the row of the other would fail here even though its own id reads correctly.
    EXPECT_EQ(loaded_->manager->getPluginDescById(h.typeId), d);
    // Checks the length only. Which parameters fill the list, and in what order, is left to the
    // block, prefix and spot tests below.
    EXPECT_EQ(d->getParamListDesc()->getNumParamDefs(), h.paramCount);
    declarations += h.paramCount;
  }
  // A second key on the counts. If a type gains a parameter and its row goes from 4 to 5 to match,
  // the row passes again but the sum becomes 5066, so a change in the number of declarations has
  // to be acknowledged in two places.
  EXPECT_EQ(declarations, 5065);
}

// Groups the types that answer to exactly the same set of interfaces. A type stands in one row
// only, the one with its full set: TexCellular is in the row for 2004353026 with 2005072102, not
// in the large row for 2004353026 alone.
struct InterfaceRow {
  // An empty list means that the type answers to the common interface and to none of the probed
  // ids. The order of ids within a row has no effect, because the test only searches the list.
  std::vector<uint64_t> further;  // besides 2004287487
  // Written by hand next to the names and compared with their number, so a name lost from or added
  // to a long row shows up at that row and not only in the grand total.
  size_t population;
  std::vector<const char*> names;
};

// Every id that a type claims, and ids near them that no type claims.
const uint64_t kProbeIds[] = {2004287490,   2004287491, 2004287492,   2004287504, 2004287520, 2004353026, 2004353027,
                              2004353029,   2004353040, 2004418561,   2005072101, 2005072102, 2005072103, 2005072105,
                              2005072106,   2005101401, 2011041901,   2011072200, 2014021801, 2019031901, 2023021568,
                              137523307536, 2005072410, 137707397144, 2010030102, 2004287488, 2005072104, 0,
                              10,           57005};

// Proves both directions for each type: it answers to the interfaces of its row and refuses the
// other probed ids. The descriptor and a live instance are asked separately, because each gives
// its own answer. Afterwards the listed names are compared with the registered ones, so that no
// type can escape the table.
TEST_F(TextureTypes, EveryTypeAnswersExactlyItsInterfaceList) {
  // A type that gains or loses an interface has to move to the row with its new set, and the
  // populations of both rows change with it. The grand total stays the same in that case.
  const InterfaceRow rows[] = {
      {{}, 25, {"ExtChannel",
                "GeomPartio",
                "GeomScatterSpline",
                "KeloObjectProperties",
                "KeloScene",
                "KeloSceneAsset",
                "LightInstancer",
                "MeshGeometryTrim",
                "NURBSCurve",
                "PluginAtTime",
                "PluginParameterStore",
                "SceneModifierTest",
                "SklShaderCache",
                "SklShaderPGroup",
                "SklShaderPrtLoader",
                "SphereFadeGizmo",
                "TexHairSampler",
                "TexKeloFurSampler",
                "TexMayaFluidCombined",
                "TexMayaFluidProcedural",
                "TexModoSampler",
                "TexParticleSampler",
                "TexRgbaSplit",
                "TrimmingRegion",
                "TrimmingRegionsComplex"}},
      {{2004287491ULL},
       24,
       {"GeomBifrost",
        "GeomBox",
        "GeomDisplacedMesh",
        "GeomVaruzu",
        "GeomGaussians",
        "GeomHair",
        "GeomImagePlane",
        "GeomInstancer",
        "GeomLocalRayserver",
        "GeomMayaHair",
        "GeomMeshFile",
        "GeomMeshLoader",
        "GeomMeshLoader1",
        "GeomMeshTest",
        "GeomMetaballSystem",
        "GeomParticleSystem",
        "GeomPerfectSphere",
        "GeomPlane",
        "GeomRayserverInstancer",
        "GeomStaticMesh",
        "GeomStaticNURBS",
        "GeomStaticSmoothedMesh",
        "Instancer2",
        "SklShaderSimMesh"}},
      {{2004287492ULL}, 2, {"BakeView", "RenderView"}},
      {{2004287504ULL},
       62,
       {"CameraDefault",
        "CameraFilmTransform",
        "ColorMapperTest",
        "CustomGlsl",
        "FilterArea",
        "FilterBox",
        "FilterCatmullRom",
        "FilterCookVariable",
        "FilterGaussian",
        "FilterLanczos",
        "FilterMitNet",
        "FilterPoint",
        "FilterSinc",
        "FilterTriangle",
        "InfoRenderEngine",
        "KeloStereoscopicSettings",
        "MaterialOverrider",
        "OutputDeepWriter",
        "OutputTest",
        "RTEngine",
        "SceneMetadata",
        "SettingsCamera",
        "SettingsCameraDof",
        "SettingsCaustics",
        "SettingsColorMapping",
        "SettingsColorMappingModo",
        "SettingsCurrentFrame",
        "SettingsDecal",
        "SettingsDefaultDisplacement",
        "SettingsDMCGI",
        "SettingsDMCSampler",
        "SettingsEnvironment",
        "SettingsEXR",
        "SettingsGaussianSplats",
        "SettingsGI",
        "SettingsHair",
        "SettingsImageSampler",
        "SettingsIrradianceMap",
        "SettingsJPEG",
        "SettingsKFB",
        "SettingsKLST",
        "SettingsLightCache",
        "SettingsLightTree",
        "SettingsMemoryTracker",
        "SettingsMotionBlur",
        "SettingsOptions",
        "SettingsOutput",
        "SettingsPhotonMap",
        "SettingsPNG",
        "SettingsPtexBaker",
        "SettingsRaycaster",
        "SettingsRegionsGenerator",
        "SettingsRenderChannels",
        "SettingsRTEngine",
        "SettingsSGI",
        "SettingsTextureCache",
        "SettingsTGA",
        "SettingsTIFF",
        "SettingsUnitsInfo",
        "SettingsVertexBaker",
        "SphericalHarmonicsExporter",
        "SphericalHarmonicsRenderer"}},
      {{2004287520ULL},
       42,
       {"BRDFAlHair",
        "BRDFAlSurface",
        "BRDFBlinn",
        "BRDFBump",
        "BRDFCarPaint",
        "BRDFCarPaint2",
        "BRDFCookTorrance",
        "BRDFCSV",
        "BRDFDiffuse",
        "BRDFDiffuse_forSSS",
        "BRDFFiltering",
        "BRDFFlakes",
        "BRDFFlakes2",
        "BRDFGGX",
        "BRDFGlass",
        "BRDFGlassGlossy",
        "BRDFHair",
        "BRDFHair2",
        "BRDFHair3",
        "BRDFHair4",
        "BRDFHOPS",
        "BRDFKeloMtl",
        "BRDFLayered",
        "BRDFLight",
        "BRDFMirror",
        "BRDFModoUnity",
        "BRDFModoUnreal",
        "BRDFMultiBump",
        "BRDFPhong",
        "BRDFSampled",
        "BRDFScanned",
        "BRDFScatterVolume",
        "BRDFSkinComplex",
        "BRDFSSS",
        "BRDFSSS2",
        "BRDFSSS2Complex",
        "BRDFStochasticFlakes",
        "BRDFThunderLoom",
        "BRDFToonMtl",
        "BRDFToonOverride",
        "BRDFWard",
        "BSDFPointParticle"}},
      {{2004353026ULL},
       175,
       {"ColorCorrect",
        "ColorCorrection",
        "Float3ToAColor",
        "MayaGamma",
        "MayaMultiplyDivide",
        "MayaProjectionTex",
        "ParticleTex",
        "SkellanFDOceanTex",
        "SklShaderFoamTex",
        "SklShaderOceanTex",
        "SklShaderParticleTex",
        "SklShaderTex",
        "SklShaderTexAlpha",
        "TexAColor",
        "TexAColorOp",
        "TexBerconDistortion",
        "TexBerconGrad",
        "TexBerconNoise",
        "TexBerconTile",
        "TexBerconWood",
        "TexBezierCurveColor",
        "TexBillboardParticle",
        "TexBitmap",
        "TexBlend",
        "TexBlendBumpNormal",
        "TexBulge",
        "TexChecker",
        "TexClamp",
        "TexCloth",
        "TexColor8Mix",
        "TexColorAndAlpha",
        "TexColorAverage",
        "TexColorCondition",
        "TexColorConstant",
        "TexColorCorrect",
        "TexColorCurve",
        "TexColorExponential",
        "TexColorMask",
        "TexColorMathBasic",
        "TexColorSwitch",
        "TexCombineColor",
        "TexCombineColorLightMtl",
        "TexComplexFresnel",
        "TexCompMax",
        "TexComposite",
        "TexCondition",
        "TexCondition2",
        "TexCurvature",
        "TexCustomBitmap",
        "TexDent",
        "TexDirt",
        "TexDistance",
        "TexEdges",
        "TexFalloff",
        "TexFloatToColor",
        "TexForestColor",
        "TexFresnel",
        "TexGradient",
        "TexGradRamp",
        "TexGranite",
        "TexGrid",
        "TexHairRootSampler",
        "TexHSVToRGB",
        "TexICC",
        "TexInvert",
        "TexLayered",
        "TexLayeredMax",
        "TexLayeredNuke",
        "TexLeather",
        "TexLut",
        "TexMarble",
        "TexMarbleMax",
        "TexMaskMax",
        "TexMaxGamma",
        "TexMaxHairInfo",
        "TexMaxPointCloudColor",
        "TexMayaCloth",
        "TexMayaContrast",
        "TexMayaHairColor",
        "TexMayaHairIncandescence",
        "TexMayaHairTransparency",
        "TexMayaLeather",
        "TexMayaMountain",
        "TexMayaSolidFractal",
        "TexMayaStucco",
        "TexMeshVertexColorChannel",
        "TexMeshVertexColorWithDefault",
        "TexMix",
        "TexModoBlendLayersColor",
        "TexModoChanModColorCorrect",
        "TexModoEnvironmentColor",
        "TexModoExtractColor",
        "TexModoInvert",
        "TexModoInvertChannels",
        "TexModoLowHigh",
        "TexModoMaxColorComponent",
        "TexModoOpacityToKeloWeight",
        "TexModoProcess",
        "TexModoSwizzle",
        "TexModoUVResetAndFalloff",
        "TexMotionOcclusion",
        "TexMtlxSignature",
        "TexMulti",
        "TexMultiProjection",
        "TexMultiX",
        "TexNoise",
        "TexNoiseMax",
        "TexNoiseMaya",
        "TexNormalBump",
        "TexNormalMapFlip",
        "TexOCIO",
        "TexOutput",
        "TexParticleDiffuse",
        "TexParticleShape",
        "TexPerVertexHairSampler",
        "TexPlusMinusAverage",
        "TexPtex",
        "TexRamp",
        "TexRaySwitch",
        "texRenderHair",
        "TexRgbaCombine",
        "TexRGBMultiplyMax",
        "TexRGBTintMax",
        "TexRGBToHSV",
        "TexRock",
        "TexScatterSurfaceColor",
        "TexSetRange",
        "TexSimplexNoise",
        "TexSky",
        "TexSmoke",
        "TexSnow",
        "TexSoftbox",
        "TexSpeckle",
        "TexSplat",
        "TexStencil",
        "TexStucco",
        "TexSwirl",
        "TexSwitch",
        "TexTemperature",
        "TexTemperatureToColor",
        "TexThickness",
        "TexThinFilm",
        "TexTiles",
        "TexTriPlanar",
        "TexUVW",
        "TexUVWGenToTexture",
        "TexVectorProduct",
        "TexVectorToColor",
        "TexVertexColorDirect",
        "TexWater",
        "TexWaves",
        "TexWood",
        "TexXSIBitmap",
        "TexXSICell",
        "texXSIColor2Alpha",
        "texXSIColor2Vector",
        "TexXSIColorBalance",
        "TexXSIColorCorrection",
        "TexXSIColorMix",
        "TexXSIFabric",
        "TexXSIFalloff",
        "TexXSIFlagstone",
        "TexXSIGradient",
        "TexXSIHLSAdjust",
        "TexXSIIntensity",
        "TexXSILayered",
        "TexXSINormalMap",
        "TexXSIRGBAKeyer",
        "TexXSIRipple",
        "TexXSIRock",
        "TexXSIScalar2Color",
        "TexXSISnow",
        "TexXSIVein",
        "TexXSIVertexColorLookup",
        "TexXSIWood"}},
      {{2004353027ULL}, 2, {"BitmapBuffer", "RawBitmapBuffer"}},
      {{2004353029ULL}, 1, {"LightAmbientMax"}},
      {{2004353040ULL}, 1, {"ExtMapChannels"}},
      {{2004418561ULL}, 4, {"EnvFogMeshGizmo", "Instancer", "KeloDecal", "Node"}},
      {{2005072101ULL},
       53,
       {"ColorTextureToMono",
        "FloatToTex",
        "TexAColorChannel",
        "TexAnimationCurve",
        "TexBezierCurve",
        "TexBifrostVVMix",
        "TexBump2Glossiness",
        "TexColor2Scalar",
        "TexColorLogic",
        "TexColorToFloat",
        "TexCombineFloat",
        "TexDisplacacementRestrict",
        "TexDistanceBetween",
        "TexDistanceToObject",
        "TexFloat",
        "TexFloatComposite",
        "TexFloatCondition",
        "TexFloatConstant",
        "TexFloatCorrect",
        "TexFloatLogic",
        "TexFloatMask",
        "TexFloatOp",
        "TexFloatPerVertexHairSampler",
        "TexInterpLinear",
        "TexIntToFloat",
        "TexInvertFloat",
        "TexLuminance",
        "TexMayaConversion",
        "TexModoBlendLayersScalar",
        "TexModoChanModLogic",
        "TexModoDiffuseRoughness",
        "TexModoExtractAlpha",
        "TexModoFresnelSchlick",
        "TexModoInvertFloat",
        "TexModoProcessFloat",
        "TexModoRayType",
        "TexModoReflectionRoughness",
        "TexModoRefractionRoughness",
        "TexModoSpecularRoughness",
        "TexModoStencil",
        "TexMultiFloat",
        "TexRemapFloat",
        "TexSampler",
        "TexScalarCurve",
        "TexScalarExponential",
        "TexScalarHairRootSampler",
        "TexScalarMathBasic",
        "TexSurfIncidence",
        "TexSwitchFloat",
        "TexUserScalar",
        "TexVoxelData",
        "TexXSIMulti",
        "TexXSIScalarInvert"}},
      {{2005072102ULL}, 2, {"TexToVector", "TexVectorOp"}},
      {{2005072103ULL}, 1, {"TexSwitchMatrix"}},
      {{2005072105ULL}, 2, {"TexSwitchTransform", "TransformToTex"}},
      {{2005072106ULL},
       7,
       {"TexExtMaterialID", "TexIDIntegerMap", "TexInt", "TexParticleId", "TexPatternID", "TexSwitchInt",
        "TexUserInteger"}},
      {{2005101401ULL},
       33,
       {"KLScansPMaskElement",
        "KLScansZoneElement",
        "RenderChannelAmbientOcclusion",
        "RenderChannelBackToBeauty",
        "RenderChannelBumpNormals",
        "RenderChannelCoat",
        "RenderChannelCoatReflection",
        "RenderChannelColor",
        "RenderChannelColorModo",
        "RenderChannelCoverage",
        "RenderChannelCryptomatte",
        "RenderChannelDenoiser",
        "RenderChannelDRBucket",
        "RenderChannelExtraTex",
        "RenderChannelExtraTexFloat",
        "RenderChannelExtraTexInt",
        "RenderChannelGlossiness",
        "RenderChannelInteger",
        "RenderChannelInvertedFloat",
        "RenderChannelLightingAnalysis",
        "RenderChannelLightMix",
        "RenderChannelLightSelect",
        "RenderChannelMtlID",
        "RenderChannelMultiMatte",
        "RenderChannelNodeID",
        "RenderChannelNormals",
        "RenderChannelObjectSelect",
        "RenderChannelRenderID",
        "RenderChannelSheen",
        "RenderChannelSheenReflection",
        "RenderChannelToon",
        "RenderChannelVelocity",
        "RenderChannelZDepth"}},
      {{2011072200ULL}, 1, {"SettingsLightLinker"}},
      {{2014021801ULL},
       15,
       {"UVWGenBercon", "UVWGenChannel", "UVWGenEnvironment", "UVWGenExplicit", "UVWGenMaxPointCloud",
        "UVWGenMayaPlace2dTexture", "UVWGenModo", "UVWGenObject", "UVWGenObjectBBox", "UVWGenPlanarWorld",
        "UVWGenRandomizer", "UVWGenSelect", "UVWGenSwitch", "xsiUVWGenChannel", "xsiUVWGenEnvironment"}},
      {{2023021568ULL}, 1, {"GeomScatter"}},
      {{137523307536ULL},
       8,
       {"EnvironmentFog", "VolumeAerialPerspective", "VolumeChannels", "VolumeFog", "VolumeKeloToon", "VolumeMulti",
        "VolumeScatterFog", "volumeXSIMulti"}},
      {{2004287491ULL, 2004287504ULL}, 1, {"SklShaderSimGeom"}},
      {{2004287504ULL, 2014021801ULL}, 1, {"UVWGenProjection"}},
      {{2004287504ULL, 137523307536ULL}, 1, {"SphereFade"}},
      {{2004287520ULL, 2004287490ULL},
       18,
       {"MayaMtlMatte", "Mtl2Sided", "MtlDoubleSided", "MtlKLmat", "MtlMaterialID", "MtlMayaRamp", "MtlMDL",
        "MtlObjBBox", "MtlOverride", "MtlRenderStats", "MtlRoundEdges", "MtlSelectRE", "MtlSingleBRDF", "MtlStreakFade",
        "MtlUVWScaler", "MtlUVWSelect", "MtlWrapper", "MtlWrapperMaya"}},
      {{2004353026ULL, 2005072101ULL},
       11,
       {"TexC4DNoise", "TexMayaFluid", "TexMayaFluidTransformed", "TexMeshVertexColor", "TexOceanSpectra", "TexOpenVDB",
        "TexRandom", "TexRemap", "TexSurfaceLuminance", "TexXSIWeightmapColorLookup", "TexXSIWeightmapLookup"}},
      {{2004353026ULL, 2005072102ULL}, 1, {"TexCellular"}},
      {{2004353026ULL, 2014021801ULL}, 1, {"TexUserColor"}},
      {{2004353029ULL, 2011041901ULL},
       8,
       {"LightAmbient", "LightDirect", "LightDirectModo", "LightIES", "LightIESMax", "LightOmni", "LightSpot",
        "MayaLightDirect"}},
      {{2004418561ULL, 2004287491ULL}, 1, {"SklShaderFoam"}},
      {{2004418561ULL, 2004287504ULL}, 1, {"LuminaireBaker"}},
      {{2019031901ULL, 2004287504ULL}, 3, {"CameraDome", "CameraLensSystem", "CameraPhysical"}},
      {{2004287520ULL, 2004287490ULL, 2004353026ULL}, 1, {"MtlGLSL"}},
      {{2004287520ULL, 2004287490ULL, 137523307536ULL}, 1, {"MtlMulti"}},
      {{2004353029ULL, 2014021801ULL, 2011041901ULL}, 3, {"LightDirectMax", "LightOmniMax", "LightSpotMax"}},
      {{2004418561ULL, 2004287491ULL, 2004287504ULL}, 1, {"KeloClipper"}},
      {{2004418561ULL, 2004287491ULL, 2004353029ULL}, 2, {"SklShaderSim", "SklShaderVoxelShader"}},
      {{2004418561ULL, 2004353029ULL, 2011041901ULL},
       6,
       {"LightDome", "LightLuminaire", "LightMesh", "LightRectangle", "LightSphere", "SunLight"}},
      {{2004418561ULL, 2004287491ULL, 2004287504ULL, 137523307536ULL}, 1, {"SklShaderSimVol"}},
  };
  size_t total = 0;
  // Collects the names while the rows are walked. It serves twice: to detect a name listed more
  // than once, and to be compared with the registered types at the end.
  std::set<std::string> listed;
  for (const InterfaceRow& row : rows) {
    // Only an expectation, so a wrong population does not stop the types of the row from being
    // checked.
    EXPECT_EQ(row.names.size(), row.population);
    // Sums the written populations, not the sizes of the name lists. The line above has already
    // tied the two together, so the final total speaks for both.
    total += row.population;
    for (const char* name : row.names) {
      SCOPED_TRACE(name);
      // The second member of the result is false when the name was already in the set. A type
      // placed in two rows is caught here, even if its interfaces would happen to satisfy one of
      // them.
      EXPECT_TRUE(listed.insert(name).second);
      KeloPluginDesc* d = desc(name);
      ASSERT_NE(d, nullptr);
      // The interface common to all types is tested on its own and is kept out of both the rows
      // and the probe list. If it were probed, no row would claim it and each type would fail.
      EXPECT_TRUE(d->supportsInterface(kKeloPluginInterfaceId));
      // The instance is made by the descriptor itself and not by the manager, and so it is also
      // given back to the descriptor at the end of the loop body.
      Plugin* instance = d->newPlugin(nullptr);
      ASSERT_NE(instance, nullptr);
      // Going from the instance to its interface and back through the owner must return to the
      // same object, not to a copy or to some inner part.
      EXPECT_EQ(getKeloPluginInterface(instance)->getOwner(), instance);
      // Only ids in the probe list are ever asked for. An interface id that is new to the rows
      // must be added there too, or the row would name it without anything being checked.
      for (uint64_t id : kProbeIds) {
        // True when the row lists the probed id. For KeloClipper this holds for 2004418561,
        // 2004287491 and 2004287504, and for the other 27 probes the answer has to be no.
        const bool claimed = std::find(row.further.begin(), row.further.end(), id) != row.further.end();
        // The id is appended to the message because the trace names only the type, and one type
        // goes through thirty probes.
        EXPECT_EQ(d->supportsInterface(id), claimed) << id;
        // The instance has to agree with its descriptor. For a claimed id it must return something
        // that the helper recognises as a kind marker, so a pointer of another sort is not enough.
        EXPECT_EQ(isKindMarker(instance->getInterface(id)), claimed) << id;
        if (!claimed) {
          // Stricter than the check before it. An id that is not claimed must give a null pointer,
          // while the marker check alone would also accept a stray pointer that is simply not a
          // marker.
          EXPECT_EQ(instance->getInterface(id), nullptr) << id;
        }
      }
      // Each instance is released before the next type is tried, and the call has to report 1.
      // Leaving the loop body early through an assertion skips this step.
      EXPECT_EQ(d->deletePlugin(instance), 1);
    }
  }
  // With the duplicate check above, this means 523 different names. Moving a type between rows
  // keeps the sum, while adding a type to the library and its row requires raising it.
  EXPECT_EQ(total, 523u);
  std::set<std::string> registered;
  // Takes the names from what the host was given at registration, not from the table, so that the
  // comparison has an independent side.
  for (PluginDesc* d : loaded_->host.registered()) registered.insert(d->getName());
  // Set equality works both ways. A type registered without a row makes the right side larger, and
  // a row whose type was never registered makes the left side larger.
  EXPECT_EQ(listed, registered);
}

// One declaration of a parameter block: name, kind, count, default and meta.
struct BlockRow {
  // Compared with the declaration found at the row's position. The name is never used to search
  // for the declaration, so a correct parameter in the wrong place fails.
  const char* name;
  int32_t kind;
  // In these lists -1 stands for a single value and 0 for a list. All the rows of the two blocks
  // are single values, so each of them carries -1.
  int count;
  // A function that receives the definition and makes its own expectations about the default. The
  // block comparison calls it unconditionally, so a row must have one; outputs use noDefault()
  // instead of leaving it out.
  DefCheck value;
  // The full text, compared character by character. Separators are part of it, so a semicolon
  // where the declaration has a comma makes the row fail. A null pointer is not allowed here.
  const char* meta;
};

// Returns the 13 declarations that stand at indices 0 to 12 of each list in the block table. They
// are the same for all those types, so one static vector is built on the first call and handed out
// by reference. Adding a row here shifts what comes after it: the offset 13 used for the mapping
// block and the expected counts would have to follow.
const std::vector<BlockRow>& commonBlock() {
  static const std::vector<BlockRow> rows = {
      {"compatibility_with", kParamInt, -1, intIs(0), "enum=(0:Max;1:Maya); startRollout=(Common), gpuSupport=(full)"},
      {"alpha_from_intensity", kParamInt, -1, intIs(0),
       "enum=(0:Bitmap alpha;1:Color intensity/luminance;2:Force opaque), gpuSupport=(full)"},
      {"invert", kParamBool, -1, intIs(0), "gpuSupport=(full)"},
      {"invert_alpha", kParamBool, -1, intIs(1), "enable=(::invert=1), gpuSupport=(none)"},
      {"color_mult", kParamTexture, -1, acolorIs({{1, 1, 1}, 1}), "gpuSupport=(full)"},
      {"color_offset", kParamTexture, -1, acolorIs({{0, 0, 0}, 0}), "gpuSupport=(full)"},
      {"alpha_mult", kParamTextureFloat, -1, floatIs(1), "gpuSupport=(full)"},
      {"alpha_offset", kParamTextureFloat, -1, floatIs(0), "gpuSupport=(full)"},
      {"nouvw_color", kParamTexture, -1, acolorIs({{0.5f, 0.5f, 0.5f}, 1}),
       "displayName=(No UVs Color), gpuSupport=(partial)"},
      {"color", kParamOutputTexture, -1, noDefault(), "gpuSupport=(none)"},
      {"out_transparency", kParamOutputTexture, -1, noDefault(), "gpuSupport=(none)"},
      {"out_alpha", kParamOutputTextureFloat, -1, noDefault(), "gpuSupport=(none)"},
      {"out_intensity", kParamOutputTextureFloat, -1, noDefault(), "startRollout=(<EndRollout>), gpuSupport=(none)"},
  };
  // Returning a reference is possible because the vector is static and lives on after the call.
  return rows;
}

// Says which form of the mapping block follows the common block, and so where a type's own
// parameters begin. Wrap and Tile have 16 declarations and lead to index 29, NoWrap has 15 and
// leads to index 28, and None has nothing and leads to index 13.
enum class Mapping { None, Wrap, NoWrap, Tile };

// Builds the 16 rows of the Wrap form and derives the other forms from them, so the declarations
// they share are written once. Unlike the common block it returns a fresh vector, because the rows
// differ with the variant.
std::vector<BlockRow> mappingBlock(Mapping variant) {
  // Shared by the four placement numbers u, v, w and h, which are enabled for crop as well as for
  // place. The jitter and the two tile switches have texts of their own, since they apply to
  // placement 2 alone.
  const char* placed = "enable=(::placement_type=1; ::placement_type=2), gpuSupport=(partial)";
  // The common start of three meta texts, left with an open parenthesis that each ending closes.
  // With "amount), gpuSupport=(none)" appended, the display name becomes "UV noise amount".
  const char* noise = "enable=(::uv_noise_on=1), displayName=(UV noise ";
  // Static because the rows keep only a pointer to the characters. The returned vector outlives
  // this call, and with a local string its pointers would dangle as soon as the function returned.
  // The same holds for the next two strings.
  static const std::string amount = std::string(noise) + "amount), gpuSupport=(none)";
  static const std::string levels = std::string(noise) + "levels), gpuSupport=(none)";
  static const std::string size = std::string(noise) + "size), gpuSupport=(none)";
  // Rows are in declaration order, and the switch below relies on the second one being the wrap
  // flag. A row inserted before it would make the variants drop or replace the wrong declaration.
  std::vector<BlockRow> rows = {
      {"uvwgen", kParamPlugin, -1, accepts(2014021801), "startRollout=(Mapped), gpuSupport=(full)"},
      {"wrap", kParamBool, -1, intIs(1), "gpuSupport=(partial)"},
      {"placement_type", kParamInt, -1, intIs(0),
       "enum=(0:Whole texture is valid;1:Crop;2:Place), gpuSupport=(partial)"},
      {"u", kParamFloat, -1, floatIs(0), placed},
      {"v", kParamFloat, -1, floatIs(0), placed},
      {"w", kParamFloat, -1, floatIs(1), placed},
      {"h", kParamFloat, -1, floatIs(1), placed},
      {"jitter", kParamFloat, -1, floatIs(0), "enable=(::placement_type=2), gpuSupport=(none)"},
      {"tile_u", kParamBool, -1, intIs(0), "enable=(::placement_type=2), gpuSupport=(partial)"},
      {"tile_v", kParamBool, -1, intIs(0), "enable=(::placement_type=2), gpuSupport=(partial)"},
      {"uv_noise_on", kParamBool, -1, intIs(0), "displayName=(UV noise on), gpuSupport=(none)"},
      {"uv_noise_animate", kParamBool, -1, intIs(0),
       "enable=(::uv_noise_on=1), displayName=(Animate UV noise), gpuSupport=(none)"},
      {"uv_noise_amount", kParamFloat, -1, floatIs(1), amount.c_str()},
      {"uv_noise_levels", kParamFloat, -1, floatIs(1), levels.c_str()},
      {"uv_noise_size", kParamFloat, -1, floatIs(1), size.c_str()},
      {"un_noise_phase", kParamFloat, -1, floatIs(0),
       "enable=(::uv_noise_on=1, ::uv_noise_animate=1), displayName=(UV noise phase); "
       "startRollout=(<EndRollout>), gpuSupport=(none)"},
  };
  switch (variant) {
    case Mapping::None:
      // An empty block makes the comparison loop do nothing, so for these types only the common 13
      // declarations are proved. It does not say that they have no mapping parameters:
      // TexXSIBitmap is listed this way and is compared with the Tile form separately.
      return {};
    case Mapping::Wrap:
      // The rows as written are already this form, so nothing is changed.
      break;
    case Mapping::NoWrap:
      // Removes the wrap flag, and the rows behind it move up by one. In a type's list,
      // placement_type then stands at index 14 instead of 15, and the last row at 27 instead of
      // 28.
      rows.erase(rows.begin() + 1);
      break;
    case Mapping::Tile:
      // Replaces the wrap flag in place, so the later rows keep their positions. The parameter
      // changes from a switch to a choice of five modes, with 1, tiling in both directions, as its
      // default.
      rows[1] = {"tile", kParamInt, -1, intIs(1),
                 "enum=(0:No tiling;1:Tile in UV;2:Tile in U;3:Tile in V;4:Tile in UV, but no filter tiling), "
                 "gpuSupport=(partial)"};
      break;
  }
  return rows;
}

// Compares a run of declarations with the rows, one by one, starting at index first. With first at
// 13, row 0 is held against definition 13, row 1 against 14, and so on. What comes before or after
// the run is not looked at, so the length of the list has to be checked elsewhere.
void expectBlock(const KeloParameterListDesc& list, int first, const std::vector<BlockRow>& rows) {
  // With no rows the loop ends at once and nothing is compared, which is how the None form passes.
  for (size_t i = 0; i < rows.size(); ++i) {
    const BlockRow& row = rows[i];
    SCOPED_TRACE(row.name);
    // The row number is converted because the list is indexed with int while the vector counts in
    // size_t.
    const KeloParamDef* d = list.getParamDef(first + static_cast<int>(i));
    // In a helper this assertion leaves only the helper. The calling test goes on with its next
    // block or type, so one faulty list does not hide the others.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, row.name);
    EXPECT_EQ(d->type, row.kind);
    EXPECT_EQ(d->count, row.count);
    // The check gets the whole definition and not just the default, so it can also look at fields
    // such as the accepted interface.
    row.value(*d);
    // A missing text would already differ from the expected one, but the assertion reports it as
    // missing and skips the rest of the block.
    ASSERT_NE(d->meta, nullptr);
    EXPECT_STREQ(d->meta, row.meta);
  }
}

// Sorts types by the mapping form they use, so the block for a form is built once and compared
// with all the types of that group.
struct BlockCase {
  Mapping mapping;
  std::vector<const char*> types;
};

// Checks the opening of 82 lists: first the 13 common declarations, then the mapping form of the
// group. A type's own parameters after the blocks are not compared here. For TexChecker, in the
// NoWrap group, the blocks cover 13 + 15 = 28 of its 31 declarations and leave three.
TEST_F(TextureTypes, TextureListsOpenWithTheirBlocks) {
  // Where a type belongs follows from its second mapping declaration: none, a wrap flag, the
  // placement type straight away, or a tiling mode. Placed in a wrong group, it fails from index
  // 14 on, or already at 13 if it has no such block there.
  const BlockCase cases[] = {
      {Mapping::None,
       {"TexXSILayered",
        "TexXSIColorMix",
        "TexXSIColorBalance",
        "TexXSIRGBAKeyer",
        "TexXSIHLSAdjust",
        "TexXSIIntensity",
        "TexXSIColorCorrection",
        "texXSIColor2Vector",
        "texXSIColor2Alpha",
        "TexXSIScalar2Color",
        "TexXSIBitmap",
        "TexColorSwitch",
        "TexColor8Mix",
        "TexLayered",
        "TexLayeredNuke",
        "TexStencil",
        "TexMaxPointCloudColor",
        "TexThinFilm",
        "TexComplexFresnel",
        "TexNormalMapFlip",
        "TexOutput",
        "TexFalloff",
        "TexMix",
        "TexLayeredMax",
        "TexCompMax",
        "TexDistance"}},
      {Mapping::NoWrap,
       {"TexXSISnow",
        "texRenderHair",
        "TexParticleShape",
        "TexXSINormalMap",
        "TexXSIGradient",
        "TexXSIWood",
        "TexXSIVein",
        "TexXSIRock",
        "TexXSIRipple",
        "TexXSIFlagstone",
        "TexXSIFabric",
        "TexXSICell",
        "TexBillboardParticle",
        "TexRamp",
        "TexGrid",
        "TexCloth",
        "TexChecker",
        "TexBulge",
        "TexSoftbox",
        "TexMayaCloth",
        "ParticleTex",
        "TexSimplexNoise",
        "TexWaves",
        "TexDent",
        "TexGradient",
        "TexNoiseMax",
        "TexMarbleMax",
        "TexSwirl",
        "TexTiles",
        "TexSpeckle",
        "TexSmoke",
        "TexStucco",
        "TexSplat",
        "TexGradRamp",
        "TexBerconWood",
        "TexBerconTile",
        "TexBerconNoise",
        "TexBerconGrad",
        "TexBerconDistortion",
        "TexCellular",
        "TexC4DNoise"}},
      {Mapping::Wrap,
       {"TexWood", "TexSnow", "TexRock", "TexNoise", "TexMarble", "TexLeather", "TexGranite", "TexMayaStucco",
        "TexMayaSolidFractal", "TexMayaMountain", "TexMayaLeather", "TexNoiseMaya", "MayaProjectionTex"}},
      {Mapping::Tile, {"TexCustomBitmap", "TexBitmap"}},
  };
  size_t types = 0;
  for (const BlockCase& c : cases) {
    // Built outside the inner loop because it depends only on the group.
    const std::vector<BlockRow> mapping = mappingBlock(c.mapping);
    for (const char* type : c.types) {
      SCOPED_TRACE(type);
      // Ends the test on an unknown name before its parameter list is asked for.
      ASSERT_NE(desc(type), nullptr);
      const KeloParameterListDesc& list = params(type);
      expectBlock(list, 0, commonBlock());
      // The offset is the number of common declarations. It has to stay equal to the size of the
      // common block, or the two comparisons would overlap or leave a gap.
      expectBlock(list, 13, mapping);
      ++types;
    }
  }
  // The groups hold 26, 41, 13 and 2 types. The sum protects against a name lost while types are
  // moved between groups.
  EXPECT_EQ(types, 82u);
  // The two blocks and nothing else.
  EXPECT_EQ(params("TexCustomBitmap").getNumParamDefs(), 29);
  // 13 is the common block alone, just as the 29 before it is 13 common and 16 mapping
  // declarations. With the block checks above, these two lists are known completely in name, kind,
  // count and meta text.
  EXPECT_EQ(params("TexMaxPointCloudColor").getNumParamDefs(), 13);
  // The XSI bitmap writes out the mapping block with `tile` in its own table.
  expectBlock(params("TexXSIBitmap"), 13, mappingBlock(Mapping::Tile));
}

// Whether `type` declares its first `count` parameters exactly as `source`
// does, in descriptions of its own.
void expectSamePrefix(const KeloParameterListDesc& type, const KeloParameterListDesc& source, int count) {
  // Both lengths are checked before the loop, because the loop dereferences the definitions
  // without testing them. If either list is too short, the helper returns here.
  ASSERT_GE(type.getNumParamDefs(), count);
  ASSERT_GE(source.getNumParamDefs(), count);
  // Different lists are required as an expectation only, so the comparison still runs and shows
  // any further differences.
  EXPECT_NE(&type, &source);
  for (int i = 0; i < count; ++i) {
    const KeloParamDef& a = *type.getParamDef(i);
    const KeloParamDef& b = *source.getParamDef(i);
    SCOPED_TRACE(b.name);
    // Separate lists could still share single definitions, so the addresses are compared for each
    // pair as well.
    EXPECT_NE(&a, &b);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.count, b.count);
    // Compared apart from the values, because a default of zero and no default at all could
    // otherwise look the same.
    EXPECT_EQ(a.hasDefault, b.hasDefault);
    EXPECT_EQ(a.acceptedInterface, b.acceptedInterface);
    EXPECT_EQ(a.transformFlag, b.transformFlag);
    // The default is compared in four forms whatever the kind of the parameter is, so no choice by
    // kind is needed here.
    EXPECT_EQ(a.defaultValue.acolor, b.defaultValue.acolor);
    EXPECT_EQ(a.defaultValue.floatValue, b.defaultValue.floatValue);
    EXPECT_EQ(a.defaultValue.intValue, b.defaultValue.intValue);
    EXPECT_EQ(a.defaultValue.vector, b.defaultValue.vector);
    // Both must have a meta text or neither. The text itself is compared only when both exist.
    EXPECT_EQ(a.meta == nullptr, b.meta == nullptr);
    if (a.meta && b.meta) {
      EXPECT_STREQ(a.meta, b.meta);
    }
  }
}

// A pair of lists with a common beginning. When the two numbers are equal, the type has nothing
// beyond the shared part; when the total is larger, the rest are parameters of its own.
struct PrefixCase {
  const char* type;
  const char* source;
  // May be smaller than the source's own length: KeloScene matches the first 69 declarations of
  // KeloSceneAsset, which has 74.
  int count;      // declared alike
  // Checked separately because the prefix comparison says nothing about what follows.
  // UVWGenChannel matches 14 declarations and has 17, so three are its own.
  int typeTotal;  // all of the type's declarations
};

// Ties lists that must stay alike to one another, so a change in one of them that is not repeated
// in the other fails here. The checks after the loop mark where the shorter lists stop and the
// longer ones go on.
TEST_F(TextureTypes, ListsDeclaredAsAnotherTypesList) {
  // TexMultiFloat is the one row where both lists have the same length and still part: TexMulti
  // has 15 declarations too, but only the first 13 are alike.
  const PrefixCase cases[] = {
      {"KeloScene", "KeloSceneAsset", 69, 69},
      {"VolumeFog", "VolumeScatterFog", 7, 7},
      {"UVWGenPlanarWorld", "UVWGenMaxPointCloud", 14, 14},
      {"UVWGenObjectBBox", "UVWGenMaxPointCloud", 14, 14},
      {"UVWGenChannel", "UVWGenMaxPointCloud", 14, 17},
      {"xsiUVWGenChannel", "UVWGenMaxPointCloud", 14, 25},
      {"TexXSIWeightmapColorLookup", "TexXSIVertexColorLookup", 4, 4},
      {"TexXSIWeightmapLookup", "TexXSIVertexColorLookup", 4, 4},
      {"LightSpotMax", "LightDirectMax", 55, 55},
      {"LightOmniMax", "LightDirectMax", 50, 50},
      {"TexMultiFloat", "TexMulti", 13, 15},
  };
  for (const PrefixCase& c : cases) {
    // Names the type of the pair; the helper adds the parameter, so a failure shows both.
    SCOPED_TRACE(c.type);
    expectSamePrefix(params(c.type), params(c.source), c.count);
    EXPECT_EQ(params(c.type).getNumParamDefs(), c.typeTotal);
  }
  // The source goes on for five declarations after the shared 69.
  EXPECT_EQ(params("KeloSceneAsset").getNumParamDefs(), 74);
  // Index 69 is the first one behind the shared part, so this pins the place where the asset's own
  // parameters begin.
  EXPECT_STREQ(params("KeloSceneAsset").getParamDef(69)->name, "asset_name");
  // Absence is checked by name as well, because an equal count alone would not show that one of
  // the asset's parameters had taken the place of another.
  EXPECT_EQ(params("KeloScene").findParamDef("asset_name"), nullptr);
  EXPECT_EQ(params("KeloScene").findParamDef("asset_param_override"), nullptr);
  EXPECT_EQ(params("VolumeScatterFog").getNumParamDefs(), 14);
  // Index 54 is the last of 55. Together with the omni light's last index of 49 it shows that the
  // shorter list is the longer one cut after shadowRadius2.
  EXPECT_STREQ(params("LightDirectMax").getParamDef(54)->name, "rect_aspect");
  EXPECT_STREQ(params("LightOmniMax").getParamDef(49)->name, "shadowRadius2");
  // A parameter of the other two Max lights must not be found in the omni light, whose list ends
  // after 50 declarations.
  EXPECT_EQ(params("LightOmniMax").findParamDef("overshoot"), nullptr);
  // The added parameters of the XSI channel generator carry no meta text.
  for (int i = 14; i < 25; ++i) EXPECT_EQ(params("xsiUVWGenChannel").getParamDef(i)->meta, nullptr) << i;
}

// Spot checks on single declarations that a tidy-minded edit would be likely to change: unusual
// meta texts, a null text default, list counts, and kinds that accept an uncommon id.
TEST_F(TextureTypes, SceneDecalClipperVolumeAndFogEdgeCases) {
  // Each row names a type, a parameter, its kind, its count and one check. One check covers one
  // property, so a parameter whose default and meta text both matter takes two rows. Meta texts
  // are expected exactly as declared, down to "minValue(0)" without an equals sign and a double
  // space in a display name.
  const SpotCase cases[] = {
      {"KeloSceneAsset", "anim_length", kParamInt, -1, intIs(0)},
      {"KeloScene", "anim_length", kParamInt, -1, metaHas("minValue=(1)")},
      {"KeloSceneAsset", "mw_gi_surface_id", kParamInt, -1,
       metaIs("displayName=(GI surface ID), minValue(0), startRollout=(Miscellaneous)")},
      {"KeloScene", "mw_gi_quality_multiplier", kParamFloat, -1,
       metaIs("displayName=(GI quality mult.), minValue(0.01)")},
      {"SettingsVertexBaker", "color_set_name", kParamString, -1, textIs(nullptr)},
      {"PluginParameterStore", "acolor", kParamAColor, -1, acolorIs({{0, 0, 0}, 1})},
      {"PluginParameterStore", "object", kParamPlugin, -1, accepts(2004287487)},
      {"PluginParameterStore", "double", kParamDouble, -1, doubleIs(0)},
      {"EnvironmentFog", "scale", kParamFloat, 3, floatIs(1)},
      {"EnvironmentFog", "gizmos", kParamPlugin, 0, accepts(2010030102)},
      {"SphereFade", "gizmos", kParamPlugin, 0, accepts(137707397144ull)},
      {"VolumeScatterFog", "thickness", kParamFloat, -1, floatIs(1e18f)},
      {"VolumeKeloToon", "compatibilityMode", kParamInt, -1,
       metaIs("startRollout=(), displayName=(Edge Sampling Compatibility), enum(0:Kelo 3; 1:Kelo Next), "
              "gpuSupport=(none)")},
      {"VolumeKeloToon", "toonMaterialOnly", kParamInt, -1,
       metaIs("displayName=(Toon  Material Only), gpuSupport=(none)")},
  };
  // The table only stores the checks. They run inside this call, which looks up each parameter in
  // the loaded library.
  expectSpotCases(*loaded_, cases);
  EXPECT_EQ(params("SettingsDecal").getNumParamDefs(), 1);
  // The scatter fog's huge thickness is the float nearest 1e18, not infinity.
  EXPECT_EQ(def("VolumeScatterFog", "thickness")->defaultValue.floatValue, 999999984306749440.0f);
  // The id does not fit in 32 bits. Cut to that width it would read 3837595927, so this fails if
  // it is narrowed anywhere between declaration and query.
  EXPECT_EQ(desc("KeloClipper")->getPluginID(), 201406091543ull);
  // The fog's gizmo kind is the mesh gizmo's type id, which is no interface.
  EXPECT_EQ(desc("EnvFogMeshGizmo")->getPluginID(), 2010030102u);
  // The fog's gizmo list accepts 2010030102, but the gizmo type does not answer to that number as
  // an interface. Whoever looks for matching gizmos by interface alone will find none.
  EXPECT_FALSE(desc("EnvFogMeshGizmo")->supportsInterface(2010030102));
  EXPECT_EQ(params("EnvFogMeshGizmo").getNumParamDefs(), 4);
  // Covers all of the type's declarations, so a description or meta text added to any one of them
  // is noticed.
  for (int i = 0; i < params("SettingsVertexBaker").getNumParamDefs(); ++i) {
    EXPECT_EQ(params("SettingsVertexBaker").getParamDef(i)->description, nullptr);
    EXPECT_EQ(params("SettingsVertexBaker").getParamDef(i)->meta, nullptr);
  }
}

// Spot checks for the generators and the first XSI types. Several look alike but differ:
// mapping_type is a text with the default "spherical" in UVWGenEnvironment and an integer with the
// default 1 in xsiUVWGenEnvironment.
TEST_F(TextureTypes, UvwGeneratorAndXsiEdgeCases) {
  // The default and the meta text are separate facts. For variance_rot_max only the text is
  // checked for its mention of 360, and that says nothing about the default value stored in the
  // definition.
  const SpotCase cases[] = {
      // 3.141593 and 1.570796 as written, not the floats nearest pi and pi/2
      {"UVWGenProjection", "u_angle", kParamFloat, -1, floatIs(3.141593f)},
      {"UVWGenProjection", "v_angle", kParamFloat, -1, floatIs(1.570796f)},
      {"UVWGenRandomizer", "variance_u_max", kParamFloat, -1, floatIs(0)},
      {"UVWGenRandomizer", "variance_rot_max", kParamFloat, -1, metaHas("defaultValue=(360)")},
      {"UVWGenEnvironment", "mapping_type", kParamString, -1, textIs("spherical")},
      {"UVWGenEnvironment", "mapping_type", kParamString, -1, metaHas("string_enum=(angular;cubic;")},
      {"xsiUVWGenEnvironment", "mapping_type", kParamInt, -1, intIs(1)},
      {"UVWGenBercon", "offset_x2", kParamTextureFloat, -1, floatIs(0)},
      {"UVWGenBercon", "angle_z2", kParamTextureFloat, -1, [](const KeloParamDef& d) { EXPECT_EQ(d.hasDefault, 1); }},
      {"TexXSIMulti", "textures", kParamPlugin, 0, accepts(2005072101)},
      {"TexXSIMulti", "ids_list", kParamInt, 0, intIs(1)},
      {"volumeXSIMulti", "volumes", kParamPlugin, 0, accepts(137523307536ull)},
      {"volumeXSIMulti", "ids_list", kParamInt, 0, intIs(1)},
      {"TexXSIScalarInvert", "input", kParamTextureFloat, -1, noDefault()},
  };
  expectSpotCases(*loaded_, cases);
  // The float for 3.141593 lies one step, about 0.00000024, above the float nearest pi. Replacing
  // the literal with a pi constant would look harmless and would change the default, and this
  // comparison makes that visible.
  EXPECT_NE(def("UVWGenProjection", "u_angle")->defaultValue.floatValue, static_cast<float>(3.14159265358979));
  EXPECT_EQ(params("TexXSIScalarInvert").getNumParamDefs(), 1);
  // The two names are the ends of a run of nine declarations. A parameter inserted between them
  // would make the distance 9, and one removed would make it 7.
  EXPECT_EQ(
      params("UVWGenBercon").findParamDefIndex("angle_z2") - params("UVWGenBercon").findParamDefIndex("offset_x2"), 8);
}

// Spot checks for the largest mix of types, followed by counts of outputs, the position of the
// mode parameters and lookups by long ids.
TEST_F(TextureTypes, ProceduralUtilitySwitchAndFileTextureEdgeCases) {
  // Numbered families are sampled at their ends and where the default changes. In TexXSIGradient
  // the first two positions default to 0 and 1, while the third and the eighth default to -1. In
  // TexColorSwitch, value0 and value7 default to their own numbers.
  const SpotCase cases[] = {
      // XSI and procedural textures
      {"TexXSIGradient", "pos_color1", kParamFloat, -1, floatIs(0)},
      {"TexXSIGradient", "pos_color2", kParamFloat, -1, floatIs(1)},
      {"TexXSIGradient", "pos_color3", kParamFloat, -1, floatIs(-1)},
      {"TexXSIGradient", "pos_color8", kParamFloat, -1, floatIs(-1)},
      {"TexXSIGradient", "input", kParamFloat, -1, floatIs(-1)},
      {"TexXSIGradient", "alpha_factor", kParamTextureFloat, -1, noDefault()},
      {"TexColor8Mix", "inuse1", kParamBool, -1, intIs(0)},
      {"TexColor8Mix", "inuse7", kParamBool, -1, intIs(0)},
      {"TexColorSwitch", "switch_value", kParamTextureInt, -1, intIs(0)},
      {"TexColorSwitch", "value0", kParamInt, -1, intIs(0)},
      {"TexColorSwitch", "value7", kParamInt, -1, intIs(7)},
      {"TexSurfIncidence", "invert", kParamInt, -1, intIs(0)},
      {"TexXSIWood", "frequency", kParamVector, -1, vectorIs({1, 1, 1})},
      {"TexXSIVein", "scale", kParamColor, -1, colorIs({1, 1, 1})},
      {"TexXSIFlagstone", "scale", kParamColor, -1, colorIs({1, 1, 1})},
      {"TexXSIFabric", "scale", kParamColor, -1, colorIs({1, 1, 1})},
      {"TexXSICell", "scale", kParamColor, -1, colorIs({1, 1, 1})},
      // colour, scalar and vector utilities
      {"TexScalarCurve", "keys", kParamFloat, 0, floatIs(0)},
      {"TexRgbaCombine", "alpha", kParamTextureFloat, -1, noDefault()},
      {"TexFloatOp", "mode", kParamInt, -1, intIs(2)},
      {"TexAColorOp", "mode", kParamInt, -1, intIs(0)},
      {"TexRandom", "seed", kParamInt, -1, intIs(42)},
      {"TexVectorOp", "vector_b", kParamTextureVector, -1, vectorIs({0, 0, 0})},
      {"TexVectorOp", "mult_b", kParamTextureFloat, -1, floatIs(1)},
      {"TexBezierCurve", "num_bezier_points", kParamInt, -1, intIs(256)},
      {"TexBezierCurve", "use_end_tangents", kParamBool, -1, intIs(1)},
      {"TexBezierCurveColor", "num_bezier_points_b", kParamInt, -1, intIs(256)},
      {"TexBezierCurveColor", "use_end_tangents_r", kParamBool, -1, intIs(1)},
      // switches, samplers and IDs
      {"TexSwitchInt", "nodes", kParamPlugin, 0, accepts(2004287487)},
      {"TexSwitchInt", "values", kParamInt, 0, intIs(0)},
      {"TexSwitchFloat", "textures", kParamPlugin, 0, accepts(2005072101)},
      {"ExtMapChannels", "map_channels", kParamList, 0, noDefault()},
      {"TexSwitchTransform", "default_texture", kParamTextureTransform, -1,
       [](const KeloParamDef& d) {
         // The two parts of a transform are checked one after the other, so a failure shows
         // whether the matrix or the offset is off. All zeros would be wrong here: the matrix has
         // to be the identity.
         EXPECT_EQ(d.defaultValue.transform.m, Matrix::identity());
         // The extra parentheses keep the commas within the braces from being read as separators
         // between macro arguments.
         EXPECT_EQ(d.defaultValue.transform.offset, (Vector{0, 0, 0}));
       }},
      {"TexSwitchMatrix", "default_texture", kParamTextureMatrix, -1,
       [](const KeloParamDef& d) { EXPECT_EQ(d.defaultValue.matrix, Matrix::identity()); }},
      {"TexPatternID", "patterns", kParamString, 0, textIs(nullptr)},
      {"TexPatternID", "user_attribute", kParamString, -1, textIs("")},
      {"TexScatterSurfaceColor", "source", kParamInt, -1,
       metaIs("enum = (0:Shade/tint the instance with color sampled from the scatter surface face maps; 1::Shade/tint "
              "the instance with color sampled from custom map), gpuSupport=(none)")},
      {"TexForestColor", "tint_mode", kParamInt, -1, metaHas("enum = (")},
      {"TexSampler", "transform", kParamTransform, -1, flagIs(0)},
      {"TexSampler", "uv_index", kParamInt, -1, intIs(-1)},
      // file, volume and surface textures
      {"TexPtex", "a_channel", kParamInt, -1, intIs(-1)},
      {"TexPtex", "a_channel", kParamInt, -1, metaHas("minValue=(0)")},
      {"TexPtex", "alpha_type", kParamInt, -1, intIs(-1)},
      {"TexPtex", "ptex_file", kParamString, -1, metaIs("fileAsset=(ptx);")},
      {"TexDirt", "user_attribute", kParamString, -1,
       metaIs("enable=(::consider_same_object_only==4) gpuSupport=(none)")},
      {"TexTriPlanar", "random_mode", kParamInt, -1, metaHas("::random_frame_rotation=1) gpuSupport=(partial)")},
      {"TexOCIO", "context_keys", kParamString, 0, textIs(nullptr)},
      {"TexOCIO", "context_values", kParamString, 0, textIs(nullptr)},
      {"TexTriPlanar", "node_ref_transform", kParamTransform, -1, flagIs(1)},
      {"TexDirt", "render_nodes", kParamPlugin, 0, accepts(2004287487)},
      {"TexDirt", "affect_result_nodes", kParamPlugin, 0, accepts(2004287487)},
      {"TexDirt", "radius", kParamTextureFloat, -1, floatIs(10)},
      {"TexVoxelData", "fuel", kParamFloat, 0, nullptr},
      {"TexVoxelData", "out_fuel", kParamOutputTexture, -1, noDefault()},
  };
  expectSpotCases(*loaded_, cases);
  EXPECT_EQ(params("TexRgbaSplit").getNumParamDefs(), 4);
  EXPECT_EQ(params("TexSampler").getNumParamDefs(), 64);
  // Counts the outputs by adding each true as 1. Of the 64 declarations 58 are outputs, which
  // leaves six inputs.
  int outputs = 0;
  for (int i = 0; i < 64; ++i) outputs += params("TexSampler").getParamDef(i)->isOutput();
  EXPECT_EQ(outputs, 58);
  // 27 outputs between the float operator's inputs and its mode; 37 after
  // the colour operator's mode.
  EXPECT_EQ(params("TexFloatOp").findParamDefIndex("mode"), 29);
  // Subtracts the declarations up to and including the mode: 43 - 5 - 1 = 37, with the mode at
  // index 5. This is the reverse of the float operator, whose outputs come before its mode.
  EXPECT_EQ(params("TexAColorOp").getNumParamDefs() - params("TexAColorOp").findParamDefIndex("mode") - 1, 37);
  // The misspelt name is the name a scene uses.
  ASSERT_NE(desc("TexDisplacacementRestrict"), nullptr);
  // The name with the regular spelling must stay unknown. Registering it as well, or renaming the
  // type, would fail here.
  EXPECT_EQ(desc("TexDisplacementRestrict"), nullptr);
  EXPECT_EQ(desc("MeshGeometryTrim")->getPluginID(), 202305191u);
  // These ids exceed 32 bits. Cut to that width, 20211019000 would become 3031149816, and the
  // lookup through the manager would look for the wrong number.
  for (uint64_t id : {20211019000ull, 20100607000ull, 20130827000ull}) {
    ASSERT_NE(loaded_->manager->getPluginDescById(id), nullptr) << id;
  }
}

// Checks parameters that belong together as a group: the keys of a curve, the three parts of a
// switch, and a value with the texture that replaces it.
TEST_F(TextureTypes, CurveSwitchCombinerAndBlocklessLists) {
  // Key and point lists of the curve textures: lists with the element 0.
  const std::pair<const char*, std::vector<const char*>> curves[] = {
      {"TexColorCurve", {"rkeys", "gkeys", "bkeys", "akeys"}},
      {"TexScalarCurve", {"keys"}},
      {"TexBezierCurve", {"points", "types"}},
      {"TexBezierCurveColor", {"points_r", "points_g", "points_b", "types_r", "types_g", "types_b"}},
  };
  // Each entry is a type with the names of its list parameters; the binding takes both apart by
  // reference, without copying the vectors.
  for (const auto& [type, names] : curves) {
    for (const char* name : names) {
      SCOPED_TRACE(std::string(type) + "." + name);
      // The lookup goes by name, so the position of a curve's lists within the type is left open.
      const KeloParamDef* d = def(type, name);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->count, 0);
      // Both the float and the integer form are read, because the table mixes lists of points with
      // lists of tangent types. One pair of checks then serves all of them.
      EXPECT_EQ(d->defaultValue.floatValue, 0.0f);
      EXPECT_EQ(d->defaultValue.intValue, 0);
    }
  }
  // A switch: its nodes, a parallel list, then one default.
  for (const char* type :
       {"TexSwitch", "TexSwitchInt", "TexSwitchFloat", "TexSwitchMatrix", "TexSwitchTransform", "UVWGenSwitch"}) {
    SCOPED_TRACE(type);
    const KeloParameterListDesc& list = params(type);
    // An assertion, since the next lines read the indices 0 to 2 without testing for null.
    ASSERT_EQ(list.getNumParamDefs(), 3);
    EXPECT_STREQ(list.getParamDef(0)->name, "nodes");
    EXPECT_EQ(list.getParamDef(0)->type, kParamPlugin);
    // The id is the common one that each type in the library answers to, so the switch's
    // declaration does not restrict its nodes by kind. The kind of the result shows only in the
    // last parameter.
    EXPECT_EQ(list.getParamDef(0)->acceptedInterface, kKeloPluginInterfaceId);
    EXPECT_EQ(list.getParamDef(0)->count, 0);
    // The second parameter is checked only for being a list, since neither its name nor its kind
    // is compared here. It runs beside the nodes, so both have to be lists.
    EXPECT_EQ(list.getParamDef(1)->count, 0);
    // The default is a single value and comes last, after the two lists.
    EXPECT_EQ(list.getParamDef(2)->count, -1);
  }
  // The combiners pair a value with a texture through their meta texts only.
  const SpotCase combiners[] = {
      {"TexCombineColor", "texture", kParamTexture, -1, metaHas("overrides=(color;texture_multiplier)")},
      {"TexCombineColor", "color", kParamColor, -1, metaHas("overridenBy=(texture)")},
      {"TexCombineColor", "texture_multiplier", kParamFloat, -1, metaHas("overridenBy=(texture)")},
      {"TexCombineFloat", "texture", kAnyKind, -1, metaHas("overrides=(value;texture_multiplier)")},
      {"TexCombineFloat", "value", kParamFloat, -1, metaHas("overridenBy=(texture)")},
      {"TexCombineColorLightMtl", "texture", kParamTexture, -1, metaIs("overrides=(color)")},
      {"TexCombineColorLightMtl", "color", kParamColor, -1, metaIs("overridenBy=(texture)")},
  };
  expectSpotCases(*loaded_, combiners);
  // Two textures of the XSI group declare no texture block.
  for (const char* type : {"TexXSIFalloff", "TexSurfIncidence"}) {
    EXPECT_EQ(def(type, "compatibility_with"), nullptr) << type;
    EXPECT_EQ(def(type, "nouvw_color"), nullptr) << type;
  }
}

// Spot checks for mapped, utility, Modo and particle textures, then the positions of parameters in
// lists that put their outputs first. Where a row has no check, only the kind and the count of the
// parameter matter.
TEST_F(TextureTypes, MappedUtilityModoAndParticleEdgeCases) {
  // TexMulti shows why default and meta text get separate rows: the stored default is black with
  // alpha 1, while the text speaks of 0.5 for each colour. Code that reads the default must take
  // it from the definition and not from the text.
  const SpotCase cases[] = {
      // mapped textures
      {"TexCustomBitmap", "un_noise_phase", kParamFloat, -1, nullptr},
      {"TexBitmap", "tile", kParamInt, -1, intIs(1)},
      {"TexLayered", "textures", kParamPlugin, 0, accepts(2004353026)},
      {"TexLayeredNuke", "textures", kParamPlugin, 0, accepts(2004353026)},
      {"TexRamp", "positions", kAnyKind, 0, nullptr},
      {"TexRamp", "colors", kAnyKind, 0, nullptr},
      {"TexRamp", "biases", kAnyKind, 0, nullptr},
      {"TexLayeredNuke", "opacities", kAnyKind, 0, nullptr},
      {"TexSoftbox", "grad_vert_pos", kParamList, -1, noDefault()},
      {"TexSoftbox", "grad_vert_col", kParamTexture, 0, noDefault()},
      {"TexSoftbox", "grad_vert", kParamPlugin, -1, accepts(2015032301)},
      {"TexSoftbox", "frame_pos", kParamList, -1, noDefault()},
      {"TexChecker", "black_color", kParamTexture, -1, acolorIs({{0, 0, 0}, 0})},
      {"TexChecker", "white_color", kParamTexture, -1, acolorIs({{1, 1, 1}, 1})},
      {"TexMayaSolidFractal", "depth1", kParamTexture, -1, acolorIs({{0, 8, 0}, 1})},
      // utility textures
      {"TexMulti", "default_texture", kParamTexture, -1, acolorIs({{0, 0, 0}, 1})},
      {"TexMulti", "default_texture", kParamTexture, -1, metaHas("defaultValue=(0.5,0.5,0.5,1.0)")},
      {"TexMultiFloat", "textures_list", kParamPlugin, 0, metaIs(nullptr)},
      {"TexMultiFloat", "default_texture", kParamTextureFloat, -1, metaIs(nullptr)},
      {"TexMultiFloat", "textures_list", kParamPlugin, 0, accepts(2005072101)},
      {"TexRemap", "float_positions", kAnyKind, 0, nullptr},
      {"TexRemap", "color_colors", kAnyKind, 0, nullptr},
      {"TexIDIntegerMap", "values", kParamInt, 0, nullptr},
      {"TexMultiX", "probs_list", kAnyKind, 0, nullptr},
      {"MtlSelectRE", "alpha_elements", kParamPlugin, 0, nullptr},
      // Modo types
      {"TexModoSampler", "locatorTransform", kParamTransform, -1, flagIs(1)},
      {"UVWGenModo", "gpu_override_transform", kParamTransform, -1, flagIs(0)},
      {"UVWGenModo", "uv_matrix", kParamMatrix, -1,
       [](const KeloParamDef& d) { EXPECT_EQ(d.defaultValue.matrix, Matrix::identity()); }},
      {"TexModoChanModLogic", "option_true", kParamInt, -1, metaIs("enum=(0:input1;1:intpu2;2:value_true)")},
      {"TexModoChanModColorCorrect", "hue", kParamTextureFloat, -1, metaIs("minValue=(-180.0f), maxValue=(180.0f)")},
      {"TexModoBlendLayersScalar", "background", kParamTextureFloat, -1, nullptr},
      {"TexModoBlendLayersScalar", "foreground_color", kParamTexture, -1, nullptr},
      {"TexModoBlendLayersColor", "foreground", kParamTexture, -1, nullptr},
      // procedural, hair, fluid and particle textures
      {"TexMayaFluidTransformed", "noise_size", kParamFloat, 0, floatIs(1)},
      {"TexMayaFluid", "color_values", kParamColor, 0, colorIs({1, 1, 1})},
      {"TexMayaFluid", "cell_size", kParamFloat, 0, nullptr},
      {"ParticleTex", "particle_systems", kParamPlugin, 0, nullptr},
      {"TexMayaFluidProcedural", "type", kParamInt, -1, metaHas("0:Constant(1.0); 1:X gradient;")},
      {"TexMayaFluidProcedural", "type", kParamInt, -1, metaHas("11:Double cone;)")},
      {"TexUserInteger", "default_value", kParamTextureInt, -1, nullptr},
      {"TexUserScalar", "default_value", kParamTextureFloat, -1, nullptr},
      {"TexUserColor", "default_color", kParamTexture, -1, acolorIs({{0.5f, 0.5f, 0.5f}, 1})},
      {"TexHairSampler", "hair_max_distance", kParamTextureFloat, -1, nullptr},
      {"TexKeloFurSampler", "fur_max_distance", kParamTextureFloat, -1, nullptr},
  };
  expectSpotCases(*loaded_, cases);
  // Index 13 directly follows the common block, which fills 0 to 12. This confirms that the two
  // layered textures have no mapping block in between.
  EXPECT_EQ(params("TexLayered").findParamDefIndex("textures"), 13);
  EXPECT_EQ(params("TexLayeredNuke").findParamDefIndex("textures"), 13);
  EXPECT_EQ(params("TexModoRayType").getNumParamDefs(), 7);
  // The type has 7 declarations and all of them are float outputs, so it has no input to set.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(params("TexModoRayType").getParamDef(i)->type, kParamOutputTextureFloat) << i;
  }
  // The two blend textures are separate types, but their mode numbers are described by the same
  // text. A mode added to one of them has to be added to the other.
  EXPECT_STREQ(def("TexModoBlendLayersScalar", "blend_mode")->meta, def("TexModoBlendLayersColor", "blend_mode")->meta);
  // The same number twice: a type id and an interface id are different things.
  EXPECT_EQ(desc("TexModoFresnelSchlick")->getPluginID(), 2014021801u);
  // The number is this type's id and also the interface that UVW generators answer to. The type
  // must not pass for a generator just because the numbers agree.
  EXPECT_FALSE(desc("TexModoFresnelSchlick")->supportsInterface(2014021801));
  // The samplers' outputs come before their single input.
  EXPECT_EQ(params("TexHairSampler").findParamDefIndex("hair_max_distance"), 7);
  EXPECT_EQ(params("TexKeloFurSampler").findParamDefIndex("fur_max_distance"), 4);
  // The user-attribute textures share three declarations.
  for (const char* param : {"attribute_priority", "compatibility_with", "user_attribute"}) {
    for (const char* type : {"TexUserScalar", "TexUserColor"}) {
      // Only two declarations are required to be identical in all compared fields. The three
      // names, including the third, are then held to the same position and the same meta text. The
      // defaults are left out, since their kind differs from type to type.
      expectSamePrefix(params(type), params("TexUserInteger"), 2);
      EXPECT_EQ(params(type).findParamDefIndex(param), params("TexUserInteger").findParamDefIndex(param));
      // Compares with the integer texture as the reference, so the other two are tied to each
      // other through it.
      EXPECT_STREQ(def(type, param)->meta, def("TexUserInteger", param)->meta);
    }
  }
  // These ids are above the 32-bit limit too. The last four are consecutive, 201708141847 to
  // 201708141850, so any rounding on the way would mix up neighbouring types.
  for (uint64_t id : {20110322000ull, 20050418401ull, 20110330000ull, 20060727000ull, 20051228000ull, 201708151200ull,
                      201708141847ull, 201708141848ull, 201708141849ull, 201708141850ull}) {
    ASSERT_NE(loaded_->manager->getPluginDescById(id), nullptr) << id;
  }
}

// Spot checks for the remaining groups, then rules that hold across whole groups of operator
// textures: which of them have alpha parameters and which have meta texts.
TEST_F(TextureTypes, MayaOperatorMaxBerconLightAndSkyEdgeCases) {
  // Parameters with one name in two types are listed twice where they differ. In TexBerconNoise
  // dist_map is a single texture, in TexBerconDistortion it is a list; use_dist is an integer in
  // TexBerconGrad and a switch in TexBerconNoise.
  const SpotCase cases[] = {
      // Maya utility nodes
      {"TexMeshVertexColor", "colors", kParamColor, 0, colorIs({0, 0, 0})},
      {"TexMeshVertexColor", "alphas", kParamFloat, 0, floatIs(1)},
      {"TexMeshVertexColor", "faces", kParamInt, 0, intIs(0)},
      {"TexPlusMinusAverage", "input1D", kParamPlugin, 0, accepts(2005072101)},
      {"TexPlusMinusAverage", "input3D", kParamPlugin, 0, accepts(2004353026)},
      {"TexToVector", "input", kParamPlugin, -1, accepts(2004287487)},
      {"TexUVWGenToTexture", "input", kParamPlugin, -1, accepts(2014021801)},
      {"MayaMultiplyDivide", "operation", kParamInt, -1, intIs(1)},
      {"MayaMultiplyDivide", "operation", kParamInt, -1, metaIs("enum=(1:Multiply; 2:Divide; 3:Power)")},
      {"TexDistanceBetween", "point2", kParamTexture, -1, acolorIs({{0, 0, 0}, 1})},
      {"TexDistanceBetween", "transform1", kParamTextureTransform, -1,
       [](const KeloParamDef& d) { EXPECT_EQ(d.defaultValue.transform.m, Matrix::identity()); }},
      {"MayaProjectionTex", "transparency_offset", kParamTexture, -1, noDefault()},
      {"TexStencil", "uvwgen", kParamPlugin, -1, accepts(2014021801)},
      // colour and float operators
      {"TexColorLogic", "color_a", kParamTexture, -1, acolorIs({{1, 0, 0.5f}, 1})},
      {"TexColorLogic", "color_b", kParamTexture, -1, acolorIs({{1, 0, 0.5f}, 1})},
      {"TexFloatCorrect", "clamp", kParamInt, -1, intIs(0)},
      {"TexColorCorrect", "col_clamp", kParamTextureFloat, -1, nullptr},
      {"TexColorCorrect", "alpha_clamp", kParamTextureFloat, -1, nullptr},
      {"TexColorMask", "mask_alpha_is_luminance", kParamFloat, -1, floatIs(0)},
      {"TexAnimationCurve", "points", kParamFloat, 0, nullptr},
      {"TexAnimationCurve", "tangent_types", kParamInt, 0, nullptr},
      // Max textures and procedural maps
      {"TexWaves", "seed", kParamInt, -1, intIs(30159)},
      {"TexWaves", "len_max", kParamFloat, -1, metaHas("maxValue=(1000000000.0)")},
      {"TexMix", "use_curve", kParamInt, -1, metaIs("attributes=(boolean), gpuSupport=(full)")},
      {"TexFalloff", "explicit_dir", kParamVector, -1, vectorIs({0, 0, 1})},
      {"TexFalloff", "explicit_dir", kParamVector, -1, metaHas("enable=(::type!=3,::type!=4,::direction_type=3)")},
      {"TexFalloff", "node_ref_offset", kParamVector, -1, vectorIs({0, 0, 0})},
      {"TexCompMax", "operator", kParamInt, -1, metaHas("maxValue=(8) gpuSupport=(full)")},
      {"TexLayeredMax", "blend_modes", kParamInt, 0, intIs(1)},
      {"TexLayeredMax", "opacities", kParamFloat, 0, floatIs(1)},
      {"TexGradRamp", "positions", kParamFloat, 0, floatIs(0.5f)},
      {"TexGradRamp", "interpolation", kParamInt, 0, intIs(1)},
      {"TexGradRamp", "texture_map", kParamTexture, -1, acolorIs({{0, 0, 0}, 0})},
      {"ColorCorrect", "texture_map", kParamTexture, -1, noDefault()},
      {"ColorCorrection", "texture_map", kParamTexture, -1, noDefault()},
      {"ColorCorrect", "alpha_channel", kParamInt, -1, intIs(0)},
      {"ColorCorrection", "rewire_alpha", kParamInt, -1, intIs(3)},
      // Bercon maps
      {"TexBerconWood", "low_tresh", kParamFloat, -1, floatIs(0.3f)},
      {"TexBerconNoise", "high_tresh", kParamFloat, -1, nullptr},
      {"TexBerconGrad", "positions", kParamFloat, -1, floatIs(0.5f)},
      {"TexBerconGrad", "colors", kParamTexture, 0, nullptr},
      {"TexBerconGrad", "use_dist", kParamInt, -1, nullptr},
      {"TexBerconNoise", "use_dist", kParamBool, -1, nullptr},
      {"TexBerconDistortion", "dist_map", kParamTexture, 0, noDefault()},
      {"TexBerconDistortion", "map_source", kParamTexture, 0, noDefault()},
      {"TexBerconNoise", "dist_map", kParamTexture, -1, noDefault()},
      {"TexBerconWood", "radial_freq", kParamFloat, -1, metaHas("minValue = (0.001)")},
      {"TexBerconWood", "radial_z", kParamFloat, -1, metaHas("minValue = (0.0)")},
      {"TexBerconTile", "pattern", kParamString, -1, textIs("0,1,1/.5,.5,1")},
      // Max lights and utility textures
      {"LightSpotMax", "hotspot", kParamFloat, -1, metaHas("maxValue=(3.14159265359)")},
      {"LightDirectMax", "fallsize", kParamFloat, -1, metaHas("maxValue=(3.14159265359)")},
      {"LightOmniMax", "channels_full", kParamPlugin, 0, accepts(2005101401)},
      {"LightDirectMax", "scene_name", kParamString, 0, textIs("")},
      {"TexC4DNoise", "type", kParamInt, -1, intIs(13)},
      {"TexC4DNoise", "type", kParamInt, -1, metaHas("enum=(1:Box;")},
      {"TexC4DNoise", "seed", kParamInt, -1, intIs(665)},
      {"TexCellular", "fractal_iterations", kAnyKind, -1,
       metaIs("enable=((::type=0; ::type=1), ::fractal=1), minValue=(1), maxValue=(100)")},
      {"TexCellular", "fractal_roughness", kAnyKind, -1,
       metaIs("enable=((::type=0; ::type=1), ::fractal=1), minValue=(0), maxValue=(1)")},
      {"TexCellular", "components", kParamOutputTextureVector, -1, metaIs(nullptr)},
      // sky, sun and scene settings
      {"SunLight", "shadow_color", kParamColor, -1, indexIs(sunParams_, 16)},
      {"SunLight", "shadow_color_tex", kParamTexture, -1, indexIs(sunParams_, 17)},
      {"TexSky", "sun_dir_only", kParamInt, -1, metaHas("attributes=(boolean)")},
      {"TexSky", "blend_angle", kParamFloat, -1, floatIs(5.739171f)},
      {"SunLight", "blend_angle", kParamFloat, -1, floatIs(5.739171f)},
      {"TexSky", "ozone", kParamFloat, -1, metaHas("enable=(::sky_model!=4) gpuSupport=(none)")},
      {"SunLight", "ozone", kParamFloat, -1, metaHas("enable=(::sky_model!=4) gpuSupport=(none)")},
      {"SettingsUnitsInfo", "ocio_config_file", kParamString, -1, metaIs("fileAsset=(ocio)gpuSupport=(full)")},
      {"KeloStereoscopicSettings", "shademap_file", kParamString, -1, metaHas("fileAsset=(klst;exr) fileAssetNames=(")},
      {"SunLight", "clouds_seed", kParamInt, -1, metaIs("enable = (::clouds_on != 0), gpuSupport=(full)")},
      {"KeloStereoscopicSettings", "top_merge_angle", kParamFloat, -1, floatIs(1.047198f)},
      {"KeloStereoscopicSettings", "bottom_merge_angle", kParamFloat, -1, metaHas("maxValue=(1.5707963)")},
      {"SphericalHarmonicsRenderer", "file_name", kParamString, -1, textIs("C:\\temp")},
      {"SphericalHarmonicsExporter", "file_name", kParamString, -1, textIs("C:\\temp")},
      {"SettingsKFB", "cc_settings", kParamInt, 0, intIs(0)},
      {"SettingsKFB", "version", kParamInt, -1, intIs(4)},
      {"SettingsKFB", "enable_kfb2", kParamBool, -1, intIs(1)},
  };
  // Must come before the next call. The two shadow colour rows check positions in the sun's list,
  // and the checks run only once the table is walked.
  sunParams_ = &params("SunLight");
  expectSpotCases(*loaded_, cases);
  // The declared value is pi/3 rounded to six decimals, 1.047198. The closer 1.0471976 is about
  // 0.0000004 smaller, which is enough to be a different float, so the rounded literal must stay.
  EXPECT_NE(def("KeloStereoscopicSettings", "top_merge_angle")->defaultValue.floatValue, 1.0471976f);
  // The three list parameters checked in the table above are all that the type declares.
  EXPECT_EQ(params("TexMeshVertexColor").getNumParamDefs(), 3);
  EXPECT_EQ(params("TexPlusMinusAverage").getNumParamDefs(), 7);
  // The colour forms carry an alpha beside each colour input; the logic
  // texture and the float forms carry none.
  for (const char* type : {"TexColorLogic", "TexFloatLogic", "TexFloatComposite", "TexFloatMask", "TexFloatCorrect",
                           "TexFloatConstant", "TexFloatCondition"}) {
    // All five names are tried on each of the seven types, whether or not the name would suit the
    // type. That makes 35 lookups, and all of them must find nothing.
    for (const char* alpha : {"alpha_a", "alpha_b", "in_alpha", "mask_alpha", "alpha"}) {
      EXPECT_EQ(def(type, alpha), nullptr) << type << "." << alpha;
    }
  }
  // Only the animation curve's three enums carry meta texts among the operators.
  int metas = 0;
  for (const char* type : {"TexFloatComposite", "TexComposite", "TexFloatMask", "TexColorMask", "TexFloatLogic",
                           "TexColorLogic", "TexFloatCorrect", "TexColorCorrect", "TexFloatConstant",
                           "TexColorConstant", "TexFloatCondition", "TexColorCondition", "TexAnimationCurve"}) {
    // The comparison with null adds 1 for each declaration that has a meta text. One sum over
    // thirteen types is enough, because any text added outside the animation curve pushes it above
    // 3.
    for (int i = 0; i < params(type).getNumParamDefs(); ++i) metas += params(type).getParamDef(i)->meta != nullptr;
  }
  EXPECT_EQ(metas, 3);
  // Every one of the nine render-engine texts defaults to the empty text.
  ASSERT_EQ(params("InfoRenderEngine").getNumParamDefs(), 9);
  for (int i = 0; i < 9; ++i) {
    const KeloParamDef& d = *params("InfoRenderEngine").getParamDef(i);
    EXPECT_EQ(d.type, kParamString);
    // A null default and an empty text are different things in this library: other parameters,
    // such as the names in TexPatternID, do have a null default. So the pointer is tested before
    // the characters are compared.
    ASSERT_NE(d.defaultValue.text, nullptr);
    EXPECT_STREQ(d.defaultValue.text, "");
  }
}

// A type with no declarations must still behave like the others: it has an empty list in its
// description, its instances have an empty list of their own, and they accept a parameter that
// nobody declared.
TEST_F(TextureTypes, TypesWithoutParametersStillGiveEachInstanceAList) {
  for (const char* type : {"TexParticleId", "TexParticleDiffuse", "TexMayaHairTransparency", "TexMayaHairIncandescence",
                           "TexMayaHairColor"}) {
    SCOPED_TRACE(type);
    ASSERT_NE(desc(type), nullptr);
    EXPECT_EQ(params(type).getNumParamDefs(), 0);
    // Four of these are colour textures and answer to the first id; TexParticleId gives integers
    // and answers to the second. One expression covers both, so the loop needs no special case.
    EXPECT_TRUE(desc(type)->supportsInterface(2004353026) || desc(type)->supportsInterface(2005072106));
    // Created through the manager by name, unlike the instances in the interface test, which come
    // straight from their descriptor. It is therefore also deleted through the manager.
    Plugin* instance = loaded_->manager->newPluginByName(type, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    KeloPluginInterface* iface = getKeloPluginInterface(instance);
    // The list object has to exist even when it is empty. Code that walks an instance's parameters
    // can then do so without a special case for these types.
    ASSERT_NE(iface->getParameterList(), nullptr);
    EXPECT_EQ(iface->getParameterList()->getNumParams(), 0);
    // Lives on the stack of the loop body, and the instance will refer to this very object. It is
    // declared after the instance, but the instance is deleted first, so no pointer to a dead
    // parameter remains.
    DefIntParam given("given", 3, 1);
    // The name is not declared by the type, and yet the call reports 1. An undeclared parameter is
    // accepted and not turned away.
    EXPECT_EQ(iface->setParameter(&given), 1);
    // Compares addresses: the instance hands back the object it was given and not a copy with the
    // same value.
    EXPECT_EQ(iface->getParameter("given"), &given);
    // Has to happen within the loop body, while the parameter set above still exists.
    EXPECT_EQ(loaded_->manager->deletePlugin(instance), 1);
  }
}

// One name is declared twice in this type, first as an output and later as an input. The test
// settles what the name means: lookup and setting go to the input at 31, while the output at 9
// keeps its place in the list and stays empty.
TEST_F(TextureTypes, ParticleTextureColorNamesItsInputAndKeepsBothIndices) {
  const KeloParameterListDesc& list = params("ParticleTex");
  // The fixed indices 9 and 31 are read next, so the length has to be right before they are used.
  ASSERT_EQ(list.getNumParamDefs(), 45);
  // Index 9 is the colour output that belongs to the common texture block.
  EXPECT_STREQ(list.getParamDef(9)->name, "color");
  EXPECT_EQ(list.getParamDef(9)->type, kParamOutputTexture);
  // The type's own declarations start at 28, after 13 common and 15 mapping ones, which makes this
  // the fourth of them.
  EXPECT_STREQ(list.getParamDef(31)->name, "color");
  EXPECT_EQ(list.getParamDef(31)->type, kParamColor);
  // White, as a plain colour without alpha. Kind and default together show that this really is the
  // input and not a second output.
  EXPECT_EQ(list.getParamDef(31)->defaultValue.color, (Color{1, 1, 1}));
  // The later declaration wins the lookup. A search that stopped at the first match would return
  // 9, and a scene that sets the colour would then reach an output.
  EXPECT_EQ(list.findParamDefIndex("color"), 31);

  Plugin* instance = loaded_->manager->newPluginByName("ParticleTex", nullptr, nullptr);
  KeloPluginInterface* iface = getKeloPluginInterface(instance);
  // Three different components, none of them equal to the default of 1, so the parameter cannot be
  // mistaken for the default.
  DefColorParam color("color", Color{0.25f, 0.5f, 0.75f}, 1);
  EXPECT_EQ(iface->setParameter(&color), 1);
  EXPECT_EQ(iface->getParameter("color"), &color);
  // Setting by name must fill the slot that the name lookup reports, so the index from the
  // description can be used directly on the instance's list.
  EXPECT_EQ(iface->getParameterList()->getParam(31), &color);
  // The output's slot stays null. It is neither filled along with the input nor removed, so the
  // indices after it do not shift.
  EXPECT_EQ(iface->getParameterList()->getParam(9), nullptr);
  // Deleted before the function ends, because the instance still refers to the local parameter.
  loaded_->manager->deletePlugin(instance);
}

}  // namespace
