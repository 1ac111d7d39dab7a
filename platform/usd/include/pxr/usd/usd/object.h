// The base of prims and properties: a stage and a path, with metadata.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/dictionary.h"
#include "pxr/base/vt/value.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/path.h"
#include "pxr/usd/usd/common.h"

#include <string>

PXR_NAMESPACE_OPEN_SCOPE

class UsdPrim;

class USD_API UsdObject {
public:
    UsdObject() = default;

    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    UsdStageRefPtr GetStage() const { return _stage; }
    const SdfPath& GetPath() const { return _path; }
    const TfToken& GetName() const { return _name; }
    UsdPrim GetPrim() const;

    // The strongest authored value of a metadata field; dictionaries merge
    // over all layers.
    bool GetMetadata(const TfToken& key, VtValue* value) const;
    template <class T>
    bool GetMetadata(const TfToken& key, T* value) const {
        VtValue v;
        if (!GetMetadata(key, &v) || !v.IsHolding<T>()) return false;
        *value = v.UncheckedGet<T>();
        return true;
    }
    bool SetMetadata(const TfToken& key, const VtValue& value) const;
    bool ClearMetadata(const TfToken& key) const;
    bool HasMetadata(const TfToken& key) const;
    bool HasAuthoredMetadata(const TfToken& key) const { return HasMetadata(key); }

    VtDictionary GetCustomData() const;
    VtValue GetCustomDataByKey(const TfToken& keyPath) const;
    void SetCustomData(const VtDictionary& data) const;
    void SetCustomDataByKey(const TfToken& keyPath, const VtValue& value) const;
    std::string GetDocumentation() const;

    bool operator==(const UsdObject& other) const { return _stage == other._stage && _path == other._path; }

protected:
    friend class UsdStage;
    UsdObject(UsdStageRefPtr stage, SdfPath path, SdfPath source)
        : _stage(std::move(stage)), _path(std::move(path)), _source(std::move(source)), _name(_path.GetNameToken()) {}

    // The path whose specs answer for this object: the same as its path,
    // except inside instance proxies, which read their prototype's specs.
    const SdfPath& _SourcePath() const { return _source; }

    UsdStageRefPtr _stage;
    SdfPath _path;
    SdfPath _source;
    TfToken _name;
};

PXR_NAMESPACE_CLOSE_SCOPE
