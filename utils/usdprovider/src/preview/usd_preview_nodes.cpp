/*
 * Builds the preview scene from the parser's objects and fills its nodes with data read from the
 * USD stage. parsePreview enumerates the top-level objects, and the callback makes an object node
 * for a mesh, or an instancing node for a scene graph instance or point instancer. Object nodes
 * point to geometry that the scene owns, so the scene has to outlive their use of it. Mesh data is
 * read and triangulated on demand and kept in full, apart from the reduced lists that are shown.
 * Placements come from the stage as world transforms for instances and as the instancer's own
 * transforms for points.
 */
#include "usdprovider/preview/usd_preview_nodes.h"

#include "hdKelo/usd_functions.h"

#include "pxr/imaging/hd/meshUtil.h"
#include "pxr/usd/usdGeom/mesh.h"
#include "pxr/usd/usdGeom/pointInstancer.h"
#include "kelo/usd_value.h"

#include <cmath>
#include <cstring>
#include <memory>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils::Klscene::Preview {

namespace {

Box extentOf(const UsdGeomBoundable& boundable) {
    Box box;
    VtVec3fArray extent;
    // Only an extent authored at the default time with exactly two corners is taken; anything else
    // leaves the box as constructed, which callers read as no extent.
    if (boundable.GetExtentAttr().Get(&extent, UsdTimeCode::Default()) && extent.size() == 2) {
        box.min = {extent[0][0], extent[0][1], extent[0][2]};
        box.max = {extent[1][0], extent[1][1], extent[1][2]};
    }
    return box;
}

USDObject* usdObjectOf(Object* object) { return dynamic_cast<USDObject*>(object); }

}  // namespace

TraceTransform toTraceTransform(const GfMatrix4d& matrix) {
    TraceTransform out;
    for (int axis = 0; axis < 3; ++axis) {
        // USD multiplies row vectors, so rows 0 to 2 are the images of the axes and row 3 is the
        // translation. Each row becomes one axis vector of m, which transformPoint multiplies from
        // the left.
        out.m[axis] = {static_cast<float>(matrix[axis][0]), static_cast<float>(matrix[axis][1]),
                       static_cast<float>(matrix[axis][2])};
        out.offset[axis] = matrix[3][axis];
    }
    return out;
}

TraceTransform getPrimWorldTransform(const UsdPrim& prim, double time) {
    if (!prim.IsA<UsdGeomImageable>()) return identityTransform();
    return toTraceTransform(UsdGeomImageable(prim).ComputeLocalToWorldTransform(UsdTimeCode(time)));
}

// The stage already includes all ancestors, so the base class's climb through parent() is not
// used.
TraceTransform KlsceneUsdObjectNode::getTransform(double time) { return getPrimWorldTransform(_usd->prim(), time); }

int KlsceneUsdObjectNode::isVisible(double time) {
    return ::isPrimVisible(_usd->prim(), UsdTimeCode(time)) ? 1 : 0;
}

Box KlsceneUsdGeomStaticMesh::readMeshData(double time, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces,
                                           SharedArray<int32_t>& /*faceMaterialIds*/) {
    const UsdPrim& prim = _usd->prim();
    if (!prim.IsA<UsdGeomMesh>()) return {};
    const UsdGeomMesh mesh(prim);
    Box box = extentOf(mesh);
    VtVec3fArray points;
    const bool read = mesh.GetPointsAttr().Get(&points, UsdTimeCode(time));
    // The points decide the box only if there is no usable extent, which is why they are read
    // before this test.
    if (box == Box{}) {
        for (const GfVec3f& point : points) box.grow(Vector{point[0], point[1], point[2]});
    }
    // Without points the lists stay as the caller passed them and nothing is cached, so
    // getNumFaces reports 0.
    if (!read) return box;
    // The full lists have caches of their own because _vertices and _faces hold the reduced mesh.
    // Reading them back lets a mesh be reduced again without triangulating it anew.
    if (_fullVertices.has(time) && _fullFaces.has(time)) {
        vertices = _fullVertices.get(time);
        faces = _fullFaces.get(time);
        return box;
    }
    HdMeshTopology topology;
    mesh.GetFaceVertexCountsAttr().Get(&topology.faceVertexCounts, UsdTimeCode(time));
    mesh.GetFaceVertexIndicesAttr().Get(&topology.faceVertexIndices, UsdTimeCode(time));
    mesh.GetOrientationAttr().Get(&topology.orientation, UsdTimeCode::Default());
    VtArray<GfVec3i> triangles;
    VtIntArray primitiveParams;
    // Polygons are split into triangles here: face counts of 4 and 3 give 2 + 1 triangles and so 9
    // indices. The orientation read above decides the winding.
    HdMeshUtil(&topology, prim.GetPath()).ComputeTriangleIndices(&triangles, &primitiveParams);

    vertices = allocateList<Vector>(static_cast<int32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) vertices[static_cast<int32_t>(i)] = {points[i][0], points[i][1], points[i][2]};
    faces = allocateList<int32_t>(static_cast<int32_t>(triangles.size() * 3));
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int corner = 0; corner < 3; ++corner) faces[static_cast<int32_t>(3 * t) + corner] = triangles[t][corner];
    }
    _fullVertices.store(vertices, time);
    _fullFaces.store(faces, time);
    return box;
}

