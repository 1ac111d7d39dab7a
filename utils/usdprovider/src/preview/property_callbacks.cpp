/*
 * Reads typed values out of an object's properties through callbacks that the object calls once
 * per property. The return value steers the enumeration: 1 asks for the next property and 0 ends
 * it, so each callback stops as soon as it has what it needs. Values that cannot be read leave the
 * caller's preset in place.
 */
#include "usdprovider/preview/property_callbacks.h"

#include "kelo/usd_value.h"

#include <cmath>
#include <cstring>

namespace KUtils {

bool getBool(Property& property, double time, bool fallback) {
    KeloUsdValue value;
    // The fallback serves only unreadable values. A readable value that is not a number gives
    // false, and so does NaN.
    if (!property.getValue(value, time)) return fallback;
    if (value.kind() != KeloUsdValue::NUMBER) return false;
    const double number = value.getNumber();
    return !std::isnan(number) && number != 0.0;
}

}  // namespace KUtils

namespace KUtils::Klscene::Preview {

namespace {

void readAs(const KeloUsdValue& value, int32_t& out) { out = value.getInt(); }
void readAs(const KeloUsdValue& value, Object*& out) { out = value.getObject(); }
void readAs(const KeloUsdValue& value, TraceTransform& out) { out = value.getTransform(); }

bool hasName(const Property& property, const char* name) {
    const char* own = property.getName();
    return own && std::strcmp(own, name) == 0;
}

}  // namespace

bool CbEnumPropBase::matches(const Property& property) const { return hasName(property, _name); }

template <class T>
int CbEnumProperty<T>::process(Property* property) {
    if (!property || !matches(*property)) return _found == 0 ? 1 : 0;
    KeloUsdValue value;
    // An unreadable property still counts as found and ends the search, with _out keeping the
    // fallback.
    if (property->getValue(value, _time)) readAs(value, _out);
    ++_found;
    return 0;
}

// The template body is visible only here, so another value type needs its own readAs and its own
// line below.
template class CbEnumProperty<int32_t>;
template class CbEnumProperty<Object*>;
template class CbEnumProperty<TraceTransform>;

int CbGetPropCount::process(Property* property) {
    if (!property || !matches(*property)) return 1;
    _count = property->getCount(_time);
    ++_found;
    return 0;
}

int CbEnumGeomStaticMesh::process(Property* property) {
    if (property) {
        KeloUsdValue value;
        if (hasName(*property, "vertices")) {
            if (property->getValue(value, _time)) vertices = value.getVectorList();
            ++_found;
        } else if (hasName(*property, "faces")) {
            if (property->getValue(value, _time)) faces = value.getIntList();
            ++_found;
        } else if (hasName(*property, "face_mtlIDs")) {
            if (property->getValue(value, _time)) faceMaterialIds = value.getIntList();
            ++_found;
        }
    }
    // The enumeration ends early once all three lists were met. A mesh without material ids is
    // searched to its last property.
    return _found < 3 ? 1 : 0;
}

int EnumInstancerParams::process(Property* property) {
    if (!property) return 1;
    struct Flag {
        const char* name;
        int32_t* field;
    };
    const Flag flags[] = {{"visible", &visible},
                          {"shading_needs_ids", &shadingNeedsIds},
                          {"use_additional_params", &useAdditionalParams},
                          {"use_visibility", &useVisibility},
                          {"use_time_instancing", &useTimeInstancing}};
    for (const Flag& flag : flags) {
        if (hasName(*property, flag.name)) {
            *flag.field = getBool(*property, _time, true) ? 1 : 0;
            return 1;
        }
    }
    if (hasName(*property, "instances")) instances = property;
    // Going on to the end is needed because the flags and the instances may come in any order.
    return 1;
}

}  // namespace KUtils::Klscene::Preview
