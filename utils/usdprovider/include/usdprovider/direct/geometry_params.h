// Geometry that a renderer reads through several parameters at once: one
// getter evaluates a prim at the time asked for and keeps the result in
// lists, and each parameter is a view on one of those lists. Reads may come
// from several renderer threads: the getter's lock is held across its
// evaluation and the hand-out of a list (lists go out shared, so a copy
// handed out stays valid after the next evaluation).
#pragma once

#include "usdprovider/attribute_keys.h"
#include "usdprovider/usd_params.h"

#include <kutils/strings/charstring.h>
#include <kutils/storage/shared_array.h>

#include "pxr/base/vt/array.h"
#include "pxr/usd/usd/prim.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KUtils {

// One map channel: its number, its vertices and, parallel to the geometry's
// triangles or strands, the indices into them.
struct UsdMapChannel {
    int index = 0;
    SharedArray<Vector> vertices;
    SharedArray<int> faces;
    CharString name;
};

// A new shared list holding `values`.
template <class T>
SharedArray<T> sharedListOf(const std::vector<T>& values) {
    SharedArray<T> list;
    list.allocate(static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), list.begin());
    return list;
}

// The attribute's array at `time`; empty when it has none.
template <class T>
PXR_NS::VtArray<T> sampledArray(const PXR_NS::UsdAttribute& attribute, PXR_NS::UsdTimeCode time) {
    PXR_NS::VtArray<T> array;
    if (attribute.IsValid()) attribute.Get(&array, time);
    return array;
}

// The prim's widths at `time` halved, after one 0 when `leadingZero` is set.
SharedArray<float> halvedWidths(const PXR_NS::UsdAttribute& widths, PXR_NS::UsdTimeCode time, bool leadingZero);

// A channel (numbered in order) for every primvar whose value at `time`
// flattens to one element per point and whose interpolation is "vertex";
// each channel's faces are `faces`.
std::vector<UsdMapChannel> vertexMapChannels(const PXR_NS::UsdPrim& prim, PXR_NS::UsdTimeCode time,
                                             std::size_t pointCount, const SharedArray<int>& faces);

// The base of the geometry getters.
class ParamsGetterCommon {
public:
    explicit ParamsGetterCommon(const PXR_NS::UsdPrim& prim) : _prim(prim) {}
    virtual ~ParamsGetterCommon() = default;
    ParamsGetterCommon(const ParamsGetterCommon&) = delete;
    ParamsGetterCommon& operator=(const ParamsGetterCommon&) = delete;

    // Brings the lists to `time` and answers `answer()` under the getter's
    // lock. Times closer than a millionth to the last evaluation, and times
    // that are no number, evaluate nothing.
    template <class Answer>
    auto answerAt(double time, Answer&& answer) {
        const std::lock_guard hold(_lock);
        if (due(time)) {
            _lastTime = time;
            const auto route = _diagnostics.scope();
            update(time);
        }
        return answer();
    }

    const std::vector<UsdMapChannel>& mapChannels() const { return _mapChannels; }

protected:
    // Recomputes every list at `time`; called under the lock.
    virtual void update(double time) = 0;
    const PXR_NS::UsdPrim& prim() const { return _prim; }

    std::vector<UsdMapChannel> _mapChannels;

private:
    bool due(double time) const;

    const PXR_NS::UsdPrim _prim;
    const KeloUsdMadeInRead _diagnostics;
    double _lastTime = static_cast<double>(-1e30f);
    std::mutex _lock;
};

// A parameter that is one list of a getter. `list` lives in the getter,
// which the view keeps alive.
template <class Element, int TypeCode>
class UsdGeomListParam : public UsdParamBase<PlainParameterBase> {
public:
    // `name` is borrowed.
    UsdGeomListParam(const char* name, std::shared_ptr<ParamsGetterCommon> getter, const SharedArray<Element>& list)
        : _name(name), _getter(std::move(getter)), _list(list) {}