int KlsceneUsdGeomStaticMesh::getNumFaces(double time) {
    // Reads the mesh if needed but never reduces it, so sceneStatistics can call this while a
    // reduction is being chosen.
    if (!_fullFaces.has(time)) {
        SharedArray<Vector> vertices;
        SharedArray<int32_t> faces;
        SharedArray<int32_t> faceMaterialIds;
        readMeshData(time, vertices, faces, faceMaterialIds);
    }
    return _fullFaces.has(time) ? _fullFaces.get(time).count() / 3 : 0;
}

// An object that holds others gets one sub-mesh per held USD object, built by this same
// constructor, so nested groups form a tree. Each sub-mesh inherits the prototype flag.
KlsceneUsdInstancedGeomMesh::KlsceneUsdInstancedGeomMesh(PreviewScene& scene, USDObject* object, int prototype)
    : KlsceneUsdGeomStaticMesh(scene, object), _prototype(prototype) {
    if (!object || !object->castTo(kInstanciableObject)) return;
    for (const CountedRef<Object>& entry : static_cast<USDInstanciableObject*>(object)->held()) {
        if (USDObject* held = usdObjectOf(entry.get())) {
            _subMeshes.append(CountedRef<KlsceneUsdInstancedGeomMesh>(new KlsceneUsdInstancedGeomMesh(scene, held, prototype)));
        }
    }
}

int KlsceneUsdInstancedGeomMesh::queryReduction(int n, double time, double& ratio) {
    // A nonzero flag always shows the mesh as its box, whatever the settings say. Meshes of scene
    // graph instances are made with 0 and follow the usual budgets; those of point instancers are
    // made with 1.
    if (_prototype == 0) return KlsceneGeomStaticMesh::queryReduction(n, time, ratio);
    ratio = 1.0;
    return 0;
}

Box KlsceneUsdInstancedGeomMesh::computeMeshData(double time) {
    if (_subMeshes.count() == 0) return KlsceneGeomStaticMesh::computeMeshData(time);
    Box box;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    std::vector<SharedArray<Vector>> vertexLists;
    std::vector<SharedArray<int32_t>> faceLists;
    // The first pass reduces each sub-mesh and adds up the counts, so the merged lists can be
    // allocated at their final size.
    for (const auto& sub : _subMeshes) {
        box.grow(sub->computeMeshData(time));
        vertexLists.push_back(sub->getPreviewVertices(time));
        faceLists.push_back(sub->getPreviewFaces(time));
        vertexCount += vertexLists.back().count();
        indexCount += faceLists.back().count();
    }
    SharedArray<Vector> vertices = allocateList<Vector>(vertexCount);
    SharedArray<int32_t> faces = allocateList<int32_t>(indexCount);
    int32_t vertexAt = 0;
    int32_t indexAt = 0;
    for (std::size_t s = 0; s < vertexLists.size(); ++s) {
        // Faces must be copied before the vertices of the same sub-mesh, while vertexAt still
        // names its first vertex. If the first sub-mesh has 8 vertices, index 3 of the second
        // becomes 11.
        for (const int32_t index : faceLists[s]) faces[indexAt++] = index + vertexAt;
        for (const Vector& vertex : vertexLists[s]) vertices[vertexAt++] = vertex;
    }
    _vertices.store(vertices, time);
    _faces.store(faces, time);
    return box;
}

