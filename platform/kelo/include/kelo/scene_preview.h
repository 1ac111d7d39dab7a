// The scene-preview interfaces of the renderer core: a parser lists a scene
// file's objects, objects answer their properties, and the caller's preview
// scene receives the light-weight nodes that a preview is drawn from. The
// core reaches every operation by its position, so the order of the virtual
// operations below is part of the contract.
#pragma once

#include <kutils/strings/charstring.h>
#include <kutils/containers/hash_map.h>
#include <kutils/containers/string_hash_map.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class KeloUsdValue;

namespace KUtils {

class ProgressCallback;
class Object;
class Property;

// The description a parser, object or property answers: two texts around a
// zero.
struct PreviewDescription {
    CharString name;
    int32_t reserved = 0;
    CharString text;
};

// A key time of an animated property, 16 bytes.
struct PreviewKeyTime {
    double time = 0.0;
    int64_t reserved = 0;
};

class EnumObjCallback {
public:
    // Returns non-zero to go on with the next object.
    virtual int process(Object* object) = 0;
    virtual ~EnumObjCallback() = default;
};

class EnumPropCallback {
public:
    // Returns 1 to go on with the next property, 0 to stop.
    virtual int process(Property* property) = 0;
    virtual ~EnumPropCallback() = default;
};

class Property {
public:
    virtual const char* getName() const = 0;
    // Reads the value at a time into `value`; non-zero when one was delivered.
    virtual int getValue(KeloUsdValue& value, double time) = 0;
    virtual PreviewDescription getDescription() const = 0;
    virtual int reserved3() { return 0; }
    virtual int reserved4() { return 0; }
    virtual int getNumKeyTimes() { return 0; }
    virtual PreviewKeyTime getKeyTime(int /*index*/) { return {}; }
    // The number of elements of the value at a time.
    virtual int getCount(double /*time*/) { return 0; }
    virtual ~Property() = default;
};

class Object {
public:
    virtual const char* getName() const = 0;
    virtual const char* getType() const = 0;
    virtual int getNumProperties() const = 0;
    // Calls the callback per property until it answers 0; returns the calls made.
    virtual int enumProperties(EnumPropCallback& callback) = 0;
    virtual int getValue(const char* name, KeloUsdValue& value, double time) = 0;
    virtual Property* getProperty(const char* name) = 0;
    virtual PreviewDescription getDescription() const = 0;
    virtual ~Object() = default;
    virtual int reserved8() { return 0; }
    // The object itself when it is of the given kind, else null.
    virtual Object* castTo(int kind) = 0;
};

class Parser {
public:
    virtual int parseFile(const char* fileName, void* reserved, ProgressCallback* log) = 0;
    virtual int parseFile(const char* fileName, ProgressCallback* log) = 0;
    virtual void reserved2() {}
    virtual int getNumObjects() const = 0;
    virtual int enumObjects(EnumObjCallback& callback) = 0;
    virtual Object* getObject(const char* name) = 0;
    virtual bool removeObject(const char* name) = 0;
    virtual int reserved7() { return 0; }
    virtual PreviewDescription getDescription() const = 0;
    virtual void reserved9() {}
    virtual ~Parser() = default;
    virtual int reserved11() { return 0; }
    virtual int reserved12() { return 0; }
    virtual int reserved13() { return 0; }
    virtual void reserved14() {}
    virtual void reserved15() {}
    virtual int reserved16() { return 100; }
};

// The settings words of a preview, as the caller fills them.
struct PreviewSettings {
    int32_t reduceEnabled = 0;
    int32_t budgetEnabled = 0;
    int32_t minTriangles = 0;
    int32_t level = 0;
    int32_t instanceBudget = 0;
    int32_t reserved5 = 0;
    int32_t reserved6 = 0;
    int32_t instanceExtras = 0;
    int32_t cacheMode = 0;
    int32_t axisCode = 0;
    int32_t reserved10 = 0;
    int32_t reserved11 = 0;
    int32_t previewType = 0;
};

class PreviewObject;

// The triangles of a node's geometry at a time: those the preview draws
// (after its reduction) and those the geometry holds in full.
struct PreviewTriangles {
    int64_t drawn = 0;
    int64_t full = 0;
};

// A node an instancer places, with the number of its instance records.
struct PlacedPreviewNode {
    PreviewObject* node = nullptr;
    int32_t placements = 0;
};

// What a preview scene holds as drawable objects (object nodes, instancers)
// and as geometry (meshes, instancer parts); the preview code derives its node
// classes from these. The scene's consumer reads a drawable node through the
// operations below.
class PreviewObject {
public:
    virtual ~PreviewObject() = default;
    // The scene object the node shows.
    virtual Object* shownObject() const = 0;
    // The triangles of the node's own geometry at the time; none without one.
    virtual PreviewTriangles shownTriangles(double /*time*/) { return {}; }
    // The nodes an instancer places at the time, each once, in the order of
    // their first record; empty for any other node.
    virtual std::vector<PlacedPreviewNode> placedNodes(double /*time*/) { return {}; }
};
class PreviewGeometry {
public:
    virtual ~PreviewGeometry() = default;
};

// Triangle and instance counts of a whole preview at one time.
struct PreviewSceneStatistics {
    int64_t meshInstances = 0;
    int64_t triangles = 0;
    int64_t largestMesh = 0;
};

// The caller's preview scene. It owns every node handed to it.
class PreviewScene {
public:
    virtual ~PreviewScene() = default;
    // Takes a top-level object node or instancer.
    virtual void addNode(std::unique_ptr<PreviewObject> node) { objects.push_back(std::move(node)); }
    // Takes a geometry node and enters it under `name`; a name already present
    // keeps its first node (the new one is still kept alive by the scene).
    void addGeometry(const char* name, std::unique_ptr<PreviewGeometry> geometry) {
        geometryByName.insert(name, geometry.get());
        ownedGeometry.push_back(std::move(geometry));
    }

    PreviewSettings settings;
    int32_t upAxis = -1;
    // Compared with the settings' axis code: when they differ, previews mirror
    // the third axis.
    int32_t axisWord = 0;
    float metersPerUnit = 1.0f;
    std::vector<std::unique_ptr<PreviewObject>> objects;
    StringHashMap<PreviewGeometry*> geometryByName;
    StringHashMap<uint64_t> materialIds;
    // Statistics per time key, guarded by `statisticsLock`.
    HashMap<int32_t, PreviewSceneStatistics> statistics;
    std::mutex statisticsLock;

private:
    std::vector<std::unique_ptr<PreviewGeometry>> ownedGeometry;
};

}  // namespace KUtils
