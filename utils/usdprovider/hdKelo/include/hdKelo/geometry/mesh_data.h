// What a mesh sync reads from its scene delegate, ready for the renderer's
// mesh plug-in, and the triangulation that fills its face lists.
#pragma once

#include "hdKelo/crease_lists.h"
#include "hdKelo/geometry/mesh_primvars.h"
#include "hdKelo/prims/primvar_sampling.h"

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/types.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/pxOsd/subdivTags.h"
#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

class HdKeloExporter;

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A per-face string primvar of a mesh and the hash of the value it was read from.
struct HdKeloMeshStringChannel {
    std::uint64_t valueHash = 0;
    HdKeloStringChannel channel;
};

struct HdKeloMeshData {
    // The cached content hash, computed when it is 0: the samples, the raw
    // velocities, the four index lists, the token and, with `withMaps`,
    // the channels and string channels (whose order does not count).
    std::uint64_t contentHash(bool withMaps = true);

    std::vector<ListSample> pointSamples;
    // Three vertex indices per triangle.
    Kelo::KUtils::IntRefList faces;
    Kelo::KUtils::IntRefList faceMaterialIds;
    // Three visibility bits per triangle, ten triangles per int.
    Kelo::KUtils::IntRefList edgeVisibility;
    std::vector<ListSample> velocitySamples;
    // The first vector of each raw velocity sample, kept also when the
    // samples hold no vector list (a single authored velocity).
    std::vector<KUtils::Vector> velocityValues;
    std::vector<ListSample> normalSamples;
    // A normal index per triangle corner; empty for normals per vertex.
    Kelo::KUtils::IntRefList faceNormals;
    Kelo::KUtils::VectorRefList restPoints;
    Kelo::KUtils::VectorRefList restNormals;
    // Vertex channels by renderer name; a channel without faces of its own
    // uses `faces`.
    HdKeloMapChannels channels;
    std::unordered_map<std::string, HdKeloMeshStringChannel> stringChannels;
    // The materials geometry subsets bind, in order of first use.
    std::vector<PXR_NS::SdfPath> subsetMaterials;
    Kelo::KUtils::FloatRefList vertexCreaseSharpness;
    Kelo::KUtils::IntRefList vertexCreaseVertices;
    Kelo::KUtils::FloatRefList edgeCreaseSharpness;
    Kelo::KUtils::IntRefList edgeCreaseVertices;
    PXR_NS::TfToken scheme;
    // The mesh's `interpolateBoundary`; empty when unauthored (edgeAndCorner).
    PXR_NS::TfToken interpolateBoundary;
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

// The edge creases of subdivision tags: a crease of L vertices gives its
// L - 1 edges as vertex pairs, sharp by the crease's weight (one weight per
// crease) or by their own (one per edge). Tags with a crease shorter than
// two vertices, indices not adding up to the lengths or another number of
// weights give none.
void edgeCreasesFromTags(const PXR_NS::PxOsdSubdivTags& tags, HdKeloMeshData& mesh);
// The sharp corners of subdivision tags, one weight per corner index.
void cornersFromTags(const PXR_NS::PxOsdSubdivTags& tags, HdKeloMeshData& mesh);

// Per-triangle material ids from an int array per face ("kelo:face_mtlIDs"):
// one element gives every triangle that id, a face beyond the array 0.
// Nothing for a value that is no int array.
void faceMaterialIdsFromPrimvar(const PXR_NS::VtValue& value, const PXR_NS::VtIntArray& primitiveParams,
                                HdKeloMeshData& mesh);

// Two or more point samples whose non-empty lists differ in length cannot
// blur: they are replaced by one sample of the points (from a computed
// vertex entry of `primvars`, else from the delegate), with a warning when
// velocity is not used either.
void dropChangingTopologySamples(const HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                                 const PXR_NS::SdfPath& id, const SampledValueMap& primvars, int velocityUsed,
                                 std::vector<ListSample>& pointSamples);
