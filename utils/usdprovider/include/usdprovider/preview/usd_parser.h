// The preview parser: lists a USD stage's meshes, point instancers and
// instance prims as scene objects, without translating the stage. Objects are
// named by their prim paths; instancing objects hold the objects beneath them.
//
// One thread creates a parser, reads, enumerates and releases it: the use
// counts of its references are not atomic.
#pragma once

#include <kelo/scene_preview.h>
#include <kutils/errors/error_code.h>
#include <kutils/containers/string_hash_map.h>
#include <kutils/storage/table.h>

#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/property.h"
#include "pxr/usd/usd/stage.h"
#include "usdprovider/load_diagnostics.h"
#include "usdprovider/preview/counted_ref.h"

#include <memory>
#include <string>

namespace KUtils::Klscene::Preview {

// The property whose value names a USD object among scene objects.
inline constexpr const char* kUsdObjectMarker = "Kelo::USDObject::RTTI";

// Object kinds answered by castTo.
enum ObjectKind : int { kPlainObject = 0, kInstanciableObject = 1, kXformObject = 2 };

using ObjectTable = Table<CountedRef<Object>, 100>;

class USDProperty final : public Property {
public:
    USDProperty(const PXR_NS::UsdProperty& property, const PXR_NS::UsdAttribute& attribute)
        : _property(property), _attribute(attribute), _name(property.GetName().GetString()) {}
    const char* getName() const override { return _name.c_str(); }
    // No property value is delivered.
    int getValue(KeloUsdValue& /*value*/, double /*time*/) override { return 0; }
    PreviewDescription getDescription() const override { return {}; }

private:
    PXR_NS::UsdProperty _property;
    PXR_NS::UsdAttribute _attribute;
    std::string _name;
};

class USDObject : public Object {
public:
    explicit USDObject(const PXR_NS::UsdPrim& prim);

    const char* getName() const override { return _name.c_str(); }
    const char* getType() const override { return _type.c_str(); }
    int getNumProperties() const override;
    int enumProperties(EnumPropCallback& callback) override;
    // The marker answers its own name as text and 1.
    int getValue(const char* name, KeloUsdValue& value, double time) override;
    // A valid attribute or relationship of the prim, cached by name.
    Property* getProperty(const char* name) override;
    PreviewDescription getDescription() const override { return {}; }
    Object* castTo(int kind) override { return kind == kPlainObject ? this : nullptr; }

    const PXR_NS::UsdPrim& prim() const { return _prim; }

private:
    PXR_NS::UsdPrim _prim;
    StringHashMap<CountedRef<USDProperty>> _properties;
    std::string _type;
    std::string _name;
};

// A point instancer (one held entry per prototype) or a group of the objects
// found under one prototype.
class USDInstanciableObject : public USDObject {
public:
    using USDObject::USDObject;
    Object* castTo(int kind) override {
        return kind == kPlainObject || kind == kInstanciableObject ? this : nullptr;
    }
    ObjectTable& held() { return _held; }
    const ObjectTable& held() const { return _held; }

private:
    ObjectTable _held;
};

// An instance prim; it holds every object collected under its prototype.
class USDXFormObject final : public USDInstanciableObject {
public:
    using USDInstanciableObject::USDInstanciableObject;
    Object* castTo(int kind) override { return kind <= kXformObject && kind >= 0 ? this : nullptr; }
};

class UsdParser final : public Parser {
public:
    UsdParser() = default;

    int parseFile(const char* fileName, void* reserved, ProgressCallback* log) override;
    int parseFile(const char* fileName, ProgressCallback* log) override;
    int getNumObjects() const override { return static_cast<int>(_topLevel.count()); }
    // Visits the top-level objects in map order until the callback answers 0;
    // returns the calls made.
    int enumObjects(EnumObjCallback& callback) override;
    Object* getObject(const char* name) override;
    // True when the name was among all objects; it leaves both maps.
    bool removeObject(const char* name) override;
    PreviewDescription getDescription() const override { return {}; }

    // Opens the file's stage and walks it at the time; the error stays empty
    // on success.
    void readFile(ErrorCode& error, const char* fileName, ProgressCallback* log, double time);
    // Walks the current stage from its pseudo-root, adding the objects not
    // yet known; readFile does this once it opened the stage.
    void walkStage(double time);
    // Turns the top-level objects into nodes of the preview scene and writes
    // the stage's up axis and units into it; returns the objects enumerated.
    int parsePreview(PreviewScene& scene, int reserved1, int reserved2);

    const PXR_NS::UsdStageRefPtr& stage() const { return _stage; }

private:
    CountedRef<Object> walkPrim(const PXR_NS::UsdPrim& prim, double time, ObjectTable* collect);
    CountedRef<Object> getOrCreateObject(const PXR_NS::UsdPrim& prim);
    CountedRef<Object> addXformable(const PXR_NS::UsdPrim& prim, double time, ObjectTable* collect);
    CountedRef<Object> addPointInstancer(const PXR_NS::UsdPrim& prim, double time);
    CountedRef<Object> findTopLevel(const std::string& path);
    void enter(const CountedRef<Object>& object);

    PXR_NS::UsdStageRefPtr _stage;
    StringHashMap<CountedRef<Object>> _all;
    StringHashMap<CountedRef<Object>> _topLevel;
    ProgressCallback* _log = nullptr;
    // What the USD library says about the file read; the preview's later
    // reads of the stage name it too.
    std::shared_ptr<KeloUsdDiagnostics> _diagnostics;
};

}  // namespace KUtils::Klscene::Preview
