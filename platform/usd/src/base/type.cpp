/*
 * Keeps one process-wide graph of named types, each node linked to its bases and its derived
 * types, and answers queries through TfType handles that point at the nodes. Definitions and
 * factory changes take the registry's mutex exclusively, while lookups and walks share it. The
 * name map owns the nodes and nothing here erases one, so a handle stays usable after the lock is
 * released. Lookups run the registry functions before they take the lock, because those functions
 * define types and need it exclusively.
 */
#include "pxr/base/tf/type.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/tf/registryManager.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

PXR_NAMESPACE_OPEN_SCOPE

struct Tf_TypeInfo {
    std::string name;
    std::vector<TfType> bases;
    std::vector<TfType> derived;
    std::unique_ptr<TfType::FactoryBase> factory;
    // Entered only as some type's base, not defined itself yet: its own
    // definition may still give it bases.
    bool placeholder = false;
};

struct Tf_TypeRegistry {
    std::shared_mutex mutex;
    std::map<std::string, std::unique_ptr<Tf_TypeInfo>> byName;
    // Points at nodes owned by `byName`; a type gets its entry through EnterTypeid, so a node
    // entered by name alone is not found here.
    std::unordered_map<std::type_index, Tf_TypeInfo*> byTypeid;
    // Handles returned by reference from Define.
    std::unordered_map<const Tf_TypeInfo*, TfType> handles;
    Tf_TypeInfo* root;

    Tf_TypeRegistry() { root = Enter("TfType::_Root"); }

    static Tf_TypeRegistry& Get() {
        static Tf_TypeRegistry registry;
        return registry;
    }

    // Returns the node of that name, making it with its handle on first use. Every node therefore
    // has an entry in `handles`, which Link, Unlink and _Define rely on when they call `at`.
    // Callers outside the constructor hold the mutex exclusively.
    Tf_TypeInfo* Enter(const std::string& name) {
        auto& slot = byName[name];
        if (!slot) {
            slot = std::make_unique<Tf_TypeInfo>();
            slot->name = name;
            handles.emplace(slot.get(), TfType(slot.get()));
        }
        return slot.get();
    }

    Tf_TypeInfo* EnterTypeid(const std::type_info& type) {
        if (const auto it = byTypeid.find(type); it != byTypeid.end()) return it->second;
        Tf_TypeInfo* info = Enter(ArchGetDemangled(type));
        byTypeid.emplace(type, info);
        return info;
    }

    // Writes both directions of the relation. It does not remove earlier links, so a node that
    // already has bases must go through Unlink first, or its old bases would go on listing it as
    // derived.
    void Link(Tf_TypeInfo* info, const std::vector<TfType>& bases) {
        info->bases = bases;
        for (const TfType& base : bases) const_cast<Tf_TypeInfo*>(base._info)->derived.push_back(handles.at(info));
    }

    static void CollectDerived(const Tf_TypeInfo* info, std::set<TfType>& out) {
        // The insert doubles as the visited check: a type reached through two bases is descended
        // into once.
        for (const TfType& derived : info->derived)
            if (out.insert(derived).second) CollectDerived(derived._info, out);
    }

    void Unlink(Tf_TypeInfo* info) {
        const TfType self = handles.at(info);
        for (const TfType& base : info->bases) std::erase(const_cast<Tf_TypeInfo*>(base._info)->derived, self);
        info->bases.clear();
    }
};

namespace {

// Lookups see every type that registry functions define. A registry
// function may look types up itself: the manager lets its thread through.
void SubscribeToTypes() {
    // Set after SubscribeTo has returned, so a thread that reads true also sees what the registry
    // functions defined. Until then other lookups, including those made by a registry function,
    // still go to the manager.
    static std::atomic<bool> subscribed{false};
    if (subscribed.load(std::memory_order_acquire)) return;
    TfRegistryManager::GetInstance().SubscribeTo<TfType>();
    subscribed.store(true, std::memory_order_release);
}

}  // namespace

TfType::FactoryBase::~FactoryBase() = default;

TfType TfType::GetRoot() { return TfType(Tf_TypeRegistry::Get().root); }

TfType TfType::FindByName(const std::string& name) {
    SubscribeToTypes();
    Tf_TypeRegistry& registry = Tf_TypeRegistry::Get();
    const std::shared_lock lock(registry.mutex);
    const auto it = registry.byName.find(name);
    return it == registry.byName.end() ? TfType() : TfType(it->second.get());
}

TfType TfType::Find(const std::type_info& type) {
    SubscribeToTypes();
    Tf_TypeRegistry& registry = Tf_TypeRegistry::Get();
    const std::shared_lock lock(registry.mutex);
    const auto it = registry.byTypeid.find(type);
    return it == registry.byTypeid.end() ? TfType() : TfType(it->second);
}

