// The per-object renderer settings a prim authors as attributes or primvars
// (object properties, volume and material render stats, toon outline,
// material wrapper, two Karma object attributes), one tracked parameter
// each, with a hash of the settings that shape the object-properties plug-in.
#pragma once

#include "hdKelo/sampled_value_map.h"
#include "hdKelo/tracked_param.h"

#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <array>
#include <cstdint>
#include <variant>

namespace HdKelo {

// Which group flag a hashed setting raises; `None` settings are not hashed.
enum class ObjPropertyGroup : std::uint8_t { None, Object, RenderStats, Wrapper };

using AColor = KUtils::AColor;
using Color = KUtils::Color;
using Text = std::string;

// name, kind, attribute, plug-in parameter, default, group, hash key
#define HD_KELO_OBJ_PROPERTIES(X)                                                                                    \
    X(holdoutmode, int, "karma:object:holdoutmode", "", 0, Object, 0x8bd54e8du)                                       \
    X(objectID, int, "kelo:ObjProperties_objectID", "", 0, None, 0u)                                                  \
    X(sssID, int, "kelo:ObjProperties_sssID", "", 0, None, 0u)                                                        \
    X(renderable, bool, "kelo:ObjProperties_renderable", "", true, None, 0u)                                          \
    X(nsamples, int, "kelo:ObjProperties_nsamples", "", 0, None, 0u)                                                  \
    X(velocity, int, "kelo:ObjProperties_velocity", "", 0, None, 0u)                                                  \
    X(vblur, int, "karma:object:vblur", "", 0, Object, 0xb7d06411u)                                                   \
    X(instance_velocity, int, "kelo:ObjProperties_instance_velocity", "", 0, None, 0u)                                \
    X(geometry_type, int, "kelo:ObjProperties_geometry_type", "", 0, None, 0u)                                        \
    X(rayserver_instancer, bool, "kelo:ObjProperties_rayserver_instancer", "", true, None, 0u)                        \
    X(wrap_into_rayserver, bool, "kelo:ObjProperties_wrap_into_rayserver", "", false, None, 0u)                       \
    X(instance_unpack, int, "kelo:ObjProperties_instance_unpack", "", 0, None, 0u)                                    \
    X(lpe_label, Text, "kelo:lpe_label", "", "", None, 0u)                                                            \
    X(volume_caust_mult, bool, "kelo:VolumeRenderStats_caust_mult", "caust_mult", true, Object, 0xd85a56bfu)          \
    X(volume_gen_gi_mult, float, "kelo:VolumeRenderStats_gen_gi_mult", "gen_gi_mult", 1.0f, Object, 0x24dea36du)      \
    X(volume_generate_caust, bool, "kelo:VolumeRenderStats_generate_caust", "generate_caust", true, Object,          \
      0xec4849c8u)                                                                                                    \
    X(volume_generate_gi, bool, "kelo:VolumeRenderStats_generate_gi", "generate_gi", true, Object, 0xac16500bu)      \
    X(volume_rec_gi_mult, float, "kelo:VolumeRenderStats_rec_gi_mult", "rec_gi_mult", 1.0f, Object, 0x1612a80au)      \
    X(volume_receive_caust, bool, "kelo:VolumeRenderStats_receive_caust", "receive_caust", true, Object, 0x0e5c2006u) \
    X(volume_receive_gi, bool, "kelo:VolumeRenderStats_receive_gi", "receive_gi", true, Object, 0x2825833au)         \
    X(hair_width, float, "kelo:GeomMayaHair_width", "", 1.0f, None, 0u)                                               \
    X(toon_on, bool, "kelo:Toon_on", "", true, None, 0u)                                                              \
    HD_KELO_TOON_PROPERTIES(X)                                                                                        \
    X(osd_subdiv_level, int, "kelo:GeomStaticMesh_osd_subdiv_level", "", 2, None, 0u)                                 \
    X(camera_visibility, bool, "kelo:MtlRenderStats_camera_visibility", "camera_visibility", true, RenderStats,     \
      0x0d548298u)                                                                                                    \
    X(reflections_visibility, bool, "kelo:MtlRenderStats_reflections_visibility", "reflections_visibility", true,  \
      RenderStats, 0x8247fa80u)                                                                                       \
    X(refractions_visibility, bool, "kelo:MtlRenderStats_refractions_visibility", "refractions_visibility", true,  \
      RenderStats, 0x69f58205u)                                                                                       \
    X(gi_visibility, bool, "kelo:MtlRenderStats_gi_visibility", "gi_visibility", true, RenderStats, 0xa41ce674u)    \
    X(shadows_visibility, bool, "kelo:MtlRenderStats_shadows_visibility", "shadows_visibility", true, RenderStats,  \
      0x83819bdfu)                                                                                                    \
    X(shadows_receive, bool, "kelo:MtlRenderStats_shadows_receive", "shadows_receive", true, RenderStats,          \
      0xdde65c18u)                                                                                                    \
    X(visibility, float, "kelo:MtlRenderStats_visibility", "visibility", 1.0f, RenderStats, 0x1db9195du)             \
    X(use_irrad_map, bool, "kelo:MtlWrapper_use_irrad_map", "use_irrad_map", false, Wrapper, 0x2ffbd25au)            \
    X(generate_gi, float, "kelo:MtlWrapper_generate_gi", "generate_gi", 1.0f, Wrapper, 0x8512ac19u)                  \
    X(receive_gi, float, "kelo:MtlWrapper_receive_gi", "receive_gi", 1.0f, Wrapper, 0x6a83ad39u)                     \
    X(generate_caustics, float, "kelo:MtlWrapper_generate_caustics", "generate_caustics", 1.0f, Wrapper,            \
      0xd7984999u)                                                                                                    \
    X(receive_caustics, float, "kelo:MtlWrapper_receive_caustics", "receive_caustics", 1.0f, Wrapper, 0xa42eb699u)   \
    X(alpha_contribution, float, "kelo:MtlWrapper_alpha_contribution", "alpha_contribution", 1.0f, Wrapper,         \
      0x94e51583u)                                                                                                    \
    X(matte_surface, bool, "kelo:MtlWrapper_matte_surface", "matte_surface", false, Wrapper, 0xe373bc74u)            \
    X(shadows, bool, "kelo:MtlWrapper_shadows", "shadows", false, Wrapper, 0xd1fc27dcu)                              \
    X(affect_alpha, bool, "kelo:MtlWrapper_affect_alpha", "affect_alpha", false, Wrapper, 0x51eea604u)               \
    X(shadow_tint_color, Color, "kelo:MtlWrapper_shadow_tint_color", "shadow_tint_color", (Color{0, 0, 0}), Wrapper, \
      0xc2065700u)                                                                                                    \
    X(shadow_brightness, float, "kelo:MtlWrapper_shadow_brightness", "shadow_brightness", 1.0f, Wrapper,            \
      0x90a16b79u)                                                                                                    \
    X(reflection_amount, float, "kelo:MtlWrapper_reflection_amount", "reflection_amount", 1.0f, Wrapper,            \
      0xff7db0e5u)                                                                                                    \
    X(refraction_amount, float, "kelo:MtlWrapper_refraction_amount", "refraction_amount", 1.0f, Wrapper,            \
      0x3387e2c8u)                                                                                                    \
    X(gi_amount, float, "kelo:MtlWrapper_gi_amount", "gi_amount", 1.0f, Wrapper, 0x5fea1a4fu)                        \
    X(no_gi_on_other_mattes, bool, "kelo:MtlWrapper_no_gi_on_other_mattes", "no_gi_on_other_mattes", false, Wrapper, \
      0xd8851783u)                                                                                                    \
    X(matte_for_secondary_rays, int, "kelo:MtlWrapper_matte_for_secondary_rays", "matte_for_secondary_rays", 0,     \
      Wrapper, 0xa46ff666u)                                                                                           \
    X(gi_surface_id, int, "kelo:MtlWrapper_gi_surface_id", "gi_surface_id", 0, Wrapper, 0xcbf3ff15u)                 \
    X(gi_quality_multiplier, float, "kelo:MtlWrapper_gi_quality_multiplier", "gi_quality_multiplier", 1.0f, Wrapper, \
      0x9aff62ccu)                                                                                                    \
    X(maya_background_shader_compatibility, bool, "kelo:MtlWrapper_maya_background_shader_compatibility",          \
      "maya_background_shader_compatibility", false, Wrapper, 0xbb3dbef9u)                                            \
    X(alpha_contribution_tex, float, "kelo:MtlWrapper_alpha_contribution_tex", "alpha_contribution_tex", 1.0f,      \
      Wrapper, 0x668d78b2u)                                                                                           \
    X(shadow_brightness_tex, float, "kelo:MtlWrapper_shadow_brightness_tex", "shadow_brightness_tex", 1.0f, Wrapper, \
      0xfe0c59ffu)                                                                                                    \
    X(reflection_filter_tex, AColor, "kelo:MtlWrapper_reflection_filter_tex", "reflection_filter_tex",              \
      (AColor{{1, 1, 1}, 1}), Wrapper, 0x361d579bu)                                                                   \
    X(trace_depth, int, "kelo:MtlWrapper_trace_depth", "trace_depth", -1, Wrapper, 0xe8faf2bfu)                      \
    X(generate_render_elements, bool, "kelo:MtlWrapper_generate_render_elements", "generate_render_elements", false, \
      Wrapper, 0x912b30aau)                                                                                           \
    X(reflection_exclude, Text, "kelo:MtlWrapper_reflection_exclude", "reflection_exclude", "", Wrapper,            \
      0xa1de0643u)                                                                                                    \
    X(reflection_list_is_inclusive, bool, "kelo:MtlWrapper_reflection_list_is_inclusive",                           \
      "reflection_list_is_inclusive", false, Wrapper, 0x3fc2cb51u)                                                    \
    X(refraction_exclude, Text, "kelo:MtlWrapper_refraction_exclude", "refraction_exclude", "", Wrapper,            \
      0xe73e5777u)                                                                                                    \
    X(refraction_list_is_inclusive, bool, "kelo:MtlWrapper_refraction_list_is_inclusive",                           \
      "refraction_list_is_inclusive", false, Wrapper, 0x8bdc1fb2u)

// The toon outline settings, which a geometry prim's node also keeps alone.
#define HD_KELO_TOON_PROPERTIES(X)                                                                                   \
    X(lineColor_tex, AColor, "kelo:Toon_lineColor_tex", "lineColor_tex", (AColor{{0, 0, 0}, 0}), None, 0u)           \
    X(lineWidth_tex, float, "kelo:Toon_lineWidth_tex", "lineWidth_tex", 1.0f, None, 0u)                              \
    X(widthType, int, "kelo:Toon_widthType", "widthType", 0, None, 0u)                                               \
    X(innerLineControl, bool, "kelo:Toon_innerLineControl", "innerLineControl", false, None, 0u)                     \
    X(lineWidthInner_tex, float, "kelo:Toon_lineWidthInner_tex", "lineWidthInner_tex", 1.0f, None, 0u)               \
    X(lineColorInner_tex, AColor, "kelo:Toon_lineColorInner_tex", "lineColorInner_tex", (AColor{{0, 0, 0}, 0}), None, \
      0u)                                                                                                             \
    X(opacity, float, "kelo:Toon_opacity", "opacity", 1.0f, None, 0u)                                                \
    X(opacity_tex, float, "kelo:Toon_opacity_tex", "opacity_tex", 1.0f, None, 0u)                                    \
    X(compensateExposure, bool, "kelo:Toon_compensateExposure", "compensateExposure", true, None, 0u)                \
    X(hideInnerEdges, bool, "kelo:Toon_hideInnerEdges", "hideInnerEdges", false, None, 0u)                           \
    X(materialEdges, bool, "kelo:Toon_materialEdges", "materialEdges", false, None, 0u)                              \
    X(toonChannelsOnly, bool, "kelo:Toon_toonChannelsOnly", "toonChannelsOnly", false, None, 0u)                     \
    X(normalThreshold, float, "kelo:Toon_normalThreshold", "normalThreshold", 0.7f, None, 0u)                        \
    X(overlapThreshold, float, "kelo:Toon_overlapThreshold", "overlapThreshold", 0.95f, None, 0u)                    \
    X(outerOverlapThreshold, float, "kelo:Toon_outerOverlapThreshold", "outerOverlapThreshold", 0.0f, None, 0u)      \
    X(minDepth, float, "kelo:Toon_minDepth", "minDepth", 0.001f, None, 0u)                                           \
    X(maxDepth, float, "kelo:Toon_maxDepth", "maxDepth", 10000.0f, None, 0u)                                         \
    X(doSecondaryRays, bool, "kelo:Toon_doSecondaryRays", "doSecondaryRays", false, None, 0u)                        \
    X(traceBias, float, "kelo:Toon_traceBias", "traceBias", 0.2f, None, 0u)                                          \
    X(distortion_tex, float, "kelo:Toon_distortion_tex", "distortion_tex", 0.0f, None, 0u)

using AnyTrackedParam = std::variant<TrackedParam<int>, TrackedParam<bool>, TrackedParam<float>, TrackedParam<Color>,
                                     TrackedParam<AColor>, TrackedParam<Text>>;

#define HD_KELO_COUNT_ROW(...) +1
inline constexpr std::size_t kObjPropertyCount = 0 HD_KELO_OBJ_PROPERTIES(HD_KELO_COUNT_ROW);
inline constexpr std::size_t kToonPropertyCount = 0 HD_KELO_TOON_PROPERTIES(HD_KELO_COUNT_ROW);
#undef HD_KELO_COUNT_ROW

// Positions of the settings in a record, in table order.
#define HD_KELO_ENUM_ROW(name, ...) name,
enum class ObjProperty : std::size_t { HD_KELO_OBJ_PROPERTIES(HD_KELO_ENUM_ROW) };
enum class ToonProperty : std::size_t { HD_KELO_TOON_PROPERTIES(HD_KELO_ENUM_ROW) };
#undef HD_KELO_ENUM_ROW

// A fixed list of tracked parameters of mixed kinds, addressed by position.
template <class Position, std::size_t Count>
struct TrackedParamTable {
    template <class T>
    TrackedParam<T>& param(Position position) {
        return std::get<TrackedParam<T>>(params[static_cast<std::size_t>(position)]);
    }
    template <class T>
    const TrackedParam<T>& param(Position position) const {
        return std::get<TrackedParam<T>>(params[static_cast<std::size_t>(position)]);
    }

