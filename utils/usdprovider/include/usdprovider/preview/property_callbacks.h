// Callbacks that read named property values of a scene object during its
// property enumeration. Names compare exactly; a matching property that
// delivers no value still counts as found and leaves the output as it was.
#pragma once

#include <kelo/scene_preview.h>
#include <kutils/storage/shared_array.h>
#include <kutils/maths/vector.h>

#include <cstdint>

namespace KUtils {

// True when the property's value at the time is a non-zero, non-NaN
// "NUMBER"; `fallback` when it delivers no value.
bool getBool(Property& property, double time, bool fallback);

}  // namespace KUtils

namespace KUtils::Klscene::Preview {

class CbEnumPropBase : public EnumPropCallback {
public:
    CbEnumPropBase(const char* name, double time) : _name(name), _time(time) {}
    int found() const { return _found; }

protected:
    bool matches(const Property& property) const;

    int32_t _found = 0;
    const char* _name;
    double _time;
};

// Reads the first property of the name as an int, an object or a transform.
template <class T>
class CbEnumProperty final : public CbEnumPropBase {
public:
    CbEnumProperty(const char* name, double time, T& out) : CbEnumPropBase(name, time), _out(out) {}
    int process(Property* property) override;

private:
    T& _out;
};

extern template class CbEnumProperty<int32_t>;
extern template class CbEnumProperty<Object*>;
extern template class CbEnumProperty<TraceTransform>;

// The element count of the named property; -1 when there is none.
class CbGetPropCount final : public CbEnumPropBase {
public:
    CbGetPropCount(const char* name, double time) : CbEnumPropBase(name, time) {}
    int process(Property* property) override;
    int32_t count() const { return _count; }

private:
    int32_t _count = -1;
};

// The "vertices", "faces" and "face_mtlIDs" lists of a mesh object.
class CbEnumGeomStaticMesh final : public CbEnumPropBase {
public:
    explicit CbEnumGeomStaticMesh(double time) : CbEnumPropBase(nullptr, time) {}
    int process(Property* property) override;

    SharedArray<Vector> vertices;
    SharedArray<int32_t> faces;
    SharedArray<int32_t> faceMaterialIds;
};

// The flags of an instancer and its "instances" property.
class EnumInstancerParams final : public EnumPropCallback {
public:
    explicit EnumInstancerParams(double time) : _time(time) {}
    int process(Property* property) override;

    int32_t visible = 1;
    int32_t shadingNeedsIds = 0;
    int32_t useAdditionalParams = 0;
    int32_t useVisibility = 0;
    int32_t useTimeInstancing = 0;
    Property* instances = nullptr;

private:
    double _time;
};

}  // namespace KUtils::Klscene::Preview
