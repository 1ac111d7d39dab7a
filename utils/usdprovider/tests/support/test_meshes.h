#pragma once
// Meshes the simplifier tests and the benchmark build.

#include <cstdint>
#include <string>

#include "usdprovider/simplifier_mesh.h"

namespace KUtils::TestMeshes {

// A sphere of radius 1 from an icosahedron whose faces are cut into four
// `subdivisions` times (20 x 4^subdivisions faces), closed and consistently
// wound.
SimplifierMesh icosphere(int subdivisions);

// A sphere of 4 m (m - 1) triangles (2m segments, m + 1 rings with a vertex at each
// pole) whose radius varies by up to `noise` from 1, from a fixed seed.
SimplifierMesh noisySphere(int32_t m, float noise, uint32_t seed);

// A flat open grid of n x n cells (two triangles each) in the z = 0 plane,
// spanning [0, n] in x and y, with vertex index x + (n + 1) y.
SimplifierMesh flatGrid(int32_t n);

// Empty when every triangle has three different, valid corners and every
// vertex is used; otherwise what is wrong.
std::string checkTopology(const SimplifierMesh& mesh);

// Whether the two meshes hold the same bytes in all eight tables.
bool sameMesh(const SimplifierMesh& a, const SimplifierMesh& b);

// Empty when the index table uses every value and numbers them in order of
// first use; otherwise what is wrong.
std::string checkFirstUseOrder(const Table<Vector>& values, const Table<IndexTriple>& indices);

}  // namespace KUtils::TestMeshes