    const char* getName() override { return _name; }
    int getType(int, double) override { return TypeCode; }
    int getCount(double time) override {
        return _getter->answerAt(adjustedTime(time), [this] { return _list.count(); });
    }

protected:
    SharedArray<Element> listAt(double time) {
        return _getter->answerAt(adjustedTime(time), [this] { return _list; });
    }
    // The caller stays below the count.
    Element elementAt(int index, double time) {
        return _getter->answerAt(adjustedTime(time), [this, index] { return _list[index]; });
    }

private:
    const char* _name;
    const std::shared_ptr<ParamsGetterCommon> _getter;
    const SharedArray<Element>& _list;
};

class UsdGeomVectorListParam final : public UsdGeomListParam<Vector, kParamVector> {
public:
    using UsdGeomListParam::UsdGeomListParam;
    Vector getVector(int index, double time) override { return elementAt(index, time); }
    SharedArray<Vector> getVectorList(double time) override { return listAt(time); }
};

// A mesh's points, keyed where the points attribute has time samples, so
// that the renderer reads the mesh again at each new frame.
class UsdGeomPointsParam final : public UsdGeomListParam<Vector, kParamVector> {
public:
    // Keyed at the samples of `moving`: the points and what else moves them.
    UsdGeomPointsParam(std::shared_ptr<ParamsGetterCommon> getter, const SharedArray<Vector>& list,
                       std::vector<PXR_NS::UsdAttribute> moving)
        : UsdGeomListParam("vertices", std::move(getter), list),
          _keys(static_cast<KeloPluginParameter*>(this), std::move(moving)) {}
    Vector getVector(int index, double time) override { return elementAt(index, time); }
    SharedArray<Vector> getVectorList(double time) override { return listAt(time); }
    PluginInterface* getInterface(uint64_t id) const override {
        if (id == kKeyframeInterfaceId) return _keys.whenKeyed();
        return UsdGeomListParam::getInterface(id);
    }

private:
    mutable UsdAttributeKeys _keys;
};

class UsdGeomIntListParam final : public UsdGeomListParam<int, kParamInt> {
public:
    using UsdGeomListParam::UsdGeomListParam;
    int getInt(int index, double time) override { return elementAt(index, time); }
    SharedArray<int> getIntList(double time) override { return listAt(time); }
};

class UsdGeomFloatListParam final : public UsdGeomListParam<float, kParamFloat> {
public:
    using UsdGeomListParam::UsdGeomListParam;
    float getFloat(int index, double time) override { return elementAt(index, time); }
    SharedArray<float> getFloatList(double time) override { return listAt(time); }
};

// Element texts are null when empty; a text handed out stays readable for
// the parameter's life.
class UsdGeomStringListParam final : public UsdGeomListParam<CharString, kParamString> {
public:
    using UsdGeomListParam::UsdGeomListParam;
    const char* getString(int index, double time) override;
    SharedArray<CharString> getStringList(double time) override { return listAt(time); }

private:
    std::mutex _textsLock;
    HandedOutTexts _texts;
};

// Where the parts of a channel entry sit, by the geometry that made it.
enum class MapChannelLayout { mesh, particles, hair };

// The getter's map channels as a nested list: one entry per channel holding
// its number, vertices, faces and (where the layout reports it) name. The
// walk state (depth and selections) belongs to one walk at a time.
class UsdMapChannelsParam final : public UsdParamBase<DefParamBase> {
public:
    UsdMapChannelsParam(std::shared_ptr<ParamsGetterCommon> getter, MapChannelLayout layout);

    int getCount(double time) override;
    int getType(int index, double time) override;
    int openNestedListAt(int index) override;
    void closeNestedList() override;
    int getInt(int index, double time) override;
    const char* getString(int index, double time) override;
    SharedArray<int> getIntList(double time) override;
    SharedArray<Vector> getVectorList(double time) override;

private:
    struct Positions {
        int index, vertices, faces, name, count;
    };
    // Copies the getter's channels at `time` into the own table.
    void refresh(double time);
    // The selected channel, or null outside the table.
    const UsdMapChannel* selectedChannel() const;
    int typeAt(int position) const;

    const std::shared_ptr<ParamsGetterCommon> _getter;
    const Positions _at;
    std::mutex _tableLock;
    std::vector<UsdMapChannel> _channels;
    HandedOutTexts _texts;
    int _channel = 0;
    int _element = 0;
    int _depth = 0;
};

}  // namespace KUtils
