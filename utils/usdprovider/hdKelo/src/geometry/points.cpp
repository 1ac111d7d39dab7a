/*
 * Exports a points prim as a particle system plus a node that places it, or as foam. Sync reads
 * the render type, samples the dirty particle lists, and hashes the result into a content key; the
 * geometry cache then calls ParticleSystemExport only for a key it does not hold. Extra primvars
 * become map channels attached to the node. The order inside Sync matters: the render type decides
 * whether normals are sampled, and positions must be in place before velocities and widths are
 * fitted to them. All particle lists keep element 0 as a zeroed placeholder.
 */
#include "hdKelo/geometry/points.h"

#include "hdKelo/exporter/attribute_params.h"
#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/converters.h"
#include "hdKelo/prims/instancer.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/exporter/primvar_checks.h"
#include "hdKelo/exporter/primvar_names.h"
#include "hdKelo/tokens.h"
#include "hdKelo/prims/user_attributes.h"

#include "../exporter/plugin_text.h"

#include "pxr/imaging/hd/tokens.h"

#include <algorithm>
#include <string>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

const char* const kParticleSystemType = "GeomParticleSystem";
constexpr float kParticleDefaultRadius = 0.025f;
constexpr float kParticleMissingWidth = 0.01f;

// Makes and fills the shared particle system of one content key, only when
// the geometry cache holds none for it.
class ParticleSystemExport final : public HdKeloCreatePluginCallback {
public:
    ParticleSystemExport(HdSceneDelegate* delegate, const SdfPath& id, const SampledValueMap& primvars,
                         HdKeloExporter& exporter, std::uint64_t key, const HdKeloParticleData& data,
                         std::int32_t renderType)
        : delegate(delegate), id(id), primvars(primvars), exporter(exporter), key(key), data(data),
          renderType(renderType) {}

    void create(Kelo::Plugin& out) override {
        // The name is built from the content key and not from the prim, so prims with equal
        // particle data arrive at the same plug-in.
        out = exporter.getOrCreatePlugin("|data|particles|" + HdKelo::hexText(key), kParticleSystemType);
        const bool withNormals = renderType == kHdKeloParticlePointsWithNormals;
        // The with-normals type exists only on this side: the plug-in receives the plain points
        // type, and the normals list written further down makes the difference.
        exporter.setInt(out, "render_type", withNormals ? kHdKeloParticlePoints : renderType);
        setVectorListSamples(exporter, out, "positions", data.positions);
        // Without widths, one constant size serves all particles and point_radii is switched off;
        // with widths, the per-particle radii are written and it is switched on.
        if (data.widths.empty()) {
            exporter.setFloat(out, "radius", kParticleDefaultRadius);
            exporter.setFloat(out, "point_size", kParticleDefaultRadius);
        } else {
            setFloatListSamples(exporter, out, "radii", data.widths);
        }
        exporter.setBool(out, "point_radii", !data.widths.empty());
        exporter.setBool(out, "point_world_size", true);
        if (withNormals) setVectorListSamples(exporter, out, "normals", data.normals);
        setVectorListSamples(exporter, out, "velocities", data.velocities);
        // The authored render_type is kept out because the translated value was written above and
        // must not be replaced by the raw one. The other authored parameters come last, after the
        // defaults they may override.
        static const std::set<std::string> kSkipped{"render_type"};
        exportPluginParamsFromAttributes(delegate, id, primvars, exporter, out, kSkipped);
    }

private:
    HdSceneDelegate* delegate;
    // A reference, like several members below. The object must not outlive the getOrCreateGeometry
    // call it is made for.
    const SdfPath& id;
    const SampledValueMap& primvars;
    HdKeloExporter& exporter;
    std::uint64_t key;
    const HdKeloParticleData& data;
    std::int32_t renderType;
};

// One extra primvar of the prim as a map channel.
struct PointsMapChannel {
    Kelo::KUtils::VectorRefList vertices;
    std::string name;
};

