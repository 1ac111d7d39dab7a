// Repairs of a mesh's triangle index lists before they reach the renderer:
// triangles that address vertices outside the list they index are collapsed,
// and the repair is reported once per list. Also the mesh's reference mesh,
// the second geometry that carries its reference positions and normals.
#pragma once

#include <usdprovider/kelo_renderer.h>

#include <cstdint>
#include <string>

class HdKeloExporter;

// Collapses to (0, 0, 0) every whole triangle with an index below 0 or not
// below `vertexCount`; trailing indices of no whole triangle are left alone.
// A list against no vertices at all is emptied, since every index is out of
// range. True when something was repaired; one warning names the prim path
// (and the channel, when `channelName` is not empty).
bool validateTriangleIndices(const HdKeloExporter& exporter, const std::string& primPath, int vertexCount,
                             Kelo::KUtils::IntRefList& triangles, const std::string& channelName);

// What a mesh hands its reference mesh: the reference lists and the lists
// of its own first samples they are checked against.
struct HdKeloReferenceMeshSource {
    Kelo::KUtils::VectorRefList referencePositions;
    Kelo::KUtils::VectorRefList referenceNormals;
    Kelo::KUtils::IntRefList faces;
    Kelo::KUtils::IntRefList faceNormals;
    Kelo::KUtils::VectorRefList firstPoints;
    Kelo::KUtils::VectorRefList firstNormals;
};

// The "GeomStaticMesh" "<path>|<key>|ref_mesh" ("<path>|ref_mesh" for key 0)
// with the reference lists. The mesh's index lists are shared where its
// first sample counts as many elements as the reference list, else checked
// copies are written.
Kelo::Plugin exportReferenceMesh(HdKeloExporter& exporter, const std::string& primPath,
                                 const HdKeloReferenceMeshSource& mesh, std::uint64_t key);
