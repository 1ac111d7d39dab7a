/*
 * Turns primvar values into the value and index lists of a triangulated mesh. Interpolations that
 * need their own indexing get one index per triangle corner, while the others get an empty list,
 * which the mesh export takes as a sign to use the mesh's faces. Vector channels can be welded so
 * that corners share equal values, and per-face strings are reduced to a list of distinct strings
 * with one number per triangle.
 */
#include "hdKelo/geometry/mesh_primvars.h"

#include "hdKelo/geometry/mesh_topology_checks.h"
#include "hdKelo/exporter/plugin_values.h"
#include "hdKelo/sampled_transform.h"

#include "../murmur_hash3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

constexpr int kMeshInterpolationConstant = 0;
constexpr int kMeshInterpolationUniform = 1;
constexpr int kMeshInterpolationFaceVarying = 4;
constexpr int kMeshInterpolationInstance = 5;

// Applied both when welding inserts a value and when it looks it up, so the two agree. A NaN would
// pass through the clamp in WeldKeyHash unchanged, and converting it to an integer is undefined.
KUtils::Vector finiteOrZero(KUtils::Vector v) {
    for (float* c : {&v.x, &v.y, &v.z})
        if (!std::isfinite(*c)) *c = 0.0f;
    return v;
}

// Welding keys: hashed on a 1e-4 grid, equal when close.
struct WeldKeyHash {
    std::size_t operator()(const KUtils::Vector& v) const noexcept {
        const auto grid = [](float c) {
            // Floor keeps cells equally wide across zero: 0.00005 falls in cell 0 and -0.00005 in
            // cell -1. The clamp matters for magnitudes above about 214748, whose scaled value no
            // longer fits 32 bits.
            const double scaled = std::floor(static_cast<double>(c) * 10000.0);
            return static_cast<std::int32_t>(std::clamp(scaled, double{std::numeric_limits<std::int32_t>::min()},
                                                        double{std::numeric_limits<std::int32_t>::max()}));
        };
        const std::array<std::int32_t, 3> cells{grid(v.x), grid(v.y), grid(v.z)};
        return HdKelo::murmurHash3x86_32(cells.data(), sizeof(cells), 42);
    }
};
struct WeldKeyEqual {
    bool operator()(const KUtils::Vector& a, const KUtils::Vector& b) const noexcept {
        return KeloUsd::isCloseVec3(GfVec3f(a.x, a.y, a.z), GfVec3f(b.x, b.y, b.z));
    }
};

}  // namespace

// For two triangles, face-varying gives 0 to 5 and constant or instance gives six zeros. Uniform
// shifts away the two low edge-flag bits of the parameter, so 13 yields face 3 for all three
// corners. Any other interpolation returns an empty list, as does a mesh without triangles.
Kelo::KUtils::IntRefList buildCornerIndices(const HdMeshTopology& /*topology*/, const VtIntArray& primitiveParams,
                                            int interpolation) {
    Kelo::KUtils::IntRefList corners;
    const auto triangles = static_cast<std::int32_t>(primitiveParams.size());
    const bool perCorner = interpolation == kMeshInterpolationConstant || interpolation == kMeshInterpolationInstance ||
                           interpolation == kMeshInterpolationUniform || interpolation == kMeshInterpolationFaceVarying;
    if (!perCorner || triangles == 0) return corners;
    corners.allocate(triangles * 3);
    for (std::int32_t t = 0; t < triangles; ++t) {
        for (std::int32_t c = 0; c < 3; ++c) {
            const std::int32_t k = t * 3 + c;
            // Uniform values follow the triangulation's own face of each triangle,
            // so faces it leaves out cannot shift the faces after them.
            corners[k] = interpolation == kMeshInterpolationUniform       ? primitiveParams[t] >> 2
                         : interpolation == kMeshInterpolationFaceVarying ? k
                                                                      : 0;
        }
    }
    return corners;
}

