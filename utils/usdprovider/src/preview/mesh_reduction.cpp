// Static meshes at the preview's budgets: the box of their bounds, a thinned
// subset of their triangles, a simplified mesh or the full mesh, chosen per
// mesh and per time from the settings and the whole scene's counts.
#include "usdprovider/preview/preview_nodes.h"
#include "usdprovider/preview/property_callbacks.h"
#include "usdprovider/simplifier.h"

#include <algorithm>
#include <cmath>

namespace KUtils::Klscene::Preview {

namespace {

// The corners of the box and its twelve triangles, corner i taking the
// maximum on x, y, z for bits 0, 1, 2 of i.
constexpr int32_t kBoxTriangles[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 1, 3, 5, 5, 3, 7,
                                       0, 4, 2, 4, 6, 2, 2, 6, 3, 3, 6, 7, 0, 1, 4, 1, 5, 4};

// A copy of the triangles with the second and third corner exchanged.
SharedArray<int32_t> reversedWinding(const SharedArray<int32_t>& faces) {
    SharedArray<int32_t> out = allocateList<int32_t>(faces.count());
    for (int32_t i = 0; i + 2 < out.count(); i += 3) {
        out[i] = faces[i];
        out[i + 1] = faces[i + 2];
        out[i + 2] = faces[i + 1];
    }
    return out;
}

// Corner numbers must agree with kBoxTriangles: corner 5 has bits 0 and 2 set, so it lies at max
// x, min y, max z.
void boxMesh(const Box& box, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces) {
    vertices = allocateList<Vector>(8);
    for (int32_t corner = 0; corner < vertices.count(); ++corner) {
        vertices[corner] = {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z};
    }
    faces = allocateList<int32_t>(36);
    std::copy_n(kBoxTriangles, faces.count(), faces.data());
}

// Hands the mesh to the simplifier of `kind`; false leaves the lists alone.
bool simplify(int kind, int32_t target, bool mirror, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces) {
    SimplifierMesh mesh;
    for (const Vector& vertex : vertices) mesh.addVertex(vertex);
    for (int32_t i = 0; i + 2 < faces.count(); i += 3) {
        mesh.addFace({faces[i], faces[i + 1], faces[i + 2]}, nullptr, nullptr, 0);
    }
    if (!simplifyMesh(mesh, kind, target)) return false;
    SharedArray<Vector> outVertices = allocateList<Vector>(mesh.vertexCount());
    std::copy_n(mesh.positions.data(), outVertices.count(), outVertices.data());
    SharedArray<int32_t> outFaces = allocateList<int32_t>(mesh.faceCount() * 3);
    for (int32_t t = 0; t < mesh.faceCount(); ++t) {
        const IndexTriple& corners = mesh.triangles[t].vertices;
        outFaces[3 * t] = corners[0];
        // Swapping two corners here turns the winding during the copy, so computeMeshData must not
        // reverse a successful result again.
        outFaces[3 * t + 1] = mirror ? corners[2] : corners[1];
        outFaces[3 * t + 2] = mirror ? corners[1] : corners[2];
    }
    vertices = std::move(outVertices);
    faces = std::move(outFaces);
    return true;
}

// Keeps int(n / ratio) triangles, spread evenly over the mesh; small results
// get vertices of their own.
void thin(double ratio, bool mirror, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces) {
    // With n = 10 and ratio 2.5, kept is 4 and the loop picks source triangles 0, 2, 5 and 7. A
    // ratio above n would keep nothing; queryReduction caps it at n.
    const int32_t n = faces.count() / 3;
    const auto kept = static_cast<int32_t>(n / ratio);
    SharedArray<int32_t> outFaces = allocateList<int32_t>(kept * 3);
    // Separate corners need 3 * kept vertices. If the mesh has more than that, only those are
    // copied and renumbered; otherwise the old vertex list stays and the old indices remain valid.
    // For 250 kept triangles of a mesh with 5000 vertices, 750 are copied.
    const bool ownVertices = 3 * kept < vertices.count();
    SharedArray<Vector> outVertices = ownVertices ? allocateList<Vector>(kept * 3) : vertices;
    for (int32_t u = 0; u < kept; ++u) {
        const int32_t source = std::min(static_cast<int32_t>(u * ratio), n - 1);
        int32_t corners[3] = {faces[3 * source], faces[3 * source + 1], faces[3 * source + 2]};
        if (ownVertices) {
            for (int c = 0; c < 3; ++c) {
                // An index outside the vertex list (a damaged file) gives the origin.
                const bool valid = corners[c] >= 0 && corners[c] < vertices.count();
                outVertices[3 * u + c] = valid ? vertices[corners[c]] : Vector{};
                corners[c] = 3 * u + c;
            }
        }
        outFaces[3 * u] = corners[0];
        outFaces[3 * u + 1] = mirror ? corners[2] : corners[1];
        outFaces[3 * u + 2] = mirror ? corners[1] : corners[2];
    }
    vertices = std::move(outVertices);
    faces = std::move(outFaces);
}

// Declared ahead because the three functions call one another: an instancer measures its nodes, a
// node its geometry, and that geometry may be an instancer again.
void addNodeStatistics(const KlsceneNodeBase* node, double time, PreviewSceneStatistics& statistics);

// Measures each distinct node once and multiplies by its placements: one mesh of 300 triangles
// placed 200 times adds 200 mesh instances and 60000 triangles. largestMesh still sees 300, since
// repetition makes no mesh larger.
void addInstancerStatistics(KlsceneInstancer& instancer, double time, PreviewSceneStatistics& statistics) {
    NodeCounts counts;
    instancer.countInstances(counts, time);
    for (uint32_t at = 0; at < counts.bucketCount(); ++at) {
        if (!counts.isUsed(at)) continue;
        PreviewSceneStatistics own;
        addNodeStatistics(counts.key(at), time, own);
        const int64_t count = counts.value(at);
        statistics.meshInstances += count * own.meshInstances;
        statistics.triangles += count * own.triangles;
        statistics.largestMesh = std::max(statistics.largestMesh, own.largestMesh);
    }
}

void addGeometryStatistics(KlsceneObjectDataBase* geometry, double time, PreviewSceneStatistics& statistics) {
    if (!geometry) return;
    if ((geometry->getDataKind() & (32 | 128 | 1024)) != 0) {
        if (auto* instancer = dynamic_cast<KlsceneInstancer*>(geometry)) {
            addInstancerStatistics(*instancer, time, statistics);
        }
    } else if ((geometry->getDataKind() & 256) != 0) {
        if (auto* mesh = dynamic_cast<KlsceneObjectDataMesh*>(geometry)) {
            // This is the full count, before any reduction; a reduced one would make the budget
            // depend on its own result.
            const int64_t faces = mesh->getNumFaces(time);
            statistics.meshInstances += 1;
            statistics.triangles += faces;
            statistics.largestMesh = std::max(statistics.largestMesh, faces);
        }
    }
}

void addNodeStatistics(const KlsceneNodeBase* node, double time, PreviewSceneStatistics& statistics) {
    auto* mutableNode = const_cast<KlsceneNodeBase*>(node);
    if ((node->getObjectKind() & 1) != 0) {
        if (auto* object = dynamic_cast<KlsceneObjectNode*>(mutableNode)) {
            addGeometryStatistics(object->geometry(), time, statistics);
            return;
        }
    }
    if (auto* geometry = dynamic_cast<KlsceneObjectDataBase*>(mutableNode)) {
        addGeometryStatistics(geometry, time, statistics);
    } else if ((node->getObjectKind() & 4) != 0) {
        if (auto* instancer = dynamic_cast<KlsceneInstancer*>(mutableNode)) {
            addInstancerStatistics(*instancer, time, statistics);
        }
    }
}

}  // namespace

// Counted once per time key and kept in the scene, because meshes ask for the totals while
// choosing their reduction. The lock is released during the walk, so two threads that miss
// together both count, and each returns the entry the table then holds.
PreviewSceneStatistics sceneStatistics(PreviewScene& scene, double time) {
    const int32_t key = timeKey(time);
    {
        const std::lock_guard guard(scene.statisticsLock);
        const uint32_t at = scene.statistics.find(key);
        if (at != scene.statistics.bucketCount()) return scene.statistics.value(at);
    }
    PreviewSceneStatistics statistics;
    for (const auto& entry : scene.objects) {
        auto* object = dynamic_cast<KlsceneObjectBase*>(entry.get());
        if (!object || object->isVisible(time) == 0) continue;
        if ((object->getObjectKind() & 1) != 0) {
            if (auto* node = dynamic_cast<KlsceneObjectNode*>(object)) {
                addGeometryStatistics(node->geometry(), time, statistics);
            }
        } else if ((object->getObjectKind() & 4) != 0) {
            if (auto* instancer = dynamic_cast<KlsceneInstancer*>(object)) {
                addInstancerStatistics(*instancer, time, statistics);
            }
        }
    }
    const std::lock_guard guard(scene.statisticsLock);
    return scene.statistics.value(scene.statistics.insert(key, statistics));
}

// Returns -1 to show the mesh whole, 0 for its box, 1 for thinning, 2 or 3 for a simplifier. ratio
// tells how many original triangles stand behind one kept triangle. computeMeshData has to handle
// each code returned here.
int KlsceneGeomStaticMesh::queryReduction(int n, double time, double& ratio) {
    ratio = 1.0;
    const PreviewSettings& preview = settings();
    switch (preview.previewType) {
    case 1:
        return 0;
    case 3:
    case 4: {
        const float largest = static_cast<float>(sceneStatistics(scene(), time).largestMesh);
        // Each level divides the budget by three: with a largest mesh of 90000 triangles, level 2
        // gives 10000, and a mesh of 30000 gets ratio 3. Meshes under the budget stay whole, which
        // also keeps the ratio from falling below 1.
        const float budget = std::pow(3.0f, -static_cast<float>(std::clamp(preview.level, 0, 10))) * largest;
        if (static_cast<float>(n) < budget || n < 500) return -1;
        ratio = n / static_cast<double>(budget);
        return preview.previewType == 3 ? 2 : 3;
    }
    case 2: {
        if (preview.reduceEnabled == 0 || preview.budgetEnabled == 0 || n <= 12) return -1;
        const int64_t total = sceneStatistics(scene(), time).triangles;
        int64_t budget = preview.minTriangles;
        if (preview.level > 0) {
            const float totalF = static_cast<float>(total);
            const float level = static_cast<float>(std::min(preview.level, 10));
            // Levels 1 to 10 move the budget in a straight line from the scene total to
            // minTriangles. A total of 1000000 with minTriangles 100000 gives 550000 at level 5,
            // so every mesh is thinned by about 1.82. Level 0 takes minTriangles directly.
            budget = static_cast<int64_t>(totalF - (totalF - static_cast<float>(preview.minTriangles)) * level * 0.1f);
        }
        if (total <= budget) return -1;
        // The cap at n leaves at least one triangle of each mesh. It also catches a zero budget,
        // whose quotient is infinite.
        ratio = std::min(static_cast<double>(total) / static_cast<double>(budget), static_cast<double>(n));
        return 1;
    }
    default:
        return -1;
    }
}

Box KlsceneGeomStaticMesh::computeMeshData(double time) {
    SharedArray<Vector> vertices;
    SharedArray<int32_t> faces;
    SharedArray<int32_t> faceMaterialIds;
    const Box box = readMeshData(time, vertices, faces, faceMaterialIds);
    const int32_t n = faces.count() / 3;
    double ratio = 1.0;
    const int mode = queryReduction(n, time, ratio);
    const bool mirror = mirrorsAxis();
    if (mode == 0) {
        boxMesh(box, vertices, faces);
    } else if (mode == 1) {
        thin(ratio, mirror, vertices, faces);
    } else if (mode == 2 || mode == 3) {
        const auto target = std::max(static_cast<int32_t>(n / ratio), int32_t{50});
        // A mesh the simplifier refuses is shown whole, wound like any other.
        if (!simplify(mode == 2 ? 1 : 3, target, mirror, vertices, faces) && mirror) faces = reversedWinding(faces);
    } else if (mirror) {
        // A fresh list: the one read may be shared with the reader's own cache.
        faces = reversedWinding(faces);
    }
    // readMeshData may have stored the full lists for this time already, so the reduced ones must
    // be stored after it; previewList reads these caches next.
    _vertices.store(vertices, time);
    _faces.store(faces, time);
    _faceMaterialIds.store(faceMaterialIds, time);
    return box;
}

// Asks the property for its length and leaves the indices unread. It must not go through
// computeMeshData: sceneStatistics calls it while queryReduction is choosing, and the calls would
// run in a circle.
int KlsceneGeomStaticMesh::getNumFaces(double time) {
    CbGetPropCount count("faces", time);
    if (object()) object()->enumProperties(count);
    return count.count() / 3;
}

template <class List>
List KlsceneGeomStaticMesh::previewList(TimeCache<List>& cache, double time) {
    // Mode 1 keeps no lists between calls, so the result is taken out before clearLists empties
    // the caches. The bounds are stored all the same and outlive the lists.
    if (settings().cacheMode == 1) {
        storeBounds(time, computeMeshData(time));
        List list = cache.get(time);
        clearLists();
        return list;
    }
    if (!cache.has(time)) {
        // Mode 0 drops the times this cache holds before another is added.
        if (settings().cacheMode == 0) cache.clear();
        storeBounds(time, computeMeshData(time));
    }
    return cache.get(time);
}

// A miss fills the vertex cache too, since computeMeshData stores its lists together. Asking for
// the vertices of the same time is then a plain lookup, except in cache mode 1, which computes
// again.
SharedArray<int32_t> KlsceneGeomStaticMesh::getPreviewFaces(double time) { return previewList(_faces, time); }

SharedArray<Vector> KlsceneGeomStaticMesh::getPreviewVertices(double time) { return previewList(_vertices, time); }

}  // namespace KUtils::Klscene::Preview
