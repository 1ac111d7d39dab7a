// The generic preview nodes: objects with cached visibility and transform,
// static meshes reduced to the preview's budgets, and instancers expanded per
// time into instance records. Nodes read their scene object through property
// enumeration; derived classes override the reading operations.
//
// Preview queries may come from several threads: the per-time caches take
// the lock of their value type, and the bounds and instance-table maps of each
// node take the node's own lock. Values are computed outside the locks, so two
// threads may compute one time and store equal content.
#pragma once

#include <kelo/scene_preview.h>
#include <kutils/strings/charstring.h>
#include <kutils/containers/hash_map.h>
#include <kutils/storage/shared_array.h>
#include <kutils/storage/table.h>
#include <kutils/maths/vector.h>

#include "kelo/usd_value.h"
#include "usdprovider/preview/time_cache.h"

#include <cstdint>
#include <mutex>

namespace KUtils::Klscene::Preview {

// Three float minima, three float maxima; the empty box has a maximum below
// its minimum.
struct Box {
    Vector min{1e20f, 1e20f, 1e20f};
    Vector max{-1e20f, -1e20f, -1e20f};

    bool isEmpty() const { return max.x < min.x || max.y < min.y || max.z < min.z; }
    void grow(const Vector& point);
    void grow(const Box& other);
    // The box of the eight corners taken through the transform; empty stays empty.
    Box transformed(const TraceTransform& transform) const;

    friend bool operator==(const Box&, const Box&) = default;
};
static_assert(sizeof(Box) == 24);

inline TraceTransform identityTransform() { return TraceTransform{Matrix::identity(), {0, 0, 0}}; }
// The transform applied to a point.
Vector transformPoint(const TraceTransform& transform, const Vector& point);

// A new list of `count` elements from the renderer's allocator; empty for 0.
template <class T>
SharedArray<T> allocateList(int32_t count) {
    SharedArray<T> list;
    list.allocate(count);
    return list;
}

class KlsceneObjectBase;

class KlsceneNodeBase {
public:
    // The full name is "/" and each parent's full name, direct parent first,
    // then "/" and the object's name; a node without a parent has its
    // object's name alone.
    KlsceneNodeBase(PreviewScene& scene, Object* object, KlsceneObjectBase* parent);
    KlsceneNodeBase(const KlsceneNodeBase&) = delete;
    KlsceneNodeBase& operator=(const KlsceneNodeBase&) = delete;
    virtual ~KlsceneNodeBase() = default;

    virtual int getObjectKind() const { return 0; }
    virtual int getDataKind() const { return -1; }

    PreviewScene& scene() const { return _scene; }
    const PreviewSettings& settings() const { return *_settings; }
    Object* object() const { return _object; }
    const CharString& fullName() const { return _fullName; }
    KlsceneObjectBase* parent() const { return _parent; }
    // True when the scene's axis word differs from the settings' axis code.
    bool mirrorsAxis() const { return _scene.axisWord != _settings->axisCode; }

private:
    PreviewScene& _scene;
    const PreviewSettings* _settings;
    Object* _object;
    CharString _fullName;
    KlsceneObjectBase* _parent;
};

// A geometry node: a bounding box per time.
class KlsceneObjectDataBase : public KlsceneNodeBase, public PreviewGeometry {
public:
    KlsceneObjectDataBase(PreviewScene& scene, Object* object) : KlsceneNodeBase(scene, object, nullptr) {}

    // The box at the time, computed by computeMeshData on a miss.
    virtual Box getDataBounds(double time);
    virtual Box computeMeshData(double /*time*/) { return {}; }

protected:
    bool findBounds(double time, Box& box) const;
    void storeBounds(double time, const Box& box);

private:
    mutable std::mutex _boundsLock;
    HashMap<int32_t, Box> _bounds;
};

// A mesh's per-time lists: vertices, triangles (three indices each) and face
// material ids.
class KlsceneObjectDataMesh : public KlsceneObjectDataBase {
public:
    using KlsceneObjectDataBase::KlsceneObjectDataBase;
    int getDataKind() const override { return 1; }

    // Reduction mode (0 box, 1 thinning, 2 and 3 simplification, -1 the full
    // mesh) for a mesh of n triangles, with its ratio.
    virtual int queryReduction(int /*n*/, double /*time*/, double& ratio) {
        ratio = 1.0;
        return -1;
    }
    virtual int getNumFaces(double /*time*/) { return 0; }
    virtual Box readMeshData(double time, SharedArray<Vector>& vertices, SharedArray<int32_t>& faces,
                             SharedArray<int32_t>& faceMaterialIds);