bool readTriangulatedPrimvar(int interpolation, const VtValue& value, const HdMeshTopology& topology,
                             const VtIntArray& primitiveParams, Kelo::KUtils::VectorRefList& values,
                             Kelo::KUtils::IntRefList& indices) {
    Kelo::KUtils::VectorRefList read;
    if (!vtValueToVectorList(value, read, 0, 0)) return false;
    // The value is read into a local list first, so a failed conversion leaves both of the
    // caller's lists as they were.
    values = std::move(read);
    indices = buildCornerIndices(topology, primitiveParams, interpolation);
    return true;
}

// Expects one value per triangle corner in corner order, since it reads values by corner number
// and ignores the old faces. Two triangles sharing an edge with matching values go from six values
// to four, still with six indices.
void HdKeloMapChannel::weld(int triangleCount) {
    const std::int32_t count = values.count();
    if (count == 0) return;
    std::unordered_map<KUtils::Vector, std::int32_t, WeldKeyHash, WeldKeyEqual> distinct;
    for (std::int32_t k = 0; k < count; ++k) distinct.emplace(finiteOrZero(values[k]), 0);
    Kelo::KUtils::VectorRefList welded;
    welded.allocate(static_cast<std::int32_t>(distinct.size()));
    std::int32_t next = 0;
    // Numbers are given only once all values are in, replacing the placeholder 0. They follow the
    // map's iteration order, so the welded order carries no meaning.
    for (auto& [v, number] : distinct) {
        number = next;
        welded[next++] = v;
    }
    Kelo::KUtils::IntRefList corners;
    corners.allocate(triangleCount * 3);
    // Corners beyond the supplied values point at entry 0, which exists because an empty channel
    // returned early. The old values are still needed here, so they are replaced only after this
    // loop.
    for (std::int32_t k = 0; k < triangleCount * 3; ++k)
        corners[k] = k < count ? distinct.find(finiteOrZero(values[k]))->second : 0;
    values = std::move(welded);
    faces = std::move(corners);
}

void storeMapChannel(const HdKeloExporter& exporter, const std::string& primPath, int interpolation,
                     const VtValue& value, const std::string& primvarName, const HdMeshTopology& topology,
                     const VtIntArray& primitiveParams, HdKeloMapChannels& channels, const TfToken& key, bool weld) {
    Kelo::KUtils::VectorRefList values;
    // An unreadable value returns before the channel is touched, so no empty entry appears and an
    // earlier channel under this key stays.
    if (!vtValueToVectorList(value, values, 0, 0)) return;
    HdKeloMapChannel& channel = channels[key.GetString()];
    channel.values = std::move(values);
    channel.faces = buildCornerIndices(topology, primitiveParams, interpolation);
    channel.valueHash = value.GetHash();
    if (weld) channel.weld(static_cast<int>(primitiveParams.size()));
    // Checked last, because welding replaces both the values and the indices.
    validateTriangleIndices(exporter, primPath, channel.values.count(), channel.faces, primvarName);
}

// Numbers strings in order of first appearance: triangles on faces with wood, stone, wood give the
// strings wood, stone and the indices 0, 1, 0. A triangle without a parameter or whose face has no
// string counts as the empty string, which then takes a number like any other.
void compactStringPrimvar(HdKeloStringChannel& out, const VtArray<std::string>& faceStrings,
                          const VtIntArray& primitiveParams, int triangleCount) {
    std::unordered_map<std::string, std::int32_t> numbers;
    std::vector<const std::string*> order;
    const std::string none;
    out.indices.allocate(triangleCount);
    const auto params = static_cast<int>(primitiveParams.size());
    for (int t = 0; t < triangleCount; ++t) {
        const int face = t < params ? primitiveParams[t] >> 2 : -1;
        const std::string& text =
            face >= 0 && static_cast<std::size_t>(face) < faceStrings.size() ? faceStrings[face] : none;
        const auto [entry, added] = numbers.emplace(text, static_cast<std::int32_t>(order.size()));
        // Pointers to the keys of an unordered_map survive rehashing, so the order list can refer
        // to them while the map grows.
        if (added) order.push_back(&entry->first);
        out.indices[t] = entry->second;
    }
    out.strings.allocate(static_cast<std::int32_t>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i)
        out.strings[static_cast<std::int32_t>(i)] = KUtils::CharString(order[i]->c_str());
}
