// The UsdGeom implicit surfaces imaged as meshes, as Hydra's own adapters
// image them: spheres, cylinders, cones and capsules as surfaces of
// revolution about their axis (ten segments around), cubes and planes as
// boxes and quads. Sizes and axes are read at the asked time.

#include "adapters.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/vt/types.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usdGeom/tokens.h"

#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

// Turns a prim's few size attributes into polygon meshes at the asked time. The factory at the end
// picks a shape by type name and fixes it in the adapter, which keeps no other data of its own.
// Topology and points are asked for separately, and each request rebuilds the whole mesh through
// generate and hands out its half. Nothing is cached between the two, so they fit together because
// the point count and point order depend on the shape alone, not on its sizes or axis.
PXR_NAMESPACE_OPEN_SCOPE

namespace {

enum class ImplicitShape { Sphere, Cube, Cylinder, Cone, Capsule, Plane };

constexpr int kSegmentsAround = 10;
constexpr int kSphereRings = 10;
constexpr int kCapsuleCapRings = 4;

// Faces are laid out flat: counts holds the number of corners of each face, and indices holds the
// corners of all faces one after another, so the counts must add up to the length of indices.
struct ImplicitMesh {
    VtVec3fArray points;
    VtIntArray counts;
    VtIntArray indices;
};

// A point of the shape built about Z, turned so that Z becomes `axis`
// (a cyclic swap of the coordinates, which keeps the faces' winding).
GfVec3f alongAxis(const TfToken& axis, float x, float y, float z) {
    // The result is built about Z for tokens other than X and Y. A swap of just two coordinates
    // would mirror the shape and turn its faces inside out.
    if (axis == UsdGeomTokens->X) return GfVec3f(z, x, y);
    if (axis == UsdGeomTokens->Y) return GfVec3f(y, z, x);
    return GfVec3f(x, y, z);
}

// A surface of revolution about the axis through the profile's (height,
// radius) points from bottom to top; the first and last lie on the axis.
ImplicitMesh revolve(const std::vector<std::pair<double, double>>& profile, const TfToken& axis) {
    ImplicitMesh mesh;
    const int rings = static_cast<int>(profile.size()) - 2;
    mesh.points.push_back(alongAxis(axis, 0, 0, static_cast<float>(profile.front().first)));
    for (int r = 1; r <= rings; ++r)
        for (int k = 0; k < kSegmentsAround; ++k) {
            const double angle = 2.0 * std::numbers::pi * k / kSegmentsAround;
            const auto [height, radius] = profile[static_cast<size_t>(r)];
            mesh.points.push_back(alongAxis(axis, static_cast<float>(radius * std::cos(angle)),
                                            static_cast<float>(radius * std::sin(angle)), static_cast<float>(height)));
        }
    const int top = static_cast<int>(mesh.points.size());
    mesh.points.push_back(alongAxis(axis, 0, 0, static_cast<float>(profile.back().first)));
    // Index of point k on a ring, with rings counted from 1 because index 0 is the bottom pole.
    // The modulo closes the ring: at(2, 3) is 14, while at(1, 10) wraps back to 1.
    const auto at = [](int ring, int k) { return 1 + (ring - 1) * kSegmentsAround + k % kSegmentsAround; };
    for (int k = 0; k < kSegmentsAround; ++k) {
        mesh.counts.push_back(3);
        // Ring points run counterclockwise seen from above, so the bottom fan takes k + 1 before k
        // to face downwards. The top fan takes them in rising order to face upwards.
        for (const int i : {0, at(1, k + 1), at(1, k)}) mesh.indices.push_back(i);
    }
    // One band of quads between neighbouring rings. With a single ring, as in a cone, this adds
    // nothing and the two fans meet directly.
    for (int r = 1; r < rings; ++r)
        for (int k = 0; k < kSegmentsAround; ++k) {
            mesh.counts.push_back(4);
            for (const int i : {at(r, k), at(r, k + 1), at(r + 1, k + 1), at(r + 1, k)}) mesh.indices.push_back(i);
        }
    for (int k = 0; k < kSegmentsAround; ++k) {
        mesh.counts.push_back(3);
        for (const int i : {at(rings, k), at(rings, k + 1), top}) mesh.indices.push_back(i);
    }
    return mesh;
}

// The rings of a sphere of `radius` about `centre`, from `from` to `to`
// (angles of latitude), the ends left out.
void addLatitudes(std::vector<std::pair<double, double>>& profile, double centre, double radius, double from,
                  double to, int steps) {
    for (int i = 1; i < steps; ++i) {
        const double latitude = from + (to - from) * i / steps;
        profile.emplace_back(centre + radius * std::sin(latitude), radius * std::cos(latitude));
    }
}

ImplicitMesh box(double size) {
    const auto h = static_cast<float>(size / 2.0);
    ImplicitMesh mesh;
    mesh.points = {GfVec3f(-h, -h, -h), GfVec3f(h, -h, -h), GfVec3f(h, h, -h), GfVec3f(-h, h, -h),
                   GfVec3f(-h, -h, h),  GfVec3f(h, -h, h),  GfVec3f(h, h, h),  GfVec3f(-h, h, h)};
    mesh.counts = VtIntArray(6, 4);
    // Corners 0 to 3 go round the bottom and 4 to 7 lie above them in the same order. The faces
    // are bottom, top, then the four sides, each wound counterclockwise seen from outside.
    mesh.indices = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7};
    return mesh;
}

