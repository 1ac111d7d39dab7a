// What a material decides for the geometry bound to it: displacement and
// subdivision (rendered as a wrapper plug-in around the mesh), the volume it
// makes of a prim, its mesh light and its toon effect. A material prim owns
// one record that its sync fills; each geometry prim syncs a copy of its
// bound material's record into a record of its own, without owner.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <kutils/colour/color.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

// The input values of a material's volume shader node, and where its inputs
// are connected.
struct HdKeloVolumeSettings {
    std::map<PXR_NS::TfToken, PXR_NS::VtValue> volumeShaderTable;
    std::unordered_map<std::string, Kelo::PluginOutput> connections;
};

struct HdKeloPrimExportSettings {
    // Bit values of `requestFlags`.
    static constexpr std::uint8_t requestDisplacement = 1;
    static constexpr std::uint8_t requestSubdivision = 2;

    // A material's record names the material; a geometry's copy passes null.
    explicit HdKeloPrimExportSettings(PXR_NS::HdSprim* owningMaterial = nullptr);

    // A copy of the record of the material sprim at `materialPath`; a new
    // record when the path is empty or names no material sprim.
    static HdKeloPrimExportSettings fromMaterial(PXR_NS::HdSceneDelegate* delegate,
                                                 const PXR_NS::SdfPath& materialPath);

    PXR_NS::HdSprim* owner;
    // Primvar names the prims export as user attributes.
    std::set<PXR_NS::TfToken> userAttributeNames;
    Kelo::Plugin materialHandle;
    // Bit 0: the material reads every UV set of the geometry.
    int allUvSets = 0;

    // Displacement and subdivision, read by the wrapper plug-in.
    std::uint8_t requestFlags = 0;
    Kelo::PluginOutput displacementTexture;
    float displacementAmount = 1.0f;
    float displacementShift = 0.0f;
    bool keepContinuity = true;
    float waterLevel = -100.0f;
    std::int32_t extraA = 0;
    int mapChannel = 0;
    std::int32_t extraB = 0;
    bool cacheNormals = false;
    int objectSpaceDisplacement = 0;
    bool useGlobals = true;
    bool viewDependent = true;
    float edgeLength = 4.0f;
    int maxSubdivs = 256;
    bool useBounds = false;
    KUtils::Color minBound{0.0f, 0.0f, 0.0f};
    KUtils::Color maxBound{1.0f, 1.0f, 1.0f};
    std::string mapChannelName = "uv";
    // 0 is a 2-D displacement; 2, 3 and 4 select the vector displacement kinds.
    int displacementMode = 1;
    bool staticMode = true;
    bool extraC = false;
    bool displace2dMultiTile = false;
    int resolution = 256;
    int precision = 8;
    bool tightBounds = true;
    bool filterTexture = true;
    float filterBlur = 0.003f;
    bool preserveGeometryBorders = false;
    int preserveMapBorders = 1;
    bool classicCatmark = false;
    // The material's sync keys its displacement by a hash of its path and
    // `requestFlags`, so that a changed displacement is detected.
    std::uint64_t displacementHash = 0;
    std::uint64_t displacementKey = 0;

    // Volume: filled from the environment fog inputs and nodes of the material.
    std::string volumeName;
    std::int32_t volumeKind = 0;
    bool volumeEnabled = true;
    std::int32_t volumeMode = 0;
    Kelo::PluginOutput volumePlugin;
    Kelo::PluginOutput foamPlugin;
    HdKeloVolumeSettings volume;

    // Mesh light: filled from the material's light node; a changed material
    // compares these as a whole.
    std::int32_t directIllumination = 0;
    KUtils::Color lightColor{1.0f, 1.0f, 1.0f};
    float lightColorAlpha = 1.0f;
    Kelo::PluginOutput lightColorTexture;
    float colorMultiplier = 1.0f;
    Kelo::PluginOutput colorMultiplierTexture;
    std::string lightLpeLabel;
    bool emitBothSides = false;

    Kelo::PluginOutput toonReference;
    std::uint64_t toonKey = 0;
};

// Whether the prims of a material must export their mesh light again: the
// new record takes a texture, or the switch, colour, alpha, multiplier or
// label changed.
bool meshLightSettingsDiffer(const HdKeloPrimExportSettings& fresh, const HdKeloPrimExportSettings& previous);
// Whether the displacement and subdivision settings of two records differ.
bool subdivisionSettingsDiffer(const HdKeloPrimExportSettings& a, const HdKeloPrimExportSettings& b);