    std::array<AnyTrackedParam, Count> params;
};

}  // namespace HdKelo

class HdKeloExporterInterface;
PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE

// The motion sampling a prim keeps beside its object properties: the
// velocity blur modes of the prim and of its instances, and the transform
// samples each takes.
struct HdKeloMotionSampling {
    // Motion samples of the node transform and deformation, and of the instance transforms.
    std::int32_t transformSampleCount = 0;
    std::int32_t instanceSampleCount = 0;
    // The velocity motion-blur modes of the last sync.
    std::int32_t velocityMode = 0;
    std::int32_t instanceVelocityMode = 0;
};

struct HdKeloObjProperties : HdKelo::TrackedParamTable<HdKelo::ObjProperty, HdKelo::kObjPropertyCount> {
    HdKeloObjProperties();
    // Binds every setting to the entry of `map` that holds its attribute, or
    // to nothing when the map has none. The map must outlive the record.
    explicit HdKeloObjProperties(const SampledValueMap& map);

    // Updates every setting from the entry of `map` for its attribute, at
    // `index`: a new or different readable value is stored, a missing entry
    // moves a set value to its default, and a present but unreadable value
    // leaves the setting as it was.
    void readValues(const SampledValueMap& map, int index);
    // Updates every bound setting from its entry's value at time 0, at
    // `index`; unbound settings stay as they are.
    void readBoundValues(int index);
    // Copies every setting that `other` has a value for, whole.
    void overlaySetValues(const HdKeloObjProperties& other);

