#pragma once
// The mesh subdivision program `CSMain` (64 x 1 x 1 threads per group, one
// thread per source triangle), registered as the device pass "Subdivision".
// Registers: nine root constants at b0 (origTriangleCount, baseLevel,
// isFinalLevel, isNormalsPass, vertsPerTriangleInput,
// vertsPerTriangleOutput, numFloatsPerBaseVertex, numFloatsPerOutputVertex,
// uvOffsetInBaseMesh), the source interleaved vertices t1, their index
// triples t2, the edge neighbour words t3, the previous level's refined
// vertices t4, the refined index triples u5 and this level's refined
// vertices u6.
//
// A level pass refines every source triangle's block of vertices by Loop's
// rules, the blocks joined along shared source edges through the neighbour
// words; the normals pass packs each final vertex's normal octahedrally into
// its fourth float. Shared vertices come out bit-identical in every block:
// the sums that differ in order between blocks are taken in one canonical
// order.

#include <string>

namespace gpu::shaders {

// Registers the program (again, should a test have replaced it) and gives
// its bytecode token.
std::string registerSubdivisionKernel();

}  // namespace gpu::shaders