    // Empties the three list caches together.
    void clearLists();

protected:
    VectorListCache _vertices{CacheLockKind::VectorList};
    IntListCache _faces{CacheLockKind::IntList};
    IntListCache _faceMaterialIds{CacheLockKind::IntList};
};

// A static mesh answered at the preview's budgets.
class KlsceneGeomStaticMesh : public KlsceneObjectDataMesh {
public:
    using KlsceneObjectDataMesh::KlsceneObjectDataMesh;
    int getDataKind() const override { return 257; }

    Box computeMeshData(double time) override;
    int queryReduction(int n, double time, double& ratio) override;
    int getNumFaces(double time) override;

    // The reduced lists at the time, computed (and the box kept) on a miss.
    SharedArray<int32_t> getPreviewFaces(double time);
    SharedArray<Vector> getPreviewVertices(double time);

private:
    template <class List>
    List previewList(TimeCache<List>& cache, double time);
};

// A drawable object: cached "visible" and "transform".
class KlsceneObjectBase : public KlsceneNodeBase, public PreviewObject {
public:
    using KlsceneNodeBase::KlsceneNodeBase;

    // The world box at the time; empty unless the object has geometry.
    virtual Box getBounds(double /*time*/) { return {}; }
    virtual TraceTransform getTransform(double time);
    virtual int isVisible(double time);
    Object* shownObject() const override { return object(); }

    // A cached property read of the node's own object, or of `object` when given.
    int32_t getIntProperty(IntCache& cache, const char* name, double time, int32_t fallback,
                           Object* object = nullptr);
    TraceTransform getTransformProperty(TransformCache& cache, const char* name, double time,
                                        const TraceTransform& fallback, Object* object = nullptr);

protected:
    IntCache _visible{CacheLockKind::Int};
    TransformCache _transform{CacheLockKind::Transform};
};

class KlsceneObjectNode : public KlsceneObjectBase {
public:
    using KlsceneObjectBase::KlsceneObjectBase;
    int getObjectKind() const override { return 1; }
    // The geometry's box through the node transform.
    Box getBounds(double time) override;
    // A static mesh's preview triangles against those it reads in full.
    PreviewTriangles shownTriangles(double time) override;

    KlsceneObjectDataBase* geometry() const { return _geometry; }
    void setGeometry(KlsceneObjectDataBase* geometry) { _geometry = geometry; }

private:
    KlsceneObjectDataBase* _geometry = nullptr;  // owned by the preview scene
};

// One placed instance.
struct InstanceRecord {
    const KlsceneNodeBase* node = nullptr;
    TraceTransform transform = identityTransform();
    uint64_t materialId = 0;
    int64_t index = 0;
    CharString userAttributes;
    SharedArray<int32_t> intList;
};
using InstanceTable = Table<InstanceRecord, 100>;
// Instance counts per node, added to by countInstances.
using NodeCounts = HashMap<const KlsceneNodeBase*, int32_t>;

// The instancer part: a box and an instance table per time.
class KlsceneInstancer : public KlsceneObjectDataBase {
public:
    using KlsceneObjectDataBase::KlsceneObjectDataBase;
    int getObjectKind() const override { return 4; }
    int getDataKind() const override { return 32; }

    // Box and instance table at the time, computed together on a miss.
    Box getDataBounds(double time) override;
    Box computeMeshData(double time) override { return getDataBounds(time); }
    // The instance table at the time (computed with the box on a miss).
    InstanceTable instances(double time);

    virtual void countInstances(NodeCounts& counts, double time);
    virtual void computeInstances(Box& box, InstanceTable& table, double time);

    // The instance list of an "instances" property at a time: the last list
    // of a key time not after the time, or the value at time 0.
    static Kelo::KUtils::ValueRefList instanceList(Property& instances, double time);
    // Every how-many-th instance becomes a record, at least 1.
    int instanceStep(int count, double time) const;
    // The material id of an override object, following at most four wrappers.
    uint64_t resolveMaterial(Object* object) const;

private:
    // The box and table at the time; computed and kept on a miss.
    Box ensure(double time, InstanceTable* table);

    std::mutex _tablesLock;
    HashMap<int32_t, InstanceTable> _tables;
};

// An instancer object: the object part first, the instancer part second.
class KlsceneObjectInstancer : public KlsceneObjectBase, public KlsceneInstancer {
public:
    KlsceneObjectInstancer(PreviewScene& scene, Object* object, KlsceneObjectBase* parent)
        : KlsceneObjectBase(scene, object, parent), KlsceneInstancer(scene, object) {}
    int getObjectKind() const override { return 4; }
    int getDataKind() const override { return 32; }
    // The instancer part's box through the node transform.
    Box getBounds(double time) override;
    std::vector<PlacedPreviewNode> placedNodes(double time) override;
};

// The preview scene's counts at a time, computed once per time key.
PreviewSceneStatistics sceneStatistics(PreviewScene& scene, double time);

}  // namespace KUtils::Klscene::Preview
