// The light sprims: standard Hydra lights become one renderer light plug-in
// (with a texture chain for textured domes and rectangles); sprims whose type
// names a renderer light become a plug-in of that type filled from "kelo:"
// attributes. Both register in the exporter's light registry, follow light
// links, and are drawn through an instancer node when instanced.
#pragma once

#include "pxr/imaging/hf/perfLog.h"
#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/exporter/node.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/sampled_value_map.h"
#include "hdKelo/token_set.h"

#include "pxr/imaging/hd/light.h"
#include "pxr/imaging/hd/renderIndex.h"

#include <usdprovider/kelo_renderer.h>

#include <mutex>
#include <set>
#include <string>

class HdKeloExporter;

#define HD_KELO_LIGHT_TOKENS(X)                                                    \
    X(directType, "kelo:directType")                                               \
    X(enabled, "kelo:enabled")                                                     \
    X(nsamples, "kelo:nsamples")                                                   \
    X(sunIntensityMultiplier, "kelo:SunLight_intensity_multiplier")                \
    X(hsvHueOffset, "kelo:hsv_hue_offset")                                         \
    X(hsvSaturationOffset, "kelo:hsv_saturation_offset")                           \
    X(preGamma, "kelo:pre_gamma")                                                  \
    X(preprocess, "kelo:preprocess")                                               \
    X(texSkyUse, "kelo:TexSky_use")                                                \
    X(texSkySunPath, "kelo:TexSky_sun_path")                                       \
    X(domeTexAsBackground, "kelo:LightDome_use_dome_tex_as_background")            \
    X(transferFunction, "kelo:transfer_function")                                  \
    X(rgbColorSpace, "kelo:rgb_color_space")                                       \
    X(domeMappingType, "kelo:LightDome_mapping_type")                              \
    X(upVector, "kelo:up_vector")                                                  \
    X(keloDomeLight, "kelo:kelo_dome_light")                                       \
    X(cylinderSubdivs, "kelo:cylinder_light_subdivs")                              \
    X(cylinderCaps, "kelo:cylinder_light_caps")                                    \
    X(renderLightGeometry, "kelo:render_light_geometry")                           \
    X(karmaRenderLightGeo, "karma:light:renderlightgeo")                           \
    X(barndoorleft, "barndoorleft")                                                \
    X(barndoorright, "barndoorright")                                              \
    X(barndoortop, "barndoortop")                                                  \
    X(barndoorbottom, "barndoorbottom")
#define HD_KELO_LIGHT_FILTER_TOKENS(X)                       \
    X(lightFilterAsShader, "kelo_lightfilter_as_shader")     \
    X(texture, "texture")

HD_KELO_DECLARE_TOKEN_SET(HdKeloLightTokens, HD_KELO_LIGHT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(keloLightFilterTokens, HD_KELO_LIGHT_FILTER_TOKENS)

// What the exporter's light registry holds of a light-like sprim.
class HdKeloLightInterface {
public:
    virtual ~HdKeloLightInterface() = default;
    virtual Kelo::Plugin getPlugin() = 0;
    // Remembers a sprim (a dome whose sky takes this light as its sun) to
    // mark params-dirty whenever this light re-syncs.
    virtual void addDependent(const PXR_NS::SdfPath& path) = 0;
};

// What the instancer export keeps of a prim: its sample count (0: not set),
// the count handed to the instancer sync, and whether one transform sample
// is asked for.
struct HdKeloInstancerOptions {
    int sampleCount = 0;
    int instancerSamples = 0;
    int singleSample = 0;
};

// A Hydra prim that may be drawn through an instancer, with its plug-in
// bookkeeping; `InstanceKind` is what its instances are.
template <class T, int InstanceKind>
class HdKeloInstancable : public T, public HdKeloNode {
public:
    explicit HdKeloInstancable(const PXR_NS::SdfPath& id) : T(id) {}

protected:
    PXR_NS::SdfPath path;
    std::string pluginName;
    // 1: drawn through an instancer; -1 until the first instancer sync.
    int instancingMode = -1;
    HdKeloObjProperties objectProperties;
    HdKeloInstancerOptions instancerOptions;
    SampledValueMap sampledPrimvars;
    PXR_NS::SdfPath instancerId;
};

class HdKeloLightBase : public HdKeloInstancable<PXR_NS::HdLight, 2>, public HdKeloLightInterface {
public:
    using HdKeloInstancable::HdKeloInstancable;
    void addDependent(const PXR_NS::SdfPath& dependent) override;
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override { return AllDirty; }

protected:
    // The first step of every light sync: ids, instancer, primvars, object
    // properties and the instancing mode; may add dirty bits.
    void syncInstancing(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, PXR_NS::HdRenderIndex& index,
                        PXR_NS::HdDirtyBits* dirtyBits);
    // With the exporter's plug-in mutex held: the instancer node drawing an
    // instanced light, or the instancer plug-ins removed.
    void exportInstancerNode(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate, const Kelo::Plugin& source);

    std::set<PXR_NS::SdfPath> dependents;
    std::mutex dependentsMutex;
    // The velocity modes the object-properties step compares against; a
    // light's own sample counts come from its instancer options.
    HdKeloMotionSampling motionSampling;
};

class HdKeloLight final : public HdKeloLightBase {
public:
    HF_MALLOC_TAG_NEW("new HdKeloLight");

    HdKeloLight(const PXR_NS::SdfPath& id, const PXR_NS::TfToken& sprimType);
    ~HdKeloLight() override;

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    // Disables the light plug-in, which stays so that a light made again at
    // the path re-binds it, and deletes the rest.
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;
    Kelo::Plugin getPlugin() override { return lightPluginHandle; }

    void deleteTexturePlugins(HdKeloExporter& exporter);

    const PXR_NS::TfToken sprimType;
    int isKeloDomeLight = 0;
    Kelo::Plugin lightPluginHandle;
    Kelo::Plugin texPluginHandle;
    Kelo::Plugin tintPluginHandle;
    Kelo::Plugin colorCorrectPluginHandle;
    Kelo::Plugin uvwPluginHandle;
    Kelo::Plugin bitmapPluginHandle;
    HdKeloMatrixSamples transformSamples;
    int yUp = 1;

    const std::string& lightPluginName() const { return pluginName; }
};

class HdKeloPluginSPrim final : public HdKeloLightBase {
public:
    HF_MALLOC_TAG_NEW("new HdKeloPluginSPrim");

    HdKeloPluginSPrim(const PXR_NS::SdfPath& id, const PXR_NS::TfToken& sprimType);
    ~HdKeloPluginSPrim() override;

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;
    Kelo::Plugin getPlugin() override { return pluginHandle; }

    // The sprim type without its "Kelo" prefix: KeloSunLight makes a SunLight.
    const std::string pluginType;
    Kelo::Plugin pluginHandle;

private:
    void syncInstancerNode(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate);
};

// "all" for every light bit, else the names of the set bits.
std::string dirtyBitsToString(PXR_NS::HdDirtyBits bits);
// The light's transform, at most `count` samples; samples all equal to the
// next collapse to one at time 0.
void sampleLightTransform(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                          HdKeloMatrixSamples& samples, int count);
// Registers the light link (kind 0) or shadow link (kind 1) collection.
void exportLightLink(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, const PXR_NS::SdfPath& path,
                     const PXR_NS::TfToken& parameter, int kind, const Kelo::Plugin& plugin);