// A plane whose normal is `axis`: its width runs along X (along Z when the
// normal is X), its length along Y (along Z when the normal is Y).
ImplicitMesh plane(double width, double length, const TfToken& axis) {
    const auto w = static_cast<float>(width / 2.0);
    const auto l = static_cast<float>(length / 2.0);
    ImplicitMesh mesh;
    // The corner order differs per axis so that the right-handed normal points along the positive
    // axis in all three cases.
    if (axis == UsdGeomTokens->X)
        mesh.points = {GfVec3f(0, -l, -w), GfVec3f(0, l, -w), GfVec3f(0, l, w), GfVec3f(0, -l, w)};
    else if (axis == UsdGeomTokens->Y)
        mesh.points = {GfVec3f(-w, 0, -l), GfVec3f(-w, 0, l), GfVec3f(w, 0, l), GfVec3f(w, 0, -l)};
    else
        mesh.points = {GfVec3f(-w, -l, 0), GfVec3f(w, -l, 0), GfVec3f(w, l, 0), GfVec3f(-w, l, 0)};
    mesh.counts = {4};
    mesh.indices = {0, 1, 2, 3};
    return mesh;
}

class UsdImagingImplicitSurfaceAdapter final : public UsdImagingRprimAdapter {
public:
    explicit UsdImagingImplicitSurfaceAdapter(ImplicitShape shape)
        : UsdImagingRprimAdapter(HdPrimTypeTokens->mesh), _shape(shape) {}

    // Keeps the counts and indices and drops the points. The mesh is a local, so its arrays can be
    // moved out.
    VtValue GetTopology(const UsdPrim& prim, const SdfPath&, UsdTimeCode time) const override {
        ImplicitMesh mesh = generate(prim, time);
        HdMeshTopology topology;
        // Polygons: the renderer's subdivision of these closed fans does not
        // yet give a usable surface, so round shapes are faceted.
        static const TfToken polygons("none");
        topology.scheme = polygons;
        topology.orientation = UsdGeomTokens->rightHanded;
        topology.faceVertexCounts = std::move(mesh.counts);
        topology.faceVertexIndices = std::move(mesh.indices);
        return VtValue(std::move(topology));
    }

    VtValue Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key, UsdTimeCode time,
                VtIntArray* outIndices) const override {
        if (key != HdTokens->points) return UsdImagingRprimAdapter::Get(prim, cachePath, key, time, outIndices);
        // The points are computed in full, one per mesh point, so the index array is emptied to
        // tell the caller that there is no indirection.
        if (outIndices) *outIndices = VtIntArray();
        return VtValue(generate(prim, time).points);
    }

    HdPrimvarDescriptorVector GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath& cachePath,
                                                    HdInterpolation interpolation, UsdTimeCode time) const override {
        HdPrimvarDescriptorVector descriptors =
            UsdImagingRprimAdapter::GetPrimvarDescriptors(prim, cachePath, interpolation, time);
        // Announces the computed points, which Get answers under the same key, next to whatever
        // the base class finds. The final false marks them as not indexed.
        if (interpolation == HdInterpolationVertex)
            descriptors.push_back({HdTokens->points, interpolation, HdPrimvarRoleTokens->point, false});
        return descriptors;
    }

    HdDirtyBits ProcessPropertyChange(const UsdPrim& prim, const SdfPath& cachePath,
                                      const TfToken& propertyName) override {
        // These are the attribute names that generate reads for the different shapes, tested
        // without regard to which shape this adapter has. An attribute newly read there must be
        // added here too, or an edit to it would not mark the points dirty through this branch.
        for (const std::string_view size : {"radius", "height", "size", "width", "length", "axis"})
            if (propertyName.GetString() == size) return HdChangeTracker::DirtyPoints | HdChangeTracker::DirtyTopology;
        return UsdImagingRprimAdapter::ProcessPropertyChange(prim, cachePath, propertyName);
    }