// The channels of one sync and the faces they share: one degenerate
// triangle (k, k, k) per element of the first channel.
struct PointsMapChannelSet {
    std::vector<PointsMapChannel> channels;
    Kelo::KUtils::IntRefList faces;
};

PointsMapChannelSet collectPointsMapChannels(HdKeloExporter& exporter, const SdfPath& id,
                                             const HdKeloNode& exportState, bool syncPrimvars) {
    PointsMapChannelSet set;
    // Runs over the whole primvar map on each call, whatever is dirty; syncPrimvars affects just
    // the logging. A primvar is taken when it is listed as a user attribute or when the exporter
    // requires its name.
    for (const auto& [primvar, entry] : exportState.primvars) {
        const TfToken name = HdKeloTokens::mapPrimvarName(primvar);
        if (!exportState.userAttributeNames.contains(name) &&
            !exporter.isPrimvarRequired(name))
            continue;
        if (syncPrimvars && exporter.renderSettings.debugLevel >= 3)
            exporter.log(3, id.GetString() + ": Exporting additional primvar \"" + name.GetString() + "\"");
        Kelo::KUtils::VectorRefList vertices;
        // Values that cannot be turned into a vector list are skipped without a message.
        if (!vtValueToVectorList(valueAtTimeZero(entry), vertices, 0, HdKelo::kConvertAny)) continue;
        // The first channel that has elements sets the shared faces; later channels reuse them,
        // whatever their own length.
        if (set.faces.count() == 0 && vertices.count() > 0) {
            set.faces.allocate(vertices.count() * 3);
            // Integer division repeats each element number three times: 2 elements give 0, 0, 0,
            // 1, 1, 1.
            for (std::int32_t i = 0; i < set.faces.count(); ++i) set.faces[i] = i / 3;
        }
        set.channels.push_back({std::move(vertices), name.GetString()});
    }
    return set;
}

void exportPointsMapChannels(HdKeloExporter& exporter, const std::string& pluginName, HdKeloNode& exportState,
                             const PointsMapChannelSet& set) {
    exportState.mapChannelsHandle = exporter.getOrCreatePlugin(pluginName + "|map_channels", "ExtMapChannels");
    Kelo::KUtils::ValueRefList channels;
    channels.allocate(static_cast<std::int32_t>(set.channels.size()));
    for (std::size_t i = 0; i < set.channels.size(); ++i) {
        // Each entry is a list of three in fixed order: name, vertices, faces. The same face list
        // goes into all entries.
        Kelo::KUtils::ValueRefList channel;
        channel.allocate(3);
        channel[0].setString(KUtils::CharString(set.channels[i].name.c_str()));
        channel[1].setVectorList(set.channels[i].vertices);
        channel[2].setIntList(set.faces);
        channels[static_cast<std::int32_t>(i)].setList(channel);
    }
    exporter.setValueList(exportState.mapChannelsHandle, "map_channels", channels);
    // Needs a node handle, so Sync calls this after exportNode.
    exporter.setPlugin(exportState.nodeHandle, "map_channels", exportState.mapChannelsHandle);
}

// Element 0 of every list is no point's: it holds zeros.
void zeroLeadingVectors(std::vector<ListSample>& samples) {
    for (ListSample& sample : samples)
        if (sample.list.count() > 0) sample.list[0] = {0.0f, 0.0f, 0.0f};
}

// Width lists fitted to their positions (a missing width 0.01, extra ones
// dropped), then halved into radii.
void widthsToRadii(std::vector<FloatListSample>& widths, const std::vector<ListSample>& positions) {
    // Without positions there is no length to fit to, and the widths are just halved.
    if (!positions.empty()) {
        for (std::size_t k = 0; k < widths.size(); ++k) {
            // With equal sample counts, width sample k is fitted to position sample k; otherwise
            // the first position sample sets the length for all of them.
            const std::int32_t n = positions[positions.size() == widths.size() ? k : 0].list.count();
            Kelo::KUtils::FloatRefList& list = widths[k].list;
            const std::int32_t m = list.count();
            if (m == n) continue;
            Kelo::KUtils::FloatRefList fitted;
            fitted.allocate(n);
            // For 4 positions, widths {0.4, 0.2} are filled up to {0.4, 0.2, 0.01, 0.01}; after
            // the halving below and the reset of element 0 they read {0, 0.1, 0.005, 0.005}.
            for (std::int32_t i = 0; i < fitted.count(); ++i) fitted[i] = i < m ? list[i] : kParticleMissingWidth;
            list = std::move(fitted);
        }
    }
    for (FloatListSample& sample : widths) {
        // The halving is done in place, so the function may run only once on each freshly sampled
        // set of widths. A second run would halve the radii again.
        for (std::int32_t i = 0; i < sample.list.count(); ++i) sample.list[i] *= 0.5f;
        if (sample.list.count() > 0) sample.list[0] = 0.0f;
    }
}

}  // namespace

