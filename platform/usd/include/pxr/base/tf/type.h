// The type registry: C++ types known by name, with their base types and a
// factory each. Types are defined by code (usually in a registry function
// under the key "TfType", see "registryManager.h") and live as long as the
// process; a TfType is a cheap handle to one.
#pragma once

#include "pxr/base/arch/demangle.h"
#include "pxr/pxr.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

struct Tf_TypeInfo;

class TF_API TfType {
public:
    // What `SetFactory` stores: a type's factory derives from this.
    class TF_API FactoryBase {
    public:
        virtual ~FactoryBase();
    };

    template <class... Args>
    struct Bases {};

    // The unknown type: what lookups of undefined types give.
    TfType() = default;

    static TfType GetUnknownType() { return TfType(); }
    // The base of every type defined without bases.
    static TfType GetRoot();

    static TfType FindByName(const std::string& name);
    static TfType Find(const std::type_info& type);
    template <class T>
    static TfType Find() {
        return Find(typeid(T));
    }

    // Defines T under its demangled name with the given bases (a base not
    // defined yet is entered with the root as its base, until it is).
    // Defining T again with other bases is a coding error and keeps the
    // first definition.
    template <class T, class BaseTypes = Bases<>>
    static const TfType& Define() {
        return _DefineWithBases<T>(BaseTypes());
    }

    const std::string& GetTypeName() const;
    bool IsUnknown() const { return _info == nullptr; }
    bool IsRoot() const;
    explicit operator bool() const { return !IsUnknown(); }

    std::vector<TfType> GetBaseTypes() const;
    std::vector<TfType> GetDirectlyDerivedTypes() const;
    void GetAllDerivedTypes(std::set<TfType>* result) const;
    // The type of that name that is this one or derives from it; unknown otherwise.
    TfType FindDerivedByName(const std::string& name) const;
    bool IsA(TfType queryType) const;
    template <class T>
    bool IsA() const {
        return IsA(Find<T>());
    }

    // A type has at most one factory; setting a second is a coding error.
    void SetFactory(std::unique_ptr<FactoryBase> factory) const;
    template <class F>
    void SetFactory() const {
        SetFactory(std::unique_ptr<FactoryBase>(new F));
    }
    // The factory when it is an F, else null.
    template <class F>
    F* GetFactory() const {
        return dynamic_cast<F*>(_GetFactory());
    }

    bool operator==(const TfType& other) const { return _info == other._info; }
    bool operator<(const TfType& other) const { return std::less<const Tf_TypeInfo*>()(_info, other._info); }

private:
    friend struct Tf_TypeRegistry;
    friend struct std::hash<TfType>;
    explicit TfType(const Tf_TypeInfo* info) : _info(info) {}

    template <class T, class... B>
    static const TfType& _DefineWithBases(Bases<B...>) {
        return _Define(typeid(T), ArchGetDemangled<T>(), {&typeid(B)...});
    }
    static const TfType& _Define(const std::type_info& type, const std::string& name,
                                 const std::vector<const std::type_info*>& bases);
    FactoryBase* _GetFactory() const;

    const Tf_TypeInfo* _info = nullptr;
};

PXR_NAMESPACE_CLOSE_SCOPE

template <>
struct std::hash<PXR_NS::TfType> {
    std::size_t operator()(const PXR_NS::TfType& type) const noexcept {
        return std::hash<const PXR_NS::Tf_TypeInfo*>()(type._info);
    }
};
