// What a mesh sync reads from its scene delegate, ready for the renderer's
// mesh plug-in, and the triangulation that fills its face lists.
#pragma once

#include "hdKelo/mesh_primvars.h"
#include "hdKelo/primvar_sampling.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/types.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// A map channel: its vertices and, per triangle corner, a vertex index
// (empty: the mesh's own faces).
struct HdKeloMeshChannel {
    Kelo::KUtils::VectorRefList vertices;
    Kelo::KUtils::IntRefList faces;
};

struct HdKeloMeshData {
    std::vector<ListSample> pointSamples;
    // Three vertex indices per triangle.
    Kelo::KUtils::IntRefList faces;
    Kelo::KUtils::IntRefList faceMaterialIds;
    // Three visibility bits per triangle, ten triangles per int.
    Kelo::KUtils::IntRefList edgeVisibility;
    std::vector<ListSample> velocitySamples;
    std::vector<PXR_NS::VtValue> velocityValues;
    std::vector<ListSample> normalSamples;
    // A normal index per triangle corner; empty for normals per vertex.
    Kelo::KUtils::IntRefList faceNormals;
    Kelo::KUtils::VectorRefList restPoints;
    Kelo::KUtils::VectorRefList restNormals;
    std::map<std::string, HdKeloMeshChannel> channels;
    std::unordered_map<std::string, HdKeloStringChannel> stringChannels;
    // The materials geometry subsets bind, in order of first use.
    std::vector<PXR_NS::SdfPath> subsetMaterials;
    Kelo::KUtils::FloatRefList vertexCreaseSharpness;
    Kelo::KUtils::IntRefList vertexCreaseVertices;
    Kelo::KUtils::FloatRefList edgeCreaseSharpness;
    Kelo::KUtils::IntRefList edgeCreaseVertices;
    PXR_NS::TfToken scheme;
    // Hash of the content; 0 until computed, cleared whenever the lists are filled anew.
    std::uint64_t contentKey = 0;
};

// The edge bits of a triangle by the edge flag of its primitive parameter:
// a side shared with another triangle of its face is not drawn.
int triangleEdgeVisibility(int edgeFlag);

// Fills `faces` and `edgeVisibility` with the topology's triangles, and
// gives each triangle's primitive parameter (its face in bits 2 and up).
PXR_NS::VtIntArray triangulateMesh(const PXR_NS::HdMeshTopology& topology, const PXR_NS::SdfPath& id,
                                   HdKeloMeshData& mesh);

// Per-triangle material ids from an int array per face ("kelo:face_mtlIDs"):
// one element gives every triangle that id, a face beyond the array 0.
// Nothing for a value that is no int array.
void faceMaterialIdsFromPrimvar(const PXR_NS::VtValue& value, const PXR_NS::VtIntArray& primitiveParams,
                                HdKeloMeshData& mesh);