private:
    // The single source for both topology and points.
    ImplicitMesh generate(const UsdPrim& prim, UsdTimeCode time) const {
        // The fallback stands when the attribute is missing, when no value can be read as a
        // double, or when the value is infinite or not a number.
        const auto number = [&](const char* name, double fallback) {
            double value = fallback;
            if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid()) attr.Get(&value, time);
            return std::isfinite(value) ? value : fallback;
        };
        TfToken axis = UsdGeomTokens->Z;
        static const TfToken axisName("axis");
        if (const UsdAttribute attr = prim.GetAttribute(axisName); attr.IsValid()) attr.Get(&axis, time);
        constexpr double quarter = std::numbers::pi / 2.0;
        std::vector<std::pair<double, double>> profile;
        switch (_shape) {
        case ImplicitShape::Cube:
            return box(number("size", 2.0));
        case ImplicitShape::Plane:
            return plane(number("width", 2.0), number("length", 2.0), axis);
        case ImplicitShape::Sphere: {
            const double r = number("radius", 1.0);
            profile.emplace_back(-r, 0.0);
            addLatitudes(profile, 0.0, r, -quarter, quarter, kSphereRings);
            profile.emplace_back(r, 0.0);
            return revolve(profile, axis);
        }
        case ImplicitShape::Cylinder:
        case ImplicitShape::Cone: {
            const double r = number("radius", 1.0);
            const double h = number("height", 2.0) / 2.0;
            // The bottom pole and the first ring share the height -h, which makes the base a flat
            // disc. A cylinder closes the same way at h, while a cone goes straight from its base
            // ring to the apex at h.
            profile = {{-h, 0.0}, {-h, r}};
            if (_shape == ImplicitShape::Cylinder) profile.emplace_back(h, r);
            profile.emplace_back(h, 0.0);
            return revolve(profile, axis);
        }
        case ImplicitShape::Capsule: {
            const double r = number("radius", 0.5);
            // The height covers only the straight middle part, and the caps add a radius at each
            // end: the fallbacks of 0.5 and 1 give a total length of 2. The rings at -h and h are
            // added by hand because addLatitudes leaves out its end angles. That makes 3 + 2 + 3 =
            // 8 rings.
            const double h = number("height", 1.0) / 2.0;
            profile.emplace_back(-h - r, 0.0);
            addLatitudes(profile, -h, r, -quarter, 0.0, kCapsuleCapRings);
            profile.emplace_back(-h, r);
            profile.emplace_back(h, r);
            addLatitudes(profile, h, r, 0.0, quarter, kCapsuleCapRings);
            profile.emplace_back(h + r, 0.0);
            return revolve(profile, axis);
        }
        }
        return {};
    }

    ImplicitShape _shape;
};

}  // namespace

// The name must match exactly, including case; for other types the result is null, which the
// caller has to check.
UsdImagingPrimAdapterSharedPtr UsdImaging_NewImplicitSurfaceAdapter(const TfToken& usdTypeName) {
    static const std::pair<std::string_view, ImplicitShape> kShapes[] = {
        {"Sphere", ImplicitShape::Sphere},   {"Cube", ImplicitShape::Cube},       {"Cylinder", ImplicitShape::Cylinder},
        {"Cone", ImplicitShape::Cone},       {"Capsule", ImplicitShape::Capsule}, {"Plane", ImplicitShape::Plane}};
    for (const auto& [name, shape] : kShapes)
        if (usdTypeName.GetString() == name) return std::make_shared<UsdImagingImplicitSurfaceAdapter>(shape);
    return nullptr;
}

PXR_NAMESPACE_CLOSE_SCOPE