HdKeloPoints::HdKeloPoints(const SdfPath& id) : HdKeloStrandPrim(HdPrimTypeTokens->points, id) {}

void HdKeloPoints::Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits,
                        const TfToken&) {
    auto& exporter = *static_cast<HdKeloExporter*>(renderParam);
    HdDirtyBits bits = 0;
    if (!openSync(delegate, exporter, "HdKeloPoints", 3, dirtyBits, bits, &HdKeloRenderSettings::exportsParticles)) return;

    const bool syncPrimvars = (bits & HdKeloDirtySyncPrimvars) != 0;
    bool nodeDirty = syncPrimvars || (bits & HdKeloDirtyVolume);
    bool channelsDirty = syncPrimvars;
    const bool objectPropertiesDirty = syncPrimvars || (bits & HdChangeTracker::DirtyPrimvar);
    bool dataChanged = false;
    // Comes before sampleParticles, which tests withNormals to decide whether to read normals. A
    // new render type also sets dataChanged, because the type is part of the content key.
    readRenderType(delegate, dataChanged);
    sampleParticles(delegate, exporter, bits, dataChanged);
    takeMaterial(exporter, delegate);

    const PointsMapChannelSet channels = collectPointsMapChannels(exporter, id, exportState, syncPrimvars);
    // A prim that has map channels gets its node and channels rewritten on each sync that comes
    // this far, even when no primvar is dirty.
    if (!channels.channels.empty()) channelsDirty = nodeDirty = true;
    if (bits & (HdChangeTracker::DirtyTransform | HdChangeTracker::DirtyVisibility)) nodeDirty = true;

    bool instancesDirty = syncPrimvars;
    // Foam shaders stay until the foam export replaces them.
    const bool foam = exportState.geometryKind == HdKeloGeometryKind::FoamSource;
    // Instance plug-ins left over from an earlier state are dropped once the prim is no longer
    // instanced. Foam is exempt even outside state 1.
    if (instancingState != 1 && !foam) dropInstancePlugins(exporter);
    else instancesDirty = syncPrimvars || HdChangeTracker::IsPrimvarDirty(bits, id, HdInstancerTokens->instanceRotations);

    if (dataChanged) {
        // Kept so that the pointer can be compared after the cache lookup. New data with a
        // different key can move the prim to another system while the node itself has no dirty
        // bit.
        const Kelo::Plugin* before = exportState.geometryPlugin;
        const std::uint64_t key = particleKey(delegate, exporter);
        ParticleSystemExport create(delegate, id, exportState.primvars, exporter, key, particles, renderType);
        exporter.getOrCreateGeometry(id, exportState, key, create);
        // A node placing the previous system must now place this one.
        if (exportState.geometryPlugin != before) nodeDirty = true;
    } else if (!nodeDirty && !instancesDirty && !channelsDirty && !objectPropertiesDirty) {
        // Nothing to export for the particles, but the bits may still carry a light linking
        // change, so that step runs before leaving.
        exportLightLinking(delegate, exporter, bits);
        return;
    }

    int nsamples = nodeSampleCount(particles.positions.size());
    if (instancesDirty && instancingState == 1 && !foam) exportInstances(delegate, exporter, nsamples);
    // Foam takes over both the node and the instances, so the ordinary exportInstances and
    // exportNode steps are skipped for it.
    if (foam && (nodeDirty || instancesDirty)) {
        exportFoam(delegate, exporter);
    } else if (nodeDirty && !foam) {
        exportNode(exporter);
        if (bits & HdChangeTracker::DirtyTransform) exportNodeTransform(exporter);
        // When the primvars were synced and no channel was found, this still runs and writes an
        // empty channel list.
        if (channelsDirty) exportPointsMapChannels(exporter, pluginName, exportState, channels);
        exporter.setInt(exportState.nodeHandle, "nsamples", nsamples);
        writeUserAttributes(exporter);
    }
    if (objectPropertiesDirty) exportNodeObjectProperties(exporter);
    exportLightLinking(delegate, exporter, bits);
}

