/*
 * Holds what the preview nodes share: boxes and transforms, cached property reads, and the bounds
 * and instance tables kept per time. An object node asks its geometry for bounds in local space
 * and places them with its own transform; an instancer does the same with the bounds found along
 * with its instance table. Results are looked up by time key under a lock, computed without that
 * lock on a miss, and then stored. Two threads may therefore compute the same time, so the compute
 * methods have to give the same result when run twice.
 */
#include "usdprovider/preview/preview_nodes.h"

#include "usdprovider/preview/property_callbacks.h"
#include "usdprovider/provider_statics.h"

#include <algorithm>

namespace KUtils::Klscene::Preview {

// The enumerator is the array index, so CacheLockKind and the sections must keep the same order
// and size.
CriticalSection& cacheLock(CacheLockKind kind) { return PreviewCacheLocks.sections[static_cast<int>(kind)]; }

void Box::grow(const Vector& point) {
    min = {std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z)};
    max = {std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z)};
}

void Box::grow(const Box& other) {
    // The corners of an empty box are no real points and would spoil the result if they were grown
    // into it.
    if (other.isEmpty()) return;
    grow(other.min);
    grow(other.max);
}

Vector transformPoint(const TraceTransform& transform, const Vector& point) {
    const Vector turned = transform.m * point;
    return {static_cast<float>(turned.x + transform.offset[0]), static_cast<float>(turned.y + transform.offset[1]),
            static_cast<float>(turned.z + transform.offset[2])};
}

