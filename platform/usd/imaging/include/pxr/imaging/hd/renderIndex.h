// The prims of a scene as a renderer sees them: each made by the render
// delegate, fed by the scene delegate that inserted it, and synced when the
// change tracker says it is dirty.
#pragma once

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/task.h"
#include "pxr/usd/sdf/path.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HdBprim;
class HdInstancer;
class HdRenderDelegate;
class HdRprim;
class HdSceneDelegate;
class HdSprim;

// A device handed to the render delegate; the render index only passes it on.
struct HdDriver {
    TfToken name;
    VtValue driver;
};
using HdDriverVector = std::vector<HdDriver*>;

class HD_API HdRenderIndex {
public:
    // The caller owns the index; it never owns the render delegate.
    static HdRenderIndex* New(HdRenderDelegate* renderDelegate, const HdDriverVector& drivers,
                              const std::string& instanceName = std::string());
    ~HdRenderIndex();
    HdRenderIndex(const HdRenderIndex&) = delete;
    HdRenderIndex& operator=(const HdRenderIndex&) = delete;

    bool IsRprimTypeSupported(const TfToken& typeId) const;
    bool IsSprimTypeSupported(const TfToken& typeId) const;
    bool IsBprimTypeSupported(const TfToken& typeId) const;

    // Inserting an unsupported type, or an id already present, is a coding
    // error and inserts nothing.
    void InsertRprim(const TfToken& typeId, HdSceneDelegate* sceneDelegate, const SdfPath& rprimId);
    void RemoveRprim(const SdfPath& id);
    bool HasRprim(const SdfPath& id) const { return _rprims.count(id) != 0; }
    HdRprim* GetRprim(const SdfPath& id) const;
    const TfToken& GetRprimTypeId(const SdfPath& id) const;
    HdSceneDelegate* GetSceneDelegateForRprim(const SdfPath& id) const;
    // Ids in path order.
    SdfPathVector GetRprimIds() const;

    void InsertSprim(const TfToken& typeId, HdSceneDelegate* sceneDelegate, const SdfPath& sprimId);
    void RemoveSprim(const TfToken& typeId, const SdfPath& id);
    HdSprim* GetSprim(const TfToken& typeId, const SdfPath& id) const;
    SdfPathVector GetSprimSubtree(const TfToken& typeId, const SdfPath& root) const;

    void InsertBprim(const TfToken& typeId, HdSceneDelegate* sceneDelegate, const SdfPath& bprimId);
    void RemoveBprim(const TfToken& typeId, const SdfPath& id);
    HdBprim* GetBprim(const TfToken& typeId, const SdfPath& id) const;

    void InsertInstancer(HdSceneDelegate* delegate, const SdfPath& id);
    void RemoveInstancer(const SdfPath& id);
    HdInstancer* GetInstancer(const SdfPath& id) const;

    // Makes a task of type T from (scene delegate, id) and tracks it with the
    // task's initial dirty bits; an id already present inserts nothing.
    template <class T>
    void InsertTask(HdSceneDelegate* sceneDelegate, const SdfPath& id) {
        _InsertTask(sceneDelegate, id, std::make_shared<T>(sceneDelegate, id));
    }
    void RemoveTask(const SdfPath& id);
    bool HasTask(const SdfPath& id) const { return _tasks.count(id) != 0; }
    // Null when no task has the id.
    HdTaskSharedPtr GetTask(const SdfPath& id) const;

    // Removes every prim and task a scene delegate inserted under `root`.
    void RemoveSubtree(const SdfPath& root, HdSceneDelegate* sceneDelegate);

    HdChangeTracker& GetChangeTracker() { return _tracker; }
    const HdChangeTracker& GetChangeTracker() const { return _tracker; }
    HdRenderDelegate* GetRenderDelegate() const { return _renderDelegate; }
    const HdDriverVector& GetDrivers() const { return _drivers; }
    const std::string& GetInstanceName() const { return _instanceName; }

    // Syncs dirty sprims, then dirty bprims, then the dirty ones of `tasks`
    // (each with the scene delegate that inserted it), then dirty rprims in
    // parallel.
    void SyncAll(HdTaskSharedPtrVector* tasks, HdTaskContext* taskContext);
    void SyncAll() { SyncAll(nullptr, nullptr); }

private:
    HdRenderIndex(HdRenderDelegate* renderDelegate, const HdDriverVector& drivers, const std::string& instanceName);
    void _InsertTask(HdSceneDelegate* sceneDelegate, const SdfPath& id, HdTaskSharedPtr task);
    void _SyncTasks(HdTaskSharedPtrVector& tasks, HdTaskContext* taskContext);

    template <class Prim>
    struct Entry {
        TfToken typeId;
        HdSceneDelegate* delegate = nullptr;
        Prim* prim = nullptr;
    };
    using RprimMap = std::map<SdfPath, Entry<HdRprim>>;
    using SprimMap = std::map<TfToken, std::map<SdfPath, Entry<HdSprim>>, TfTokenFastArbitraryLessThan>;
    using BprimMap = std::map<TfToken, std::map<SdfPath, Entry<HdBprim>>, TfTokenFastArbitraryLessThan>;

    template <class Prim, class Map, class Create>
    Prim* _InsertTyped(Map& map, const TfToken& typeId, HdSceneDelegate* delegate, const SdfPath& id,
                       const char* kind, Create&& create);
    template <class Map, class Destroy>
    bool _RemoveTyped(Map& map, const TfToken& typeId, const SdfPath& id, Destroy&& destroy);
    template <class Map>
    static auto _FindTyped(const Map& map, const TfToken& typeId, const SdfPath& id);
    template <class Map, class GetBits, class Clean>
    void _SyncTyped(Map& map, GetBits&& getBits, Clean&& clean);

    void _SyncSprims();
    void _SyncBprims();
    void _SyncRprims();

    HdRenderDelegate* _renderDelegate;
    HdDriverVector _drivers;
    std::string _instanceName;
    HdChangeTracker _tracker;
    RprimMap _rprims;
    SprimMap _sprims;
    BprimMap _bprims;
    std::map<SdfPath, Entry<HdInstancer>> _instancers;
    struct TaskEntry {
        HdSceneDelegate* delegate = nullptr;
        HdTaskSharedPtr task;
    };
    std::map<SdfPath, TaskEntry> _tasks;
};

PXR_NAMESPACE_CLOSE_SCOPE