void HdKeloPoints::readRenderType(HdSceneDelegate* delegate, bool& dataChanged) {
    // Reset on each sync, so normals are used only if the attribute read below asks for them
    // again.
    withNormals = false;
    VtValue authored;
    if (!getPluginParamAttribute(delegate, id, exportState.primvars, kParticleSystemType, "render_type", authored))
        return;
    int value = 0;
    if (!vtValueToInt(authored, value, 0, HdKelo::kConvertAny)) return;
    withNormals = value == kHdKeloParticlePointsWithNormals;
    // Compared before renderType is overwritten; the other way round, a change would go unnoticed.
    if (value != renderType) dataChanged = true;
    renderType = value;
}

void HdKeloPoints::sampleParticles(HdSceneDelegate* delegate, const HdKeloExporter& exporter, HdDirtyBits bits,
                                   bool& dataChanged) {
    if (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->points)) {
        // Positions go first because the velocity and width steps below read them.
        samplePrimvar(delegate, id, HdTokens->points, particles.positions, transformSampleCount, true);
        zeroLeadingVectors(particles.positions);
        dataChanged = true;
    }
    if (velocityMode != 0 &&
        (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->velocities) || (bits & HdKeloDirtyVelocity))) {
        // Velocities are read with a sample count of 1, unlike the other lists, and then scaled
        // with the frame rate. Scaling works in place, so it must follow a fresh sampling.
        samplePrimvar(delegate, id, HdTokens->velocities, particles.velocities, 1, true);
        zeroLeadingVectors(particles.velocities);
        scaleVelocitiesToFrames(particles.positions, particles.velocities, exporter.renderSettings.framesPerSecond);
        dataChanged = true;
    }
    if (withNormals && HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->normals)) {
        samplePrimvar(delegate, id, HdTokens->normals, particles.normals, transformSampleCount, true);
        zeroLeadingVectors(particles.normals);
        dataChanged = true;
    }
    if (HdChangeTracker::IsPrimvarDirty(bits, id, HdTokens->widths)) {
        sampleFloatPrimvar(delegate, id, HdTokens->widths, particles.widths, transformSampleCount, true);
        // The sampled values are widths, but the plug-in is given radii; the conversion also
        // brings each list to the length of its positions.
        widthsToRadii(particles.widths, particles.positions);
        dataChanged = true;
    }
}

std::uint64_t HdKeloPoints::particleKey(HdSceneDelegate* delegate, HdKeloExporter& exporter) const {
    HdKeloPointsData hashed;
    hashed.positions = vectorListsOf(particles.positions);
    // Normals are written only for the render type that asks for them.
    if (withNormals) hashed.normals = vectorListsOf(particles.normals);
    hashed.velocities = vectorListsOf(particles.velocities);
    for (const FloatListSample& sample : particles.widths) hashed.radii.push_back(sample.list);
    // The render type is hashed as a word of its own and therefore left out of the authored
    // parameters. Three 64-bit words make 24 bytes without padding, so equal input gives equal
    // bytes to hash.
    const std::uint64_t words[] = {hashed.contentHash(), static_cast<std::uint64_t>(renderType),
                                   authoredParamsHash(delegate, exporter, id, exportState.primvars, kParticleSystemType,
                                                      {"render_type"})};
    return hashBytes(words, sizeof(words));
}