KlsceneInstancedPrims::KlsceneInstancedPrims(PreviewScene& scene, USDXFormObject* instance, KlsceneObjectBase* parent)
    : KlsceneObjectInstancer(scene, instance, parent), _instance(instance) {
    for (const CountedRef<Object>& entry : instance->held()) {
        USDObject* held = usdObjectOf(entry.get());
        if (!held) continue;
        CountedRef<KlsceneUsdObjectNode> node(new KlsceneUsdObjectNode(scene, held));
        auto mesh = std::make_unique<KlsceneUsdInstancedGeomMesh>(scene, held, 0);
        // The node gets the raw pointer before the next line moves ownership to the scene; after
        // the move, mesh.get() would be null.
        node->setGeometry(mesh.get());
        scene.addGeometry(held->getName(), std::move(mesh));
        _nodes.append(node);
    }
}

void KlsceneInstancedPrims::countInstances(NodeCounts& counts, double /*time*/) {
    // Each held object is placed once per instance. Several instances of one prototype are
    // separate nodes that count for themselves.
    for (const auto& node : _nodes) counts.insert(node.get(), 1);
}

void KlsceneInstancedPrims::computeInstances(Box& box, InstanceTable& table, double time) {
    box = Box{};
    // All records share the transform of the instance prim. The box grows from untransformed
    // geometry bounds, because getBounds applies a transform to it afterwards.
    const TraceTransform transform = getPrimWorldTransform(_instance->prim(), time);
    for (const auto& node : _nodes) {
        if (KlsceneObjectDataBase* geometry = node->geometry()) box.grow(geometry->getDataBounds(time));
        InstanceRecord record;
        record.node = node.get();
        record.transform = transform;
        table.append(std::move(record));
    }
}

KlsceneUsdPointInstancer::KlsceneUsdPointInstancer(PreviewScene& scene, USDInstanciableObject* instancer,
                                                   KlsceneObjectBase* parent)
    : KlsceneObjectInstancer(scene, instancer, parent), _instancer(instancer) {
    // Sized to the held table, null slots included, so a prototype index from the stage can be
    // used here directly. A null slot gets an empty node list and places nothing.
    _prototypes.resize(static_cast<std::size_t>(instancer->held().count()));
    for (int32_t i = 0; i < instancer->held().count(); ++i) {
        addPrototypeNodes(instancer->held()[i].get(), _prototypes[static_cast<std::size_t>(i)]);
    }
}

void KlsceneUsdPointInstancer::addPrototypeNodes(Object* entry, std::vector<CountedRef<KlsceneUsdObjectNode>>& nodes) {
    USDObject* object = usdObjectOf(entry);
    if (!object) return;
    // Groups are flattened down to their single objects, so a prototype made of two meshes becomes
    // two nodes that are placed together.
    if (object->castTo(kInstanciableObject)) {
        for (const CountedRef<Object>& held : static_cast<USDInstanciableObject*>(object)->held()) {
            addPrototypeNodes(held.get(), nodes);
        }
        return;
    }
    PreviewScene& scene = KlsceneObjectBase::scene();
    CountedRef<KlsceneUsdObjectNode> node(new KlsceneUsdObjectNode(scene, object));
    auto mesh = std::make_unique<KlsceneUsdInstancedGeomMesh>(scene, object, 1);
    node->setGeometry(mesh.get());
    scene.addGeometry(object->getName(), std::move(mesh));
    nodes.push_back(node);
}

void KlsceneUsdPointInstancer::computeInstances(Box& box, InstanceTable& table, double time) {
    box = Box{};
    if (_prototypes.empty()) return;
    const UsdGeomPointInstancer instancer(_instancer->prim());
    box = extentOf(instancer);
    VtIntArray indices;
    instancer.GetProtoIndicesAttr().Get(&indices, UsdTimeCode(time));
    std::vector<bool> mask = instancer.ComputeMaskAtTime(UsdTimeCode(time));
    // An empty mask means that every instance is shown. A mask of the wrong length cannot be
    // matched to the indices and is treated the same way.
    if (!mask.empty() && mask.size() != indices.size()) mask.clear();
    VtArray<GfMatrix4d> transforms;
    // The mask is left out of this call so that transforms, indices and mask share one numbering.
    // Had USD removed the hidden instances, transforms[c] would no longer belong to indices[c].
    if (!instancer.ComputeInstanceTransformsAtTime(&transforms, UsdTimeCode(time), UsdTimeCode(time),
                                                   UsdGeomPointInstancer::IncludeProtoXform,
                                                   UsdGeomPointInstancer::IgnoreMask) ||
        transforms.empty()) {
        return;
    }
    const auto prototypeCount = static_cast<int>(_prototypes.size());
    for (std::size_t c = 0; c < transforms.size() && c < indices.size(); ++c) {
        if (!mask.empty() && !mask[c]) continue;
        const int prototype = indices[c];
        // Indices outside the prototype table are skipped, so a bad entry costs only its own
        // instance.
        if (prototype < 0 || prototype >= prototypeCount) continue;
        const TraceTransform transform = toTraceTransform(transforms[c]);
        for (const auto& node : _prototypes[static_cast<std::size_t>(prototype)]) {
            InstanceRecord record;
            record.node = node.get();
            record.transform = transform;
            table.append(std::move(record));
        }
    }
}

