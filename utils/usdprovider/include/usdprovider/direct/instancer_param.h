// The "instances" parameter of an instancer plug-in: the renderer walks it as
// a list whose element 0 is the time it asked for and whose further elements
// are seven-element lists, one per instance record. The answers come straight
// from the records, which never change once the export made them.
#pragma once

#include "usdprovider/usd_params.h"

#include <kutils/params/def_list_params.h>
#include <kutils/storage/shared_array.h>
#include <kutils/maths/vector.h>

class Plugin;

namespace KUtils {

// One placed copy of an object.
struct InstanceRecord {
    TraceTransform transform{Matrix::identity(), {0, 0, 0}};
    int id = -1;
    Plugin* object = nullptr;
    // Takes the place of the object's material for this copy; may be null.
    Plugin* material = nullptr;
    // A text parameter with the copy's user attributes; may be null.
    KeloPluginParameter* userAttributes = nullptr;
};

// `count` records in their initial state; empty for a count below 1.
SharedArray<InstanceRecord> allocInstanceRecords(int count);

class UsdInstancerParam final : public UsdParamBase<DefListParamBase>, public KeloSettableParamInterface {
public:
    // Positions inside an instance's list.
    enum Element : int { kId = 0, kTransform = 1, kVelocity = 2, kFlags = 3, kUserAttributes = 4, kMaterial = 5,
                         kObject = 6, kElementCount = 7 };
    // What element kFlags always answers.
    static constexpr int kInstanceFlags = 40;

    explicit UsdInstancerParam(SharedArray<InstanceRecord> records)
        : UsdParamBase("instances", 0), _records(std::move(records)) {}

    PluginInterface* getInterface(uint64_t id) const override { return UsdParamBase::getInterface(id); }
    PluginBase* getOwner() const override { return UsdParamBase::getOwner(); }

    int getCount(double time) override;
    int openNestedListAt(int index) override;
    void closeNestedList() override;
    int getType(int index, double time) override;
    double getDouble(int index, double time) override;
    float getFloat(int index, double time) override { return static_cast<float>(getDouble(index, time)); }
    int getInt(int index, double time) override;
    DoubleTransform getTransform(int index, double time) override;
    const char* getString(int index, double time) override;
    PluginBase* getObject(int index, double time, const char** outputName) override;

    const SharedArray<InstanceRecord>& records() const { return _records; }

protected:
    int elementCount() const override { return _records.count() + 1; }

private:
    // The record of the instance entered, or null at the top level and for
    // an element past the last record.
    const InstanceRecord* entered() const;

    SharedArray<InstanceRecord> _records;
    int _depth = 0;
    int _selected = -1;
};

}  // namespace KUtils
