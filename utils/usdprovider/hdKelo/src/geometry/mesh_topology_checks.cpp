/*
 * Keeps triangle index lists inside the vertex range and writes the reference plug-in of a mesh.
 * validateTriangleIndices repairs a list in place; exportReferenceMesh reaches it through
 * referenceIndices, which hands it a copy so that the mesh's own lists stay as they are. A
 * repaired list gives one warning, however many of its triangles were bad.
 */
#include "hdKelo/geometry/mesh_topology_checks.h"

#include "hdKelo/exporter/exporter.h"

#include <algorithm>

namespace {

void reportIndexRepair(const HdKeloExporter& exporter, const std::string& primPath, const std::string& channelName) {
    exporter.warn(channelName.empty()
                      ? primPath + ": Face vertex index out of range."
                      : primPath + ": Face texture vertex index out of range for \"" + channelName + "\".");
}

// The mesh's list when its first sample matches the reference count, else a
// copy repaired against the reference list.
Kelo::KUtils::IntRefList referenceIndices(const HdKeloExporter& exporter, const std::string& primPath,
                                          const Kelo::KUtils::IntRefList& indices, std::int32_t sampleCount,
                                          std::int32_t referenceCount) {
    // A count of 0 means there is no first sample to compare with, so the list goes out as it is,
    // just as when the counts agree.
    if (sampleCount == 0 || sampleCount == referenceCount) return indices;
    Kelo::KUtils::IntRefList copy;
    copy.allocate(indices.count());
    std::copy(indices.data(), indices.data() + indices.count(), copy.data());
    validateTriangleIndices(exporter, primPath, referenceCount, copy, {});
    return copy;
}

}  // namespace

bool validateTriangleIndices(const HdKeloExporter& exporter, const std::string& primPath, int vertexCount,
                             Kelo::KUtils::IntRefList& triangles, const std::string& channelName) {
    // Fewer than three indices make no triangle, so such a list is left alone even when there are
    // no vertices.
    if (triangles.count() < 3) return false;
    if (vertexCount <= 0) {
        // Every index is out of range: no triangle can stay.
        triangles = Kelo::KUtils::IntRefList();
        reportIndexRepair(exporter, primPath, {});
        return true;
    }
    bool repaired = false;
    // Rounds down to whole triangles: 7 indices give 6, and the leftover index is neither read nor
    // changed.
    const std::int32_t whole = triangles.count() / 3 * 3;
    for (std::int32_t t = 0; t < whole; t += 3) {
        const auto outside = [&](std::int32_t index) { return index < 0 || index >= vertexCount; };
        if (outside(triangles[t]) || outside(triangles[t + 1]) || outside(triangles[t + 2])) {
            // With 4 vertices, (1, 2, 5) becomes (0, 0, 0). The collapsed triangle keeps its slot,
            // so the list length and the places of later triangles do not shift.
            triangles[t] = triangles[t + 1] = triangles[t + 2] = 0;
            repaired = true;
        }
    }
    if (repaired) reportIndexRepair(exporter, primPath, channelName);
    return repaired;
}

Kelo::Plugin exportReferenceMesh(HdKeloExporter& exporter, const std::string& primPath,
                                 const HdKeloReferenceMeshSource& mesh, std::uint64_t key) {
    // A nonzero key becomes part of the name, as in "/a|42|ref_mesh", so that different keys on
    // one prim get different plug-ins; key 0 gives "/a|ref_mesh".
    const std::string name = key ? primPath + "|" + std::to_string(key) + "|ref_mesh" : primPath + "|ref_mesh";
    const Kelo::Plugin reference = exporter.getOrCreatePlugin(name, "GeomStaticMesh");
    exporter.setVectorList(reference, "vertices", mesh.referencePositions);
    if (mesh.faces.count() > 0)
        exporter.setIntList(reference, "faces",
                            referenceIndices(exporter, primPath, mesh.faces, mesh.firstPoints.count(),
                                             mesh.referencePositions.count()));
    if (mesh.referenceNormals.count() > 0) {
        exporter.setVectorList(reference, "normals", mesh.referenceNormals);
        // Normals without an index list of their own are indexed by the vertex faces. The limit
        // for either list is the number of reference normals, not of positions.
        const Kelo::KUtils::IntRefList& normalFaces = mesh.faceNormals.count() > 0 ? mesh.faceNormals : mesh.faces;
        if (normalFaces.count() > 0)
            exporter.setIntList(reference, "faceNormals",
                                referenceIndices(exporter, primPath, normalFaces, mesh.firstNormals.count(),
                                                 mesh.referenceNormals.count()));
    }
    return reference;
}