    // Whether the object needs its own object-properties plug-in: a holdout,
    // or render stats or wrapper settings ever set.
    bool needsPlugin() const;
    bool hashDiffers(const HdKeloObjProperties& other) const noexcept { return hash != other.hash; }

    // Mixes the set hashed settings, in table order, into `hash` and raises
    // their group flags (which only construction clears); 0 when none is set.
    std::uint32_t computeHash();

    // A prim's step of its sync: reads the record from the prim's primvars,
    // then its motion sampling. The velocity mode is the object property's
    // when set, else the Karma velocity blur's, else the Karma attribute the
    // scene delegate answers; the instances' mode is the instance velocity
    // setting. A mode other than 0 takes one sample; otherwise the sample
    // count setting, and the exporter's count when it is 0. A changed
    // velocity mode dirties the velocities, the instancer and the transform,
    // a changed instance mode the instancer.
    static void sync(HdKeloObjProperties& record, HdKeloMotionSampling& motion, PXR_NS::HdSceneDelegate* delegate,
                     HdKeloExporterInterface& exporter, const PXR_NS::SdfPath& path, PXR_NS::HdDirtyBits* dirtyBits,
                     const SampledValueMap& sampledPrimvars);

    std::uint32_t hash = 0;
    bool hasObjectGroup = false;
    bool hasRenderStats = false;
    bool hasWrapper = false;
    // The map entry each setting reads, null when unbound; copies of a record
    // keep reading the same entries.
    std::array<const SampledValueMap::value_type*, HdKelo::kObjPropertyCount> sources{};
};

// Updates `param` from the entry of `map` for its attribute at time 0, at
// `index`; `found` tells whether the entry exists. Answers whether the
// setting changed, false without an entry.
template <class T>
bool readTrackedParam(TrackedParam<T>& param, const SampledValueMap& map, bool& found, int index) {
    const auto entry = map.find(param.attribute);
    found = entry != map.end();
    return found && param.update(valueAtTimeZero(entry->second), index);
}

// The toon outline settings of a geometry prim's node: no hash, no flags.
struct HdKeloToonSettings : HdKelo::TrackedParamTable<HdKelo::ToonProperty, HdKelo::kToonPropertyCount> {
    HdKeloToonSettings();
};
