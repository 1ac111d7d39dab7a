// Per-corner attributes of a triangulated mesh as the renderer's mesh wants
// them: a list of values and three indices into it per triangle, chosen by
// the primvar's interpolation; optional welding of equal values; per-face
// strings as a list of distinct strings with one index per triangle.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/sceneDelegate.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <map>
#include <string>

class HdKeloExporter;

// One texture coordinate or colour set of a mesh.
struct HdKeloMapChannel {
    // Keeps one value per distinct value (non-finite components read as 0);
    // the faces then index the distinct values.
    void weld(int triangleCount);

    Kelo::KUtils::VectorRefList values;
    Kelo::KUtils::IntRefList faces;
    // The hash of the value the channel was read from.
    std::uint64_t valueHash = 0;
};

// A mesh's channels by key text.
using HdKeloMapChannels = std::map<std::string, HdKeloMapChannel>;

// A per-face string primvar: its distinct strings and one index per triangle.
struct HdKeloStringChannel {
    Kelo::KUtils::StringRefList strings;
    Kelo::KUtils::IntRefList indices;
};

// Three corner indices per triangle by interpolation (the `HdInterpolation`
// number): all 0 for constant and instance, the triangle's face for uniform,
// the corner itself for face-varying; empty for varying and vertex, where the
// mesh's own vertex indices serve. `primitiveParams` holds one entry per
// triangle, its face shifted left by 2.
Kelo::KUtils::IntRefList buildCornerIndices(const PXR_NS::HdMeshTopology& topology,
                                            const PXR_NS::VtIntArray& primitiveParams, int interpolation);

// The value as vectors with its corner indices; false, nothing changed, when it does not convert.
bool readTriangulatedPrimvar(int interpolation, const PXR_NS::VtValue& value, const PXR_NS::HdMeshTopology& topology,
                             const PXR_NS::VtIntArray& primitiveParams, Kelo::KUtils::VectorRefList& values,
                             Kelo::KUtils::IntRefList& indices);

// Replaces the channel under `key` (made when missing) with the value's
// vectors and corner indices, welds it when asked, and repairs its faces
// against its values (reported under `primvarName`). An unconvertible value
// stores nothing.
void storeMapChannel(const HdKeloExporter& exporter, const std::string& primPath, int interpolation,
                     const PXR_NS::VtValue& value, const std::string& primvarName,
                     const PXR_NS::HdMeshTopology& topology, const PXR_NS::VtIntArray& primitiveParams,
                     HdKeloMapChannels& channels, const PXR_NS::TfToken& key, bool weld);

// Numbers the distinct strings of the triangles' faces in order of first use.
// A face without a string reads the empty string.
void compactStringPrimvar(HdKeloStringChannel& out, const PXR_NS::VtArray<std::string>& faceStrings,
                          const PXR_NS::VtIntArray& primitiveParams, int triangleCount);