Box Box::transformed(const TraceTransform& transform) const {
    Box result;
    if (isEmpty()) return result;
    // All eight corners are needed, because after a rotation the extremes may come from any of
    // them. Turning a box from -1 to 1 by 45 degrees about z puts the largest x, about 1.414, at
    // the corner that was (1, -1).
    for (int corner = 0; corner < 8; ++corner) {
        const Vector point{(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z};
        result.grow(transformPoint(transform, point));
    }
    return result;
}

KlsceneNodeBase::KlsceneNodeBase(PreviewScene& scene, Object* object, KlsceneObjectBase* parent)
    : _scene(scene), _settings(&scene.settings), _object(object), _parent(parent) {
    for (const KlsceneNodeBase* node = parent; node; node = node->parent()) {
        _fullName.append("/");
        _fullName.append(node->fullName());
    }
    if (_fullName.length() > 0) _fullName.append("/");
    if (object) _fullName.append(object->getName());
}

bool KlsceneObjectDataBase::findBounds(double time, Box& box) const {
    const std::lock_guard guard(_boundsLock);
    const uint32_t at = _bounds.find(timeKey(time));
    if (at == _bounds.bucketCount()) return false;
    box = _bounds.value(at);
    return true;
}

void KlsceneObjectDataBase::storeBounds(double time, const Box& box) {
    const std::lock_guard guard(_boundsLock);
    // Writing through the slot that insert returns makes the newest box count even if the time
    // already had an entry.
    _bounds.value(_bounds.insert(timeKey(time), box)) = box;
}

Box KlsceneObjectDataBase::getDataBounds(double time) {
    Box box;
    if (findBounds(time, box)) return box;
    // Computing the bounds of a mesh also fills its list caches, so a later request for faces or
    // vertices can often be met from them.
    box = computeMeshData(time);
    storeBounds(time, box);
    return box;
}

Box KlsceneObjectDataMesh::readMeshData(double time, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces,
                                        SharedArray<int32_t>& faceMaterialIds) {
    CbEnumGeomStaticMesh lists(time);
    if (object()) object()->enumProperties(lists);
    Box box;
    // Every vertex counts towards the box, including those no face uses.
    for (const Vector& vertex : lists.vertices) box.grow(vertex);
    vertices = lists.vertices;
    faces = lists.faces;
    faceMaterialIds = lists.faceMaterialIds;
    _vertices.store(vertices, time);
    _faces.store(faces, time);
    _faceMaterialIds.store(faceMaterialIds, time);
    return box;
}

void KlsceneObjectDataMesh::clearLists() {
    _vertices.clear();
    _faces.clear();
    _faceMaterialIds.clear();
}

namespace {

// The value for the time from the cache, read from the object's properties
// on a miss; cache mode 0 reads time 0 only, mode 1 reads every time afresh.
template <class V>
V cachedPropertyRead(const PreviewSettings& settings, TimeCache<V>& cache, Object* object, const char* name,
                     double time, const V& fallback) {
    // Setting the time to 0 before the lookup lets all times share one entry.
    if (settings.cacheMode == 0) time = 0.0;
    if (settings.cacheMode == 1) cache.clear();
    {
        // One guard spans has and get, so no thread that takes the same lock can empty the cache
        // between them. The properties are read after it is released.
        const CriticalSectionGuard guard(cache.lock());
        if (cache.has(time)) return cache.get(time);
    }
    // The callback writes only if it finds a readable property, so the fallback survives
    // otherwise. It is then cached like a real value, which spares a second search for a missing
    // property.
    V value = fallback;
    CbEnumProperty<V> read(name, time, value);
    if (object) object->enumProperties(read);
    cache.store(value, time);
    return value;
}

}  // namespace

// The cache is keyed by time alone. Each property therefore needs a cache of its own, and one
// cache must not serve two different objects.
int32_t KlsceneObjectBase::getIntProperty(IntCache& cache, const char* name, double time, int32_t fallback,
                                          Object* object) {
    return cachedPropertyRead(settings(), cache, object ? object : this->object(), name, time, fallback);
}

TraceTransform KlsceneObjectBase::getTransformProperty(TransformCache& cache, const char* name, double time,
                                                       const TraceTransform& fallback, Object* object) {
    return cachedPropertyRead(settings(), cache, object ? object : this->object(), name, time, fallback);
}

int KlsceneObjectBase::isVisible(double time) {
    const int kind = getObjectKind();
    // Without a readable property, kinds 1 and 4 count as visible and all other kinds as hidden.
    return getIntProperty(_visible, "visible", time, kind == 1 || kind == 4 ? 1 : 0);
}

TraceTransform KlsceneObjectBase::getTransform(double time) {
    TraceTransform own = identityTransform();
    // An object whose only kind bit is 4 keeps the identity as its own part and takes the rest
    // from its parents.
    if ((getObjectKind() & ~4) != 0) own = getTransformProperty(_transform, "transform", time, own);
    if (KlsceneObjectBase* up = parent()) {
        const TraceTransform outer = up->getTransform(time);
        TraceTransform result;
        result.m = outer.m * own.m;
        for (int row = 0; row < 3; ++row) {
            const auto element = [&outer, row](int column) {
                const Vector& axis = outer.m[column];
                return static_cast<double>(row == 0 ? axis.x : row == 1 ? axis.y : axis.z);
            };
            // The own offset is carried through the outer matrix before the outer offset is added:
            // an outer scale of 2 with offset 10 turns an own offset of 3 into 16.
            result.offset[row] = element(0) * own.offset[0] + element(1) * own.offset[1] +
                                 element(2) * own.offset[2] + outer.offset[row];
        }
        return result;
    }
    // Only the node without a parent flips z, so a chain of any depth is mirrored once; a flip at
    // each level would cancel in pairs. The mirroring also turns triangles inside out, which the
    // reversed winding in computeMeshData makes up for.
    if (mirrorsAxis()) {
        for (int axis = 0; axis < 3; ++axis) own.m[axis].z = -own.m[axis].z;
        own.offset[2] = -own.offset[2];
    }
    return own;
}

Box KlsceneObjectNode::getBounds(double time) {
    if (!_geometry) return {};
    const Box local = _geometry->getDataBounds(time);
    if (local.isEmpty()) return {};
    return local.transformed(getTransform(time));
}

PreviewTriangles KlsceneObjectNode::shownTriangles(double time) {
    auto* mesh = dynamic_cast<KlsceneGeomStaticMesh*>(_geometry);
    if (!mesh) return {};
    return {mesh->getPreviewFaces(time).count() / 3, mesh->getNumFaces(time)};
}

Box KlsceneInstancer::ensure(double time, InstanceTable* table) {
    Box box;
    {
        const std::lock_guard guard(_tablesLock);
        const uint32_t at = _tables.find(timeKey(time));
        // A hit needs both the table and the bounds, since the two are kept under separate locks.
        if (at != _tables.bucketCount() && findBounds(time, box)) {
            if (table) *table = _tables.value(at);
            return box;
        }
    }
    InstanceTable computed;
    computeInstances(box, computed, time);
    // The bounds go in before the table, so a thread that finds a new table also finds its box.
    storeBounds(time, box);
    {
        const std::lock_guard guard(_tablesLock);
        if (KlsceneNodeBase::settings().cacheMode == 2) _tables.init(10, 0.8f, 0.25f);
        _tables.value(_tables.insert(timeKey(time), computed)) = computed;
    }
    if (table) *table = std::move(computed);
    return box;
}

Box KlsceneInstancer::getDataBounds(double time) {
    Box box;
    if (findBounds(time, box)) return box;
    return ensure(time, nullptr);
}

InstanceTable KlsceneInstancer::instances(double time) {
    InstanceTable table;
    ensure(time, &table);
    return table;
}

Box KlsceneObjectInstancer::getBounds(double time) {
    const Box local = getDataBounds(time);
    if (local.isEmpty()) return {};
    return local.transformed(getTransform(time));
}

std::vector<PlacedPreviewNode> KlsceneObjectInstancer::placedNodes(double time) {
    std::vector<PlacedPreviewNode> placed;
    for (const InstanceRecord& record : instances(time)) {
        // Records point to nodes the instancer owns and answers for.
        auto* node = dynamic_cast<PreviewObject*>(const_cast<KlsceneNodeBase*>(record.node));
        if (!node) continue;
        // Nodes are listed in order of first appearance: records A, B, A give A with 2 placements
        // and B with 1. The search is linear in the number of distinct nodes.
        const auto seen = std::find_if(placed.begin(), placed.end(),
                                       [node](const PlacedPreviewNode& p) { return p.node == node; });
        if (seen != placed.end()) {
            ++seen->placements;
        } else {
            placed.push_back({node, 1});
        }
    }
    return placed;
}

}  // namespace KUtils::Klscene::Preview