const TfType& TfType::_Define(const std::type_info& type, const std::string& name,
                              const std::vector<const std::type_info*>& baseTypes) {
    Tf_TypeRegistry& registry = Tf_TypeRegistry::Get();
    std::string error;
    const TfType* result;
    {
        const std::unique_lock lock(registry.mutex);
        std::vector<TfType> bases;
        for (const std::type_info* baseType : baseTypes) {
            Tf_TypeInfo* base = registry.EnterTypeid(*baseType);
            // A base nobody has defined yet hangs under the root for now, so that walks from the
            // root reach it. On a later use it has a base and is left as it is.
            if (base->bases.empty() && base != registry.root) {
                base->placeholder = true;
                registry.Link(base, {TfType(registry.root)});
            }
            bases.push_back(TfType(base));
        }
        if (bases.empty()) bases.push_back(TfType(registry.root));
        // Must be computed before EnterTypeid, which would add the type and make it look known.
        const bool known = registry.byTypeid.contains(type) || registry.byName.contains(name);
        Tf_TypeInfo* info = registry.EnterTypeid(type);
        // If B is defined over an unseen A, A sits under the root as a placeholder. When A is then
        // defined over X, it moves from the root to X in the same node, so B's link to A still
        // holds. A repeated definition with the same bases in the same order changes nothing.
        if (!known || info->placeholder) {
            registry.Unlink(info);
            info->placeholder = false;
            registry.Link(info, bases);
        } else if (info->bases != bases) {
            error = "TfType '" + name + "' is already defined with other bases";
        }
        // References to unordered_map elements survive rehashing, so the result stays good as more
        // types are entered.
        result = &registry.handles.at(info);
    }
    // Posted after the lock is released, so no diagnostic is raised while the registry is locked.
    if (!error.empty()) TF_CODING_ERROR("%s", error.c_str());
    return *result;
}

const std::string& TfType::GetTypeName() const {
    static const std::string unknown = "TfType::_Unknown";
    return _info ? _info->name : unknown;
}

bool TfType::IsRoot() const { return _info == Tf_TypeRegistry::Get().root; }

std::vector<TfType> TfType::GetBaseTypes() const {
    if (!_info) return {};
    const std::shared_lock lock(Tf_TypeRegistry::Get().mutex);
    return _info->bases;
}

std::vector<TfType> TfType::GetDirectlyDerivedTypes() const {
    if (!_info) return {};
    SubscribeToTypes();
    const std::shared_lock lock(Tf_TypeRegistry::Get().mutex);
    return _info->derived;
}

void TfType::GetAllDerivedTypes(std::set<TfType>* result) const {
    if (!_info || !result) return;
    SubscribeToTypes();
    const std::shared_lock lock(Tf_TypeRegistry::Get().mutex);
    Tf_TypeRegistry::CollectDerived(_info, *result);
}

TfType TfType::FindDerivedByName(const std::string& name) const {
    const TfType found = FindByName(name);
    // A name that is not found gives the unknown type, for which IsA is false. The type itself
    // counts as derived here, since IsA accepts equality.
    return found.IsA(*this) ? found : TfType();
}

bool TfType::IsA(TfType queryType) const {
    if (!_info || !queryType._info) return false;
    const std::shared_lock lock(Tf_TypeRegistry::Get().mutex);
    // Climbs from this type through all its bases, so several inheritance is followed on each
    // branch.
    std::vector<const Tf_TypeInfo*> stack{_info};
    while (!stack.empty()) {
        const Tf_TypeInfo* info = stack.back();
        stack.pop_back();
        if (info == queryType._info) return true;
        for (const TfType& base : info->bases) stack.push_back(base._info);
    }
    return false;
}

void TfType::SetFactory(std::unique_ptr<FactoryBase> factory) const {
    if (!_info) {
        TF_CODING_ERROR("Cannot set a factory on the unknown type");
        return;
    }
    bool set = false;
    {
        const std::unique_lock lock(Tf_TypeRegistry::Get().mutex);
        Tf_TypeInfo* info = const_cast<Tf_TypeInfo*>(_info);
        // The first factory stays; a later one is destroyed with the parameter and reported once
        // the lock is gone.
        if (!info->factory) {
            info->factory = std::move(factory);
            set = true;
        }
    }
    if (!set) TF_CODING_ERROR("TfType '%s' already has a factory", _info->name.c_str());
}

TfType::FactoryBase* TfType::_GetFactory() const {
    if (!_info) return nullptr;
    const std::shared_lock lock(Tf_TypeRegistry::Get().mutex);
    return _info->factory.get();
}

PXR_NAMESPACE_CLOSE_SCOPE
