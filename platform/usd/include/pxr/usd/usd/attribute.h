// Attributes: typed values, by default and over time.
#pragma once

#include "pxr/base/gf/interval.h"
#include "pxr/pxr.h"
#include "pxr/usd/sdf/types.h"
#include "pxr/usd/usd/property.h"
#include "pxr/usd/usd/timeCode.h"

#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class USD_API UsdAttribute : public UsdProperty {
public:
    UsdAttribute() = default;

    SdfValueTypeName GetTypeName() const;
    TfToken GetRoleName() const { return GetTypeName().GetRole(); }
    SdfVariability GetVariability() const;

    // The value at `time`: the strongest opinion (samples before defaults at
    // a numeric time, held outside their range, interpolated between them for
    // floating-point types), else the schema's fallback. False when there is
    // none; asset paths come back resolved against the layer that authored them.
    bool Get(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const;
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const {
        VtValue v;
        if (!Get(&v, time)) return false;
        if (!v.IsHolding<T>()) {
            TF_CODING_ERROR("Type mismatch for <%s>: expected '%s', got '%s'", GetPath().GetText(),
                            Vt_TypeName<T>::Get().c_str(), v.GetTypeName().c_str());
            return false;
        }
        *value = v.UncheckedGet<T>();
        return true;
    }

    // Authors the value in the stage's edit target: the default, or a sample.
    bool Set(const VtValue& value, UsdTimeCode time = UsdTimeCode::Default()) const;
    template <class T>
        requires(!std::is_same_v<T, VtValue>)
    bool Set(const T& value, UsdTimeCode time = UsdTimeCode::Default()) const {
        return Set(VtValue(value), time);
    }
    bool Clear() const;
    bool ClearAtTime(UsdTimeCode time) const;
    bool Block() const;

    bool HasValue() const;
    bool HasAuthoredValue() const;
    bool HasAuthoredValueOpinion() const { return HasAuthoredValue(); }
    bool HasFallbackValue() const;
    bool ValueMightBeTimeVarying() const;
    bool GetTimeSamples(std::vector<double>* times) const;
    bool GetTimeSamplesInInterval(const GfInterval& interval, std::vector<double>* times) const;
    std::size_t GetNumTimeSamples() const;

    bool GetConnections(SdfPathVector* sources) const;
    bool HasAuthoredConnections() const;
    bool AddConnection(const SdfPath& source) const;
    bool SetConnections(const SdfPathVector& sources) const;

private:
    friend class UsdStage;
    friend class UsdPrim;
    using UsdProperty::UsdProperty;
};

using UsdAttributeVector = std::vector<UsdAttribute>;

PXR_NAMESPACE_CLOSE_SCOPE
