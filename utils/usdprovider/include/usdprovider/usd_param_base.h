// What the USD-backed plug-in parameters (usdprovider/usd_params.h) share:
// the interface that marks them and the time adapters their reads ask, the
// base that holds the attribute and its one cached sample, and the store of
// the texts they hand out.
#pragma once

#include "usdprovider/attribute_keys.h"
#include "usdprovider/load_diagnostics.h"

#include <kutils/system/locks.h>
#include <kutils/params/def_params.h>

#include "pxr/usd/usd/attribute.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace KUtils {

inline constexpr uint64_t kUsdParamInterfaceId = 0x2022111007;
// Interfaces that adjust the time of every read, the first before the second.
inline constexpr uint64_t kUsdFirstTimeAdapterId = 0x2022121420;
inline constexpr uint64_t kUsdSecondTimeAdapterId = 2022120911;

// Marks a parameter as USD-backed.
class UsdParamInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() const override { return kUsdParamInterfaceId; }
    const char* getInterfaceName() const override { return "EXT_USD_PARAM"; }
};

// What a time adapter offers: the time of a read, adjusted in place.
class UsdTimeAdapterInterface : public PluginInterface {
public:
    virtual void adjustTime(double& time) = 0;
};

template <class Base>
class UsdParamBase : public Base, public UsdParamInterface {
public:
    using Base::Base;

    PluginInterface* getInterface(uint64_t id) const override {
        if (id == kUsdParamInterfaceId) return static_cast<UsdParamInterface*>(const_cast<UsdParamBase*>(this));
        return Base::getInterface(id);
    }
    PluginBase* getOwner() const override { return Base::getOwner(); }
    // Time adapters are taken from the interfaces added.
    bool addInterface(PluginInterface* iface, int32_t flags) override {
        if (iface && iface->getInterfaceID() == kUsdFirstTimeAdapterId)
            _firstAdapter = static_cast<UsdTimeAdapterInterface*>(iface);
        if (iface && iface->getInterfaceID() == kUsdSecondTimeAdapterId)
            _secondAdapter = static_cast<UsdTimeAdapterInterface*>(iface);
        return Base::addInterface(iface, flags);
    }
    bool removeInterface(PluginInterface* iface) override {
        if (_firstAdapter == iface) _firstAdapter = nullptr;
        if (_secondAdapter == iface) _secondAdapter = nullptr;
        return Base::removeInterface(iface);
    }

protected:
    double adjustedTime(double time) const {
        if (_firstAdapter) _firstAdapter->adjustTime(time);
        if (_secondAdapter) _secondAdapter->adjustTime(time);
        return time;
    }
    // Reads at render time report to the file whose read made the parameter.
    const KeloUsdMadeInRead _diagnostics;

private:
    UsdTimeAdapterInterface* _firstAdapter = nullptr;
    UsdTimeAdapterInterface* _secondAdapter = nullptr;
};

// The base of parameters that are no texture: the interfaces it carries
// are owned by the parameter itself.
class PlainParameterBase : public KeloPluginParameter {
public:
    PluginBase* getOwner() const { return const_cast<PlainParameterBase*>(this); }
};

class UsdBaseParam : public UsdParamBase<DefParamBase> {
public:
    // Times closer than this read one sample.
    static constexpr double kSameTime = 1e-6;

    UsdBaseParam(const char* name, const PXR_NS::UsdAttribute& attribute);

    // Fills the class's cached value from the attribute at `time`; called
    // under the parameter's lock.
    virtual void readAt(double time) = 0;
    bool isStatic() const { return _static; }
    // Keyed where the attribute has time samples.
    PluginInterface* getInterface(uint64_t id) const override {
        if (id == kKeyframeInterfaceId) return _keys.whenKeyed();
        return UsdParamBase<DefParamBase>::getInterface(id);
    }

protected:
    // Brings the cached value to `time` (after the time adapters).
    void sample(double time);
    // Brings the cached value to `time` and answers `answer()` while still
    // holding the lock, so a read at another time on another thread cannot
    // change the value half-way through the copy.
    template <class Answer>
    auto answerAt(double time, Answer&& answer) {
        time = adjustedTime(time);
        const CriticalSectionGuard hold(_lock);
        refreshLocked(time);
        return answer();
    }
    const PXR_NS::UsdAttribute& attribute() const { return _attribute; }

private:
    bool cacheAnswers(double time) const;
    void refreshLocked(double time);

    const PXR_NS::UsdAttribute _attribute;
    const bool _static;
    mutable UsdAttributeKeys _keys;
    std::atomic<double> _cachedTime{static_cast<double>(-1e30f)};
    std::atomic<bool> _cacheValid{false};
    CriticalSection _lock{kCriticalSectionSpin};
};

// A parameter whose reads answer one cached value of type T.
template <class T, int TypeCode>
class UsdCachedParam : public UsdBaseParam {
public:
    UsdCachedParam(const char* name, const PXR_NS::UsdAttribute& attribute, T initial = T{})
        : UsdBaseParam(name, attribute), _value(std::move(initial)) {}
    int getType(int, double) override { return TypeCode; }

protected:
    // A copy of the value at `time`.
    T valueAt(double time) {
        return answerAt(time, [this] { return _value; });
    }
    T _value;
};

// Texts handed out by pointer stay readable for the parameter's life: each
// distinct text is kept once, so a later read cannot free one a renderer
// thread still holds.
class HandedOutTexts {
public:
    const char* keep(const std::string& text) { return _texts.insert(text).first->c_str(); }

private:
    std::set<std::string> _texts;
};

}  // namespace KUtils
