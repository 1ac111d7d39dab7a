/*
 * Opens a USD file as a stage and turns its prims into objects the preview can enumerate, named by
 * their full prim paths. readFile opens layer and stage, then walkStage descends from the
 * pseudo-root, and walkPrim picks the treatment by prim type. New objects enter two tables: one of
 * everything made, and one of top-level objects, which enumObjects walks. An instance or point
 * instancer takes the objects made beneath it out of the top-level table and holds them itself, so
 * they are not shown a second time on their own.
 */
#include "usdprovider/preview/usd_parser.h"

#include <kutils/reporting/progress_callback.h>

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/attribute.h"
#include "pxr/usd/usd/relationship.h"
#include "pxr/usd/usdGeom/camera.h"
#include "pxr/usd/usdGeom/mesh.h"
#include "pxr/usd/usdGeom/pointInstancer.h"
#include "pxr/usd/usdGeom/scope.h"
#include "pxr/usd/usdGeom/xformable.h"
#include "pxr/usd/usdLux/boundableLightBase.h"
#include "pxr/usd/usdShade/material.h"
#include "pxr/usd/usdShade/shader.h"
#include "kelo/usd_value.h"

#include <cstring>

PXR_NAMESPACE_USING_DIRECTIVE

namespace KUtils::Klscene::Preview {

// The name is the whole prim path, not its last part; both parser tables use it as their key.
USDObject::USDObject(const UsdPrim& prim)
    : _prim(prim), _type(prim.GetTypeName().GetString()), _name(prim.GetPath().GetString()) {}

int USDObject::getNumProperties() const { return static_cast<int>(_prim.GetPropertyNames().size()); }

int USDObject::enumProperties(EnumPropCallback& callback) {
    int calls = 0;
    for (const UsdProperty& property : _prim.GetProperties()) {
        // This wrapper lives for a single process call. getProperty, in contrast, keeps its
        // wrappers in _properties, so the pointers it returns outlast the call.
        USDProperty wrapped(property, _prim.GetAttribute(property.GetName()));
        ++calls;
        if (callback.process(&wrapped) == 0) break;
    }
    return calls;
}

int USDObject::getValue(const char* name, KeloUsdValue& value, double time) {
    if (Property* property = getProperty(name)) return property->getValue(value, time);
    // Answering the marker name with itself lets the preview recognise a USD object before it
    // casts to USDObject. A real property of that name would be found first.
    if (name && std::strcmp(name, kUsdObjectMarker) == 0) {
        value.setString(CharString(kUsdObjectMarker));
        return 1;
    }
    return 0;
}

Property* USDObject::getProperty(const char* name) {
    if (!name) return nullptr;
    const auto cached = _properties.find(name);
    if (cached != _properties.end()) return cached.value().get();
    // Only a valid attribute or relationship of a live prim counts.
    if (!_prim.IsValid()) return nullptr;
    const TfToken token(name);
    const UsdAttribute attribute = _prim.GetAttribute(token);
    const UsdRelationship relationship = attribute.IsValid() ? UsdRelationship() : _prim.GetRelationship(token);
    if (!attribute.IsValid() && !relationship.IsValid()) return nullptr;
    CountedRef<USDProperty> wrapped(new USDProperty(_prim.GetProperty(token), attribute));
    _properties.insert(name, wrapped);
    return wrapped.get();
}

int UsdParser::parseFile(const char* fileName, void* /*reserved*/, ProgressCallback* log) {
    return parseFile(fileName, log);
}

int UsdParser::parseFile(const char* fileName, ProgressCallback* log) {
    ErrorCode error;
    readFile(error, fileName, log, 0.0);
    return getNumObjects();
}

int UsdParser::enumObjects(EnumObjCallback& callback) {
    int calls = 0;
    // Objects come in the order of the hash slots, not in stage order. The result counts the calls
    // made, including the one that ended the walk.
    for (uint32_t slot = 0; slot < _topLevel.bucketCount(); ++slot) {
        if (!_topLevel.isUsed(slot)) continue;
        // The callback may hold on to the object: keep it alive for the call.
        const CountedRef<Object> object = StringHashMap<CountedRef<Object>>::Iterator(&_topLevel, slot).value();
        ++calls;
        if (callback.process(object.get()) == 0) break;
    }
    return calls;
}

Object* UsdParser::getObject(const char* name) {
    if (!name) return nullptr;
    const auto found = _topLevel.find(name);
    return found == _topLevel.end() ? nullptr : found.value().get();
}

bool UsdParser::removeObject(const char* name) {
    if (!name) return false;
    _topLevel.erase(name);
    // The answer comes from the table of all objects, because an object held by an instancer is no
    // longer in _topLevel.
    return _all.erase(name);
}

void UsdParser::readFile(ErrorCode& error, const char* fileName, ProgressCallback* log, double time) {
    static constexpr const char* kWhere = "KUtils::Klscene::Preview::UsdParser::readFile";
    _log = log;
    const std::string file = fileName ? fileName : "";
    // Set up before the layer is opened, so it is there for the whole read. It stays a member
    // because parsePreview uses it again.
    _diagnostics = std::make_shared<KeloUsdDiagnostics>(file);
    const KeloUsdDiagnostics::Read diagnostics(_diagnostics, log);
    if (_log) _log->messageLevel20000("Reading USD scene file \"%s\"\n", file.c_str());
    const SdfLayerRefPtr layer = SdfLayer::FindOrOpen(file);
    if (!layer) {
        error = ErrorCode(kWhere, 1, "Find or open %s failed (invalid filepath,... ?)", file.c_str());
        return;
    }
    _stage = UsdStage::Open(layer, UsdStage::LoadAll);
    if (!_stage) {
        error = ErrorCode(kWhere, 2, "The UsdStage could not be loaded (%s)", file.c_str());
        return;
    }
    walkStage(time);
}

void UsdParser::walkStage(double time) {
    // Without a collecting table at the root, objects outside any instancer stay top-level.
    if (_stage) walkPrim(_stage->GetPseudoRoot(), time, nullptr);
}

CountedRef<Object> UsdParser::findTopLevel(const std::string& path) {
    const auto found = _topLevel.find(path.c_str());
    return found == _topLevel.end() ? CountedRef<Object>() : found.value();
}

void UsdParser::enter(const CountedRef<Object>& object) {
    _all.insert(object->getName(), object);
    _topLevel.insert(object->getName(), object);
}

CountedRef<Object> UsdParser::walkPrim(const UsdPrim& prim, double time, ObjectTable* collect) {
    if (!prim.IsValid()) return {};
    const std::string path = prim.GetPath().GetString();
    const std::string type = prim.GetTypeName().GetString();
    CountedRef<Object> result;
    // The order of these tests matters: meshes, lights, cameras and point instancers are all
    // xformable too, so the general Xformable branch has to come after them. Only that branch
    // walks on to the children, so prims beneath a mesh are not visited.
    if (prim.IsA<UsdGeomMesh>()) {
        result = getOrCreateObject(prim);
    } else if (prim.IsA<UsdLuxBoundableLightBase>() || prim.IsA<UsdGeomCamera>()) {
        if (_log) _log->messageLevel19998("Missing implementation to support %s : %s", type.c_str(), path.c_str());
    } else if (prim.IsA<UsdGeomPointInstancer>()) {
        result = addPointInstancer(prim, time);
    } else if (prim.IsA<UsdGeomXformable>() || prim.IsA<UsdGeomScope>() || prim.IsPseudoRoot()) {
        result = addXformable(prim, time, collect);
    } else if (!prim.IsA<UsdShadeMaterial>() && !prim.IsA<UsdShadeShader>()) {
        if (_log) _log->messageLevel19998("Unsupported object type: \"%s\"\n", type.c_str());
    }
    if (collect) {
        // An instancing object claims the objects made beneath it.
        if (CountedRef<Object> claimed = findTopLevel(path)) {
            _topLevel.erase(path.c_str());
            collect->append(claimed);
        }
    }
    return result;
}

CountedRef<Object> UsdParser::getOrCreateObject(const UsdPrim& prim) {
    // Only the top-level table is searched. A prototype mesh already claimed by one instance is
    // not found there, so the next instance gets an object of its own.
    if (CountedRef<Object> existing = findTopLevel(prim.GetPath().GetString())) return existing;
    CountedRef<Object> object(new USDObject(prim));
    enter(object);
    return object;
}

CountedRef<Object> UsdParser::addXformable(const UsdPrim& prim, double time, ObjectTable* collect) {
    const bool skip = prim.IsA<UsdGeomScope>() || prim.IsPseudoRoot();
    if (!skip) {
        if (CountedRef<Object> existing = findTopLevel(prim.GetPath().GetString())) return existing;
    }
    CountedRef<Object> result;
    const bool instance = !skip && prim.IsInstance();
    if (instance) {
        auto* xform = new USDXFormObject(prim);
        result = CountedRef<Object>(xform);
        enter(result);
        // From here on, everything made below goes to this instance instead of the outer
        // collector. An instance nested in a prototype fills its own table first and is then
        // claimed whole by the outer one.
        collect = &xform->held();
    }
    // An instance has no ordinary children on the stage; its contents are found under the
    // prototype.
    const UsdPrim parent = instance ? prim.GetPrototype() : prim;
    for (const UsdPrim& child : parent.GetChildren()) walkPrim(child, time, collect);
    return result;
}

CountedRef<Object> UsdParser::addPointInstancer(const UsdPrim& prim, double time) {
    if (CountedRef<Object> existing = findTopLevel(prim.GetPath().GetString())) return existing;
    auto* instancer = new USDInstanciableObject(prim);
    CountedRef<Object> result(instancer);
    enter(result);
    SdfPathVector targets;
    UsdGeomPointInstancer(prim).GetPrototypesRel().GetTargets(&targets);
    // One slot per prototype target, in target order, because the instancer's prototype indices
    // refer to these positions. A target that yields no object leaves its slot null instead of
    // moving the others up.
    instancer->held().setCount(static_cast<int32_t>(targets.size()));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ObjectTable collected;
        const UsdPrim target = _stage->GetPrimAtPath(targets[i]);
        walkPrim(target, time, &collected);
        // A single object fills the slot directly, while several are wrapped in a group. Targets
        // that are a mesh, a transform over two meshes and a camera give the mesh, a group of two
        // and a null slot.
        if (collected.count() == 1) {
            instancer->held()[static_cast<int32_t>(i)] = collected[0];
        } else if (collected.count() > 1) {
            auto* group = new USDInstanciableObject(target);
            group->held() = std::move(collected);
            instancer->held()[static_cast<int32_t>(i)] = CountedRef<Object>(group);
        }
    }
    return result;
}

}  // namespace KUtils::Klscene::Preview
