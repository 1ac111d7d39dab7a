// Scene objects made in code, as a renderer core hands them to the preview
// nodes: named properties with a value, or one value per key time.
#pragma once

#include <kelo/scene_preview.h>

#include "kelo/usd_value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PreviewTesting {

class FakeProperty final : public KUtils::Property {
public:
    FakeProperty(std::string name, KeloUsdValue value) : _name(std::move(name)), _value(std::move(value)) {}
    const char* getName() const override { return _name.c_str(); }
    int getValue(KeloUsdValue& value, double time) override {
        ++reads;
        // Times are compared exactly and nothing is interpolated. With keys at 0 and 1, a read at
        // 0.5 gets the constant value, or returns 0 and leaves the output untouched if that is
        // unknown. Of two keys at one time, the first added wins.
        for (const auto& [keyTime, keyed] : _keyed) {
            if (keyTime == time) {
                value = keyed;
                return 1;
            }
        }
        if (_value.kind() == KeloUsdValue::UNKNOWN) return 0;
        value = _value;
        return 1;
    }
    KUtils::PreviewDescription getDescription() const override { return {}; }
    int getNumKeyTimes() override { return static_cast<int>(_keyed.size()); }
    // The index is not checked: it must be at least 0 and below getNumKeyTimes(). Keys come in the
    // order they were added, not sorted by time.
    KUtils::PreviewKeyTime getKeyTime(int index) override { return {_keyed[static_cast<size_t>(index)].first, 0}; }
    // Only the constant value is looked at, and only an integer list reports its length; any other
    // kind counts as 1, and keys are ignored.
    int getCount(double /*time*/) override {
        return _value.kind() == KeloUsdValue::LISTINT ? _value.getIntList().count() : 1;
    }
    void addKey(double time, const KeloUsdValue& value) { _keyed.emplace_back(time, value); }
    void set(const KeloUsdValue& value) { _value = value; }

    // Counts every getValue() call, including those that return 0.
    int reads = 0;

private:
    std::string _name;
    KeloUsdValue _value;
    std::vector<std::pair<double, KeloUsdValue>> _keyed;
};

class FakeObject final : public KUtils::Object {
public:
    FakeObject(std::string name, std::string type = "Node") : _name(std::move(name)), _type(std::move(type)) {}
    const char* getName() const override { return _name.c_str(); }
    const char* getType() const override { return _type.c_str(); }
    int getNumProperties() const override { return static_cast<int>(_properties.size()); }
    // A callback result of 0 stops the walk, and the property that stopped it is counted: stopping
    // at the second of three returns 2.
    int enumProperties(KUtils::EnumPropCallback& callback) override {
        int calls = 0;
        for (auto& property : _properties) {
            ++calls;
            if (callback.process(property.get()) == 0) break;
        }
        return calls;
    }
    // Reads by name on the object itself always fail; values are reached through getProperty().
    int getValue(const char* /*name*/, KeloUsdValue& /*value*/, double /*time*/) override { return 0; }
    KUtils::Property* getProperty(const char* name) override {
        for (auto& property : _properties) {
            if (std::string(property->getName()) == name) return property.get();
        }
        return nullptr;
    }
    KUtils::PreviewDescription getDescription() const override { return {}; }
    KUtils::Object* castTo(int kind) override { return kind == 0 ? this : nullptr; }

    // Each property has its own allocation, so the returned reference survives later add() calls
    // that grow the list. Names are not checked for duplicates; getProperty() finds the first.
    FakeProperty& add(const std::string& name, const KeloUsdValue& value = {}) {
        _properties.push_back(std::make_unique<FakeProperty>(name, value));
        return *_properties.back();
    }

private:
    std::string _name;
    std::string _type;
    std::vector<std::unique_ptr<FakeProperty>> _properties;
};

inline KeloUsdValue number(double value) {
    KeloUsdValue out;
    out.setNumber(value);
    return out;
}

inline KeloUsdValue transformValue(const KUtils::TraceTransform& transform) {
    KeloUsdValue out;
    out.setTransform(transform);
    return out;
}

template <class T>
KUtils::SharedArray<T> listOf(const std::vector<T>& items) {
    KUtils::SharedArray<T> list;
    list.allocate(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) list[static_cast<int32_t>(i)] = items[i];
    return list;
}

// A mesh object with "vertices" and "faces".
inline void addMesh(FakeObject& object, const std::vector<KUtils::Vector>& vertices, const std::vector<int32_t>& faces) {
    KeloUsdValue v;
    v.setVectorList(listOf(vertices));
    object.add("vertices", v);
    KeloUsdValue f;
    f.setIntList(listOf(faces));
    object.add("faces", f);
}

// A grid-like strip of `triangles` triangles over triangles + 2 vertices.
inline void addStrip(FakeObject& object, int triangles) {
    std::vector<KUtils::Vector> vertices;
    std::vector<int32_t> faces;
    // The vertices zigzag between two rows: (0, 0), (0, 1), (1, 0), (1, 1), and so on.
    for (int i = 0; i < triangles + 2; ++i) vertices.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0});
    for (int t = 0; t < triangles; ++t) {
        // Neighbouring triangles share two vertices. Two triangles use four vertices and the
        // indices 0, 1, 2, 1, 2, 3.
        faces.insert(faces.end(), {t, t + 1, t + 2});
    }
    addMesh(object, vertices, faces);
}

}  // namespace PreviewTesting