void KlsceneUsdPointInstancer::countInstances(NodeCounts& counts, double time) {
    if (_prototypes.empty()) return;
    VtIntArray indices;
    UsdGeomPointInstancer(_instancer->prim()).GetProtoIndicesAttr().Get(&indices, UsdTimeCode(time));
    // Counting needs the indices alone and computes no transforms. With three prototypes, indices
    // 0, 0, 2 give counts 2, 0 and 1, and every node of a prototype receives that prototype's
    // count.
    std::vector<int32_t> perPrototype(_prototypes.size(), 0);
    for (const int index : indices) {
        if (index >= 0 && static_cast<std::size_t>(index) < perPrototype.size()) ++perPrototype[static_cast<std::size_t>(index)];
    }
    for (std::size_t j = 0; j < _prototypes.size(); ++j) {
        for (const auto& node : _prototypes[j]) counts.insert(node.get(), perPrototype[j]);
    }
}

int CbEnumGenUsdPreviewHierarchy::process(Object* object) {
    KeloUsdValue marker;
    // The marker is what makes the static casts below valid. The first object without it ends the
    // whole enumeration, since 0 means stop.
    if (!object || !object->getValue(kUsdObjectMarker, marker, 0.0)) return 0;
    const CharString text = marker.getString();
    if (!text.ptr() || std::strcmp(text.ptr(), kUsdObjectMarker) != 0) return 0;
    auto* usd = static_cast<USDObject*>(object);
    if (object->castTo(kInstanciableObject)) {
        auto* instanciable = static_cast<USDInstanciableObject*>(usd);
        // An instancing object that holds nothing gets no node, but the enumeration goes on.
        if (instanciable->held().count() == 0) return 1;
        if (object->castTo(kXformObject)) {
            _scene.addNode(std::make_unique<KlsceneInstancedPrims>(_scene, static_cast<USDXFormObject*>(usd), nullptr));
        } else {
            _scene.addNode(std::make_unique<KlsceneUsdPointInstancer>(_scene, instanciable, nullptr));
        }
    } else if (usd->prim().IsA<UsdGeomMesh>()) {
        auto node = std::make_unique<KlsceneUsdObjectNode>(_scene, usd);
        auto mesh = std::make_unique<KlsceneUsdGeomStaticMesh>(_scene, usd);
        node->setGeometry(mesh.get());
        _scene.addGeometry(usd->getName(), std::move(mesh));
        _scene.addNode(std::move(node));
    }
    return 1;
}

int UsdParser::parsePreview(PreviewScene& scene, int /*reserved1*/, int /*reserved2*/) {
    const pellorn::usd::DiagnosticScope route(_diagnostics);
    CbEnumGenUsdPreviewHierarchy generate(scene);
    const int enumerated = enumObjects(generate);
    // Axis and unit are set only if something was enumerated from an open stage; otherwise the
    // scene keeps the values it had.
    if (enumerated > 0 && _stage) {
        const GfVec3f up = ::getStageUpAxisVector(_stage);
        const auto near = [&up](float x, float y, float z) {
            return std::fabs(up[0] - x) <= 1e-6f && std::fabs(up[1] - y) <= 1e-6f && std::fabs(up[2] - z) <= 1e-6f;
        };
        // Y up gives 1, Z up gives 0 and any other direction -1, each compared within 1e-6 per
        // component.
        scene.upAxis = near(0, 1, 0) ? 1 : near(0, 0, 1) ? 0 : -1;
        scene.metersPerUnit = ::getStageMetersPerUnit(_stage);
    }
    return enumerated;
}

}  // namespace KUtils::Klscene::Preview
