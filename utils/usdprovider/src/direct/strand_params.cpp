/*
 * Builds the hair and particle geometry plugins for USD curves and points. Each export creates one
 * getter for the prim and shares it among the plugin's parameters, so the lists they expose come
 * from the same update at one time. Finished plugins are cached under the prim path, and a later
 * call for that path returns them without reading the prim again. For points, the particles and
 * their map channels are two plugins that are cached and returned as a pair.
 */
#include "usdprovider/direct/strand_params.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/plugin_type_ids.h"

#include <kutils/params/def_list_params.h>
#include <kutils/params/def_params.h>

#include "pxr/base/gf/vec3f.h"
#include "pxr/usd/usdGeom/schemas.h"

#include <memory>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils {

namespace {

// With leadingZero set, the list starts with an extra zero vector, so point i sits at index i + 1.
SharedArray<Vector> pointVectorList(const UsdAttribute& attribute, UsdTimeCode time, bool leadingZero) {
    SharedArray<Vector> list;
    vectorsWithLeadingZero(sampledArray<GfVec3f>(attribute, time), list, leadingZero);
    return list;
}

}  // namespace

// The point and count lists have to be filled before the map channels, which are built from both.
// Two strands of 4 and 3 vertices give numHairVertices {4, 3} and seven entries in hairVertices.
// USD widths are diameters, hence the halving.
void CurvesParamsGetter::update(double time) {
    const UsdTimeCode at(time);
    const UsdGeomBasisCurves curves(prim());
    hairVertices = pointVectorList(curves.GetPointsAttr(), at, false);
    velocities = pointVectorList(curves.GetVelocitiesAttr(), at, false);
    halfWidths = halvedWidths(curves.GetWidthsAttr(), at, false);
    const VtArray<int> counts = sampledArray<int>(curves.GetCurveVertexCountsAttr(), at);
    numHairVertices = sharedListOf(std::vector<int>(counts.begin(), counts.end()));
    // The channels' faces are the strand vertex counts themselves, shared.
    _mapChannels = vertexMapChannels(prim(), at, static_cast<std::size_t>(hairVertices.count()), numHairVertices);
}

// All four lists ask for the leading entry, which keeps position, normal, velocity and radius of
// one particle at the same index.
void PointsParamsGetter::update(double time) {
    const UsdTimeCode at(time);
    const UsdGeomPoints points(prim());
    positions = pointVectorList(points.GetPointsAttr(), at, true);
    normals = pointVectorList(points.GetNormalsAttr(), at, true);
    velocities = pointVectorList(points.GetVelocitiesAttr(), at, true);
    radii = halvedWidths(points.GetWidthsAttr(), at, true);
    // One degenerate triangle per particle: (0, 0, 0), (1, 1, 1), ...
    const int32_t count = positions.count() - 1;
    SharedArray<int> faces;
    faces.allocate(3 * count);
    for (int32_t k = 0; k < faces.count(); ++k) faces[k] = k / 3;
    _mapChannels = vertexMapChannels(prim(), at, static_cast<std::size_t>(count), faces);
}

}  // namespace KUtils

using namespace KUtils;

// The time argument is unused: the cache key is the path alone, so calls at different times share
// one plugin, and time-dependent values are left to the getter's update.
Plugin* exportCurvesParams(KeloUsdDirectExporter& exporter, const UsdPrim& prim, double) {
    const std::string key = prim.GetPath().GetString();
    KeloUsdPluginTable& geometry = exporter.cache(KeloUsdDirectExporter::geometryCache);
    if (const auto found = geometry.find(key.c_str()); found != geometry.end()) return found.value();

    Plugin* const hair = exporter.plugMan().createPluginById(kGeomMayaHairId);
    // Nothing has been cached at this point, so a later call for the same prim tries again.
    if (!hair) return nullptr;
    namePluginAfterPrim(prim, *hair, "|curves");
    // Shared ownership lets the getter live as long as any parameter that still refers to it.
    auto getter = std::make_shared<CurvesParamsGetter>(prim);
    const auto add = [&](std::unique_ptr<KeloPluginParameter> parameter) {
        attachParameter(exporter, hair, std::move(parameter));
    };
    add(std::make_unique<UsdGeomIntListParam>("num_hair_vertices", getter, getter->numHairVertices));
    add(std::make_unique<UsdGeomVectorListParam>("hair_vertices", getter, getter->hairVertices));
    add(std::make_unique<UsdGeomVectorListParam>("velocities", getter, getter->velocities));
    add(std::make_unique<UsdGeomFloatListParam>("widths", getter, getter->halfWidths));
    // Hair carries its map channels as a parameter of its own; particles need a separate plugin
    // for them.
    add(std::make_unique<UsdMapChannelsParam>(getter, MapChannelLayout::hair));
    add(std::make_unique<DefVectorListParam>("strand_uvw", 0));
    add(std::make_unique<DefIntParam>("compatibility_with", 1, 0));
    geometry.insert(key.c_str(), hair);
    return hair;
}

// Returns the particles and hands the channels back through mapChannels. That reference is written
// only on success or on a cache hit, so the caller should set it to null beforehand.
Plugin* exportPointsParams(KeloUsdDirectExporter& exporter, const UsdPrim& prim, Plugin*& mapChannels, double) {
    const std::string key = prim.GetPath().GetString();
    KeloUsdPluginTable& channelsCache = exporter.cache(KeloUsdDirectExporter::mapChannelsCache);
    KeloUsdPluginTable& geometry = exporter.cache(KeloUsdDirectExporter::geometryCache);
    // The channels table decides whether this is a hit, as it is filled last; an entry there means
    // the particles were stored just before under the same key.
    if (const auto found = channelsCache.find(key.c_str()); found != channelsCache.end()) {
        mapChannels = found.value();
        const auto particles = geometry.find(key.c_str());
        return particles != geometry.end() ? particles.value() : nullptr;
    }

    Plugin* const particles = exporter.plugMan().createPluginById(kGeomParticleSystemId);
    Plugin* const channels = exporter.plugMan().createPluginById(kExtMapChannelsId);
    if (!particles || !channels) return nullptr;
    namePluginAfterPrim(prim, *particles, "|points");
    auto getter = std::make_shared<PointsParamsGetter>(prim);
    const auto add = [&](std::unique_ptr<KeloPluginParameter> parameter) {
        attachParameter(exporter, particles, std::move(parameter));
    };
    add(std::make_unique<UsdGeomVectorListParam>("positions", getter, getter->positions));
    add(std::make_unique<UsdGeomVectorListParam>("normals", getter, getter->normals));
    add(std::make_unique<UsdGeomVectorListParam>("velocities", getter, getter->velocities));
    add(std::make_unique<UsdGeomFloatListParam>("radii", getter, getter->radii));
    attachParameter(exporter, channels, std::make_unique<UsdMapChannelsParam>(getter, MapChannelLayout::particles));
    namePluginAfterPrim(prim, *channels, "|mapchannels");
    mapChannels = channels;
    geometry.insert(key.c_str(), particles);
    channelsCache.insert(key.c_str(), channels);
    return particles;
}
