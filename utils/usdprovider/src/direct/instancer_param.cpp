/*
 * Presents a flat array of instance records as the nested list the renderer walks. The top level
 * holds the time at index 0 and one list per record after it; opening a list selects its record,
 * and the typed getters then read that record's fields by index. The position of the walk is kept
 * in _depth and _selected, so enters and leaves must pair up around the reads.
 */
#include "usdprovider/direct/instancer_param.h"

#include <kutils/plugin_api/plugin_desc.h>

namespace KUtils {

SharedArray<InstanceRecord> allocInstanceRecords(int count) {
    SharedArray<InstanceRecord> records;
    records.allocate(count);
    return records;
}

// Null at the top level or when the selected index has no record. The getters rely on this to fall
// back to neutral values.
const InstanceRecord* UsdInstancerParam::entered() const {
    if (_depth < 1 || _selected < 0 || _selected >= _records.count()) return nullptr;
    return &_records[_selected];
}

int UsdInstancerParam::getCount(double) {
    if (_depth == 0) return elementCount();
    return entered() && _depth == 1 ? kElementCount : -1;
}

int UsdInstancerParam::openNestedListAt(int index) {
    // Index 0 is the time, so records are shifted by one: opening index 3 selects record 2, and
    // opening 0 selects none. Deeper enters keep the selected record.
    if (_depth++ == 0) _selected = index - 1;
    return _depth;
}

void UsdInstancerParam::closeNestedList() {
    if (_depth == 0) return;  // a leave without an enter keeps the walk at the top
    // The selection is dropped only when the walk comes back to the top level.
    if (_depth-- == 1) _selected = -1;
}

int UsdInstancerParam::getType(int index, double) {
    if (_depth == 0) return index == 0 ? kParamFloat : kParamList;
    if (index == -1) return kParamList;
    if (!entered()) return kParamFloat;
    switch (index) {
    case kId:
    case kFlags: return kParamInt;
    case kTransform:
    case kVelocity: return kParamTransform;
    case kUserAttributes: return kParamString;
    case kMaterial:
    case kObject: return kParamPlugin;
    default: return kParamUnknown;
    }
}

double UsdInstancerParam::getDouble(int index, double time) {
    // Element 0 of the top level tells the renderer which time the list is for.
    return !entered() && index == 0 ? time : 0.0;
}

int UsdInstancerParam::getInt(int index, double) {
    const InstanceRecord* const record = entered();
    if (!record) return 0;
    return index == kId ? record->id : index == kFlags ? kInstanceFlags : 0;
}

DoubleTransform UsdInstancerParam::getTransform(int index, double) {
    const InstanceRecord* const record = entered();
    if (record && index == kTransform) return record->transform;
    // A record's velocity is a default-constructed transform, unlike the identity returned for
    // other indices.
    if (record && index == kVelocity) return {};
    return {Matrix::identity(), {0, 0, 0}};
}

const char* UsdInstancerParam::getString(int index, double time) {
    const InstanceRecord* const record = entered();
    if (!record || index != kUserAttributes || !record->userAttributes) return nullptr;
    return record->userAttributes->getString(0, time);
}

PluginBase* UsdInstancerParam::getObject(int index, double, const char** outputName) {
    // Cleared before the early returns, so the caller never reads a stale name.
    if (outputName) *outputName = nullptr;
    const InstanceRecord* const record = entered();
    if (!record) return nullptr;
    if (index == kObject) return record->object;
    if (index == kMaterial) return record->material;
    return nullptr;
}

}  // namespace KUtils
