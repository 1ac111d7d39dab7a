/*
 * Answers queries about prims and their properties by composing layer opinions on demand, and
 * authors changes into the stage's edit layer. Objects carry two paths: `_path` says where the
 * object stands on the stage, and `_source` where its opinions are looked up; they differ for
 * prims seen through an instance. Reads go from `_source` through the stage's opinions, which come
 * strongest first, while writes go to `_path` and first make sure that the prim has a spec there.
 * Property lookups settle the type first, from specs or schema, and then build the handle. Child
 * listing feeds the filtered queries here.
 */
#include "pxr/base/tf/stringUtils.h"
#include "pxr/usd/usd/stage.h"
#include "stage/compose_list_op.h"
#include "stage/schema_registry.h"

#include <algorithm>
#include <set>
#include <unordered_set>

PXR_NAMESPACE_OPEN_SCOPE

// ---- objects

bool UsdObject::IsValid() const {
    // An object without a stage is invalid, and the methods here test for that before they use the
    // stage.
    if (!_stage) return false;
    if (_path.IsPropertyPath()) {
        const UsdPrim prim = GetPrim();
        // A property is valid as long as its prim still yields it, whether from a spec or from the
        // schema. A failed lookup returns a default property, whose path does not match.
        return prim && prim.GetProperty(_name).GetPath() == _path;
    }
    // Only the existence matters here; the source path found is dropped.
    SdfPath source;
    return _stage->_PrimExists(_path, &source);
}

// The source is cut back to its prim along with the path, so a prim reached from a property of an
// instance proxy still reads the prototype's opinions.
UsdPrim UsdObject::GetPrim() const {
    if (!_stage) return UsdPrim();
    return _stage->_MakePrim(_path.GetPrimPath(), _source.GetPrimPath());
}

// Returns the strongest opinion for `key`, except for the two dictionary fields, which are merged
// over all opinions. When nothing is authored it returns false and leaves `*value` as it was.
bool UsdObject::GetMetadata(const TfToken& key, VtValue* value) const {
    if (!_stage) return false;
    const bool merge = key == SdfFieldKeys->CustomData || key == TfToken("assetInfo");
    VtValue result;
    for (const auto& [layer, at] : _stage->_Opinions(_source)) {
        VtValue v;
        if (!layer->HasField(at, key, &v)) continue;
        if (!merge) {
            *value = v;
            // Opinions come strongest first, so the first hit is the answer and the weaker ones
            // are not read.
            return true;
        }
        // The result so far is the stronger side, so its entries win: {a: 1} over {a: 2, b: 3}
        // gives {a: 1, b: 3}. Nested dictionaries merge in the same way.
        result = result.IsEmpty() ? v
                                  : VtValue(VtDictionaryOverRecursive(result.GetWithDefault<VtDictionary>(),
                                                                      v.GetWithDefault<VtDictionary>()));
    }
    if (result.IsEmpty()) return false;
    *value = result;
    return true;
}

bool UsdObject::HasMetadata(const TfToken& key) const {
    VtValue ignored;
    return GetMetadata(key, &ignored);
}

// Authors in the edit layer at the object's own path, creating the specs it needs on the way. A
// stronger layer can still hide the value from GetMetadata.
bool UsdObject::SetMetadata(const TfToken& key, const VtValue& value) const {
    if (!IsValid()) return false;
    if (_path.IsPropertyPath()) {
        const UsdProperty property = GetPrim().GetProperty(_name);
        // The prim's spec must exist before a spec for the property can be placed under it.
        if (!_stage->_EnsurePrimSpec(_path.GetPrimPath())) return false;
        const SdfLayerHandle layer = _stage->_EditLayer();
        if (!layer->HasSpec(_path)) {
            // The edit layer may know nothing of this property, so its new spec takes type,
            // variability and custom flag from the composed one. This also lets metadata be set on
            // a property that so far exists only in the schema.
            const UsdAttribute attribute = GetPrim().GetAttribute(_name);
            if (attribute)
                layer->CreatePropertySpec(_path, SdfSpecTypeAttribute, attribute.GetTypeName(),
                                          attribute.GetVariability(), attribute.IsCustom());
            else
                layer->CreatePropertySpec(_path, SdfSpecTypeRelationship, {}, SdfVariabilityUniform,
                                          property.IsCustom());
        }
        layer->SetField(_path, key, value);
        return true;
    }
    if (!_stage->_EnsurePrimSpec(_path)) return false;
    _stage->_EditLayer()->SetField(_path, key, value);
    return true;
}

// Clears the edit layer's opinion only, so a value from another layer may show through afterwards.
// True means the layer has a spec for the object, not that the field was set.
bool UsdObject::ClearMetadata(const TfToken& key) const {
    const SdfLayerHandle layer = _stage ? _stage->_EditLayer() : nullptr;
    if (!layer || !layer->HasSpec(_path)) return false;
    layer->EraseField(_path, key);
    return true;
}

VtDictionary UsdObject::GetCustomData() const {
    VtValue value;
    // The result can be ignored: on failure `value` stays empty and turns into an empty
    // dictionary.
    GetMetadata(SdfFieldKeys->CustomData, &value);
    return value.GetWithDefault<VtDictionary>();
}

VtValue UsdObject::GetCustomDataByKey(const TfToken& keyPath) const {
    const VtDictionary data = GetCustomData();
    const VtValue* value = data.GetValueAtPath(keyPath.GetString());
    // The pointer leads into the local dictionary, so the value is copied before that goes away.
    return value ? *value : VtValue();
}

void UsdObject::SetCustomData(const VtDictionary& data) const { SetMetadata(SdfFieldKeys->CustomData, VtValue(data)); }

// The field is authored as one value, so a single key is changed by reading the composed
// dictionary, editing it and writing it back whole. The edit layer then also holds the entries
// that came from other layers.
void UsdObject::SetCustomDataByKey(const TfToken& keyPath, const VtValue& value) const {
    VtDictionary data = GetCustomData();
    data.SetValueAtPath(keyPath.GetString(), value);
    SetCustomData(data);
}

std::string UsdObject::GetDocumentation() const {
    VtValue value;
    GetMetadata(SdfFieldKeys->Documentation, &value);
    return value.GetWithDefault<std::string>();
}

// ---- prims

TfToken UsdPrim::GetTypeName() const {
    if (!_stage || IsPseudoRoot()) return TfToken();
    return _stage->_StrongestField(_source, SdfFieldKeys->TypeName).GetWithDefault<TfToken>();
}

bool UsdPrim::SetTypeName(const TfToken& typeName) const { return SetMetadata(SdfFieldKeys->TypeName, VtValue(typeName)); }

SdfSpecifier UsdPrim::GetSpecifier() const {
    // Without a stage the answer is the specifier that defines nothing.
    if (!_stage) return SdfSpecifierOver;
    // A prototype is defined as its instances are, whatever its source
    // (a class, say) specifies.
    if (IsPseudoRoot() || IsPrototype()) return SdfSpecifierDef;
    return UsdStage::_SpecifierOf(_stage->_Opinions(_source));
}

bool UsdPrim::HasDefiningSpecifier() const { return SdfIsDefiningSpecifier(GetSpecifier()); }

bool UsdPrim::IsActive() const {
    if (!_stage) return false;
    // A prim with no opinion is active. Only the prim's own field is read, not those of its
    // ancestors.
    return IsPseudoRoot() || _stage->_StrongestField(_source, SdfFieldKeys->Active).GetWithDefault<bool>(true);
}

bool UsdPrim::SetActive(bool active) const { return SetMetadata(SdfFieldKeys->Active, VtValue(active)); }

// A prim counts as defined only if it and all its ancestors have a defining specifier: with /A an
// over, /A/B is not defined even if it is a def itself.
bool UsdPrim::IsDefined() const {
    for (UsdPrim p = *this; p && !p.IsPseudoRoot(); p = p.GetParent())
        if (!p.HasDefiningSpecifier()) return false;
    // An invalid prim skips the loop entirely, so validity has to be tested here.
    return IsValid();
}

// One class anywhere on the way up to the root makes the prim abstract.
bool UsdPrim::IsAbstract() const {
    for (UsdPrim p = *this; p && !p.IsPseudoRoot(); p = p.GetParent())
        if (p.GetSpecifier() == SdfSpecifierClass) return true;
    return false;
}

UsdPrim UsdPrim::GetParent() const {
    if (!_stage || IsPseudoRoot() || _path.IsEmpty()) return UsdPrim();
    return _stage->GetPrimAtPath(_path.GetParentPath());
}

UsdPrim UsdPrim::GetChild(const TfToken& name) const {
    // The name is checked before it is appended, so a malformed one gives an invalid prim rather
    // than a bad path.
    if (!_stage || !SdfPath::IsValidIdentifier(name.GetString())) return UsdPrim();
    return _stage->GetPrimAtPath(_path.AppendChild(name));
}

// Gathers child names from the opinions, applies relocations, then the authored order, and finally
// turns the names into prims. The order has to come after the relocations because it works on the
// final set of names.
UsdPrimVector UsdPrim::_AllChildren() const {
    UsdPrimVector children;
    if (!_stage) return children;
    TfTokenVector names;
    // An instance's children are its prototype's.
    SdfPath source = _source;
    // Only the names come from the prototype. GetChild below still appends them to this prim's own
    // path, so the children of an instance stand under the instance.
    if (const UsdPrim prototype = GetPrototype()) source = prototype._source;
    // Tokens hash by their interned text: no set here compares texts.
    using NameSet = std::unordered_set<TfToken, TfToken::HashFunctor>;
    NameSet seen;
    // Names keep the order in which they first appear, starting with the strongest opinion;
    // repeats from weaker layers are dropped.
    for (const auto& [layer, at] : _stage->_Opinions(source))
        for (const TfToken& name : layer->GetFieldAs<TfTokenVector>(at, SdfFieldKeys->PrimChildren))
            if (seen.insert(name).second) names.push_back(name);
    _stage->_RelocateChildNames(source, names);
    const TfTokenVector order = _stage->_StrongestField(source, SdfFieldKeys->PrimOrder).GetWithDefault<TfTokenVector>();
    if (!order.empty()) {
        // The order may list names that do not exist or list one twice. With children a, b, c, d
        // and the order c, x, c, a, the first loop places c and a, and the second adds b and d,
        // giving c, a, b, d.
        const NameSet present(names.begin(), names.end());
        NameSet placed;
        TfTokenVector ordered;
        for (const TfToken& name : order)
            if (present.contains(name) && placed.insert(name).second) ordered.push_back(name);
        for (const TfToken& name : names)
            if (placed.insert(name).second) ordered.push_back(name);
        names = std::move(ordered);
    }
    // Children under an inactive prim or missing their own spec are not on the stage.
    children.reserve(names.size());
    for (const TfToken& name : names)
        if (UsdPrim child = GetChild(name)) children.push_back(std::move(child));
    return children;
}

TfTokenVector UsdPrim::GetAllChildrenNames() const {
    TfTokenVector names;
    for (const UsdPrim& child : _AllChildren()) names.push_back(child.GetName());
    return names;
}

TfTokenVector UsdPrim::GetChildrenNames() const {
    TfTokenVector names;
    for (const UsdPrim& child : GetChildren()) names.push_back(child.GetName());
    return names;
}

UsdPrimVector UsdPrim::GetFilteredChildren(const Usd_PrimFlagsPredicate& predicate) const {
    UsdPrimVector children;
    // An instance shows no children unless the predicate asks for instance proxies.
    if (!_stage || (IsInstance() && !predicate.IncludeInstanceProxiesInTraversal())) return children;
    // The flags of a child build on those of its parent, so the parent's are worked out once for
    // all children.
    const unsigned flags = _stage->_PrimFlags(*this);
    for (UsdPrim& child : _AllChildren())
        if (predicate.Matches(_stage->_ChildFlags(child, flags))) children.push_back(std::move(child));
    return children;
}

UsdPrimVector UsdPrim::GetFilteredDescendants(const Usd_PrimFlagsPredicate& predicate) const {
    UsdPrimVector descendants;
    if (_stage) _stage->_CollectRange(*this, predicate, false, descendants);
    return descendants;
}

TfTokenVector UsdPrim::GetAppliedSchemas() const {
    if (!_stage) return {};
    return Usd_ComposeListOp<TfToken>(_stage->_Opinions(_source), SdfFieldKeys->ApiSchemas);
}

// Edits the list op of the edit layer alone, not the composed list. A schema already listed there
// is not added twice, though one applied in another layer is still written here.
bool UsdPrim::AddAppliedSchema(const TfToken& schemaName) const {
    if (!_stage || !_stage->_EnsurePrimSpec(_path)) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    SdfTokenListOp op = layer->GetFieldAs<SdfTokenListOp>(_path, SdfFieldKeys->ApiSchemas);
    // An explicit list has to stay explicit: setting prepended items on it would switch its mode
    // and discard the explicit ones. Where nothing is authored, the default list op is not
    // explicit and the name is prepended.
    if (op.IsExplicit()) {
        auto items = op.GetExplicitItems();
        if (std::find(items.begin(), items.end(), schemaName) == items.end()) items.push_back(schemaName);
        op.SetExplicitItems(items);
    } else {
        auto items = op.GetPrependedItems();
        if (std::find(items.begin(), items.end(), schemaName) == items.end()) items.push_back(schemaName);
        op.SetPrependedItems(items);
    }
    layer->SetField(_path, SdfFieldKeys->ApiSchemas, VtValue(op));
    return true;
}

bool UsdPrim::IsA(const TfToken& typeName) const { return IsValid() && Usd_SchemaIsA(GetTypeName(), typeName); }

// The schemas built into the prim's type count as well as the applied ones.
bool UsdPrim::HasAPI(const TfToken& schemaName) const {
    if (!IsValid()) return false;
    if (Usd_SchemaHasBuiltinAPI(GetTypeName(), schemaName)) return true;
    // A schema applied under an instance name matches its base name: `FooAPI:left` answers to
    // `FooAPI`. The colon keeps `FooAPIExtra` from matching.
    for (const TfToken& applied : GetAppliedSchemas())
        if (applied == schemaName || TfStringStartsWith(applied.GetString(), schemaName.GetString() + ":"))
            return true;
    return false;
}

// ---- properties of prims

TfTokenVector UsdPrim::GetAuthoredPropertyNames() const {
    TfTokenVector names;
    if (!_stage) return names;
    std::set<TfToken> seen;
    for (const auto& [layer, at] : _stage->_Opinions(_source))
        for (const TfToken& name : layer->GetFieldAs<TfTokenVector>(at, SdfFieldKeys->Properties))
            if (seen.insert(name).second) names.push_back(name);
    // Dictionary order compares runs of digits as numbers, so `a2` comes before `a10`.
    std::sort(names.begin(), names.end(),
              [](const TfToken& a, const TfToken& b) { return TfDictionaryLessThan()(a.GetString(), b.GetString()); });
    return names;
}

TfTokenVector UsdPrim::GetPropertyNames() const {
    if (!_stage) return {};
    TfTokenVector names = GetAuthoredPropertyNames();
    // Schema properties are added only when not authored already, so each name appears once.
    for (const TfToken& name : Usd_BuiltinPropertyNames(GetTypeName(), GetAppliedSchemas()))
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    // Sorted again because the schema names were appended at the end.
    std::sort(names.begin(), names.end(),
              [](const TfToken& a, const TfToken& b) { return TfDictionaryLessThan()(a.GetString(), b.GetString()); });
    const TfTokenVector order =
        _stage->_StrongestField(_source, SdfFieldKeys->PropertyOrder).GetWithDefault<TfTokenVector>();
    if (order.empty()) return names;
    // Names the order lists come first, in its order; the rest keep dictionary order.
    TfTokenVector ordered;
    // With the names a, b, c and the order c, z, a, this loop takes c and a and drops the unknown
    // z; the next one adds b, giving c, a, b.
    for (const TfToken& name : order)
        if (std::find(names.begin(), names.end(), name) != names.end() &&
            std::find(ordered.begin(), ordered.end(), name) == ordered.end())
            ordered.push_back(name);
    for (const TfToken& name : names)
        if (std::find(ordered.begin(), ordered.end(), name) == ordered.end()) ordered.push_back(name);
    return ordered;
}

namespace {

// What the schema of `prim` defines the property `name` as, else nothing
// (SdfSpecTypeUnknown).
SdfSpecType BuiltinPropertyType(const UsdPrim& prim, const TfToken& name) {
    // Applied schemas are passed along with the type, as they can define properties too.
    const Usd_PropertyDefinition* definition =
        Usd_FindBuiltinProperty(prim.GetTypeName(), prim.GetAppliedSchemas(), name);
    if (!definition) return SdfSpecTypeUnknown;
    return definition->IsRelationship() ? SdfSpecTypeRelationship : SdfSpecTypeAttribute;
}

// Whether a spec of the prim (one of `opinions`) lists the property `name`:
// a property spec is always listed by its prim's spec.
bool ListsProperty(const std::vector<Usd_Opinion>& opinions, const TfToken& name) {
    for (const auto& [layer, at] : opinions) {
        const TfTokenVector listed = layer->GetFieldAs<TfTokenVector>(at, SdfFieldKeys->Properties);
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) return true;
    }
    return false;
}

}  // namespace

// Finds whether `name` is an attribute, a relationship or neither, and sets `*source` to the path
// its opinions are read from. Callers must test the returned type before they use `*source`, which
// is not written when the name is malformed or unknown.
SdfSpecType UsdPrim::_PropertyType(const TfToken& name, SdfPath* source) const {
    if (!_stage || IsPseudoRoot() || !SdfPath::IsValidNamespacedIdentifier(name.GetString())) return SdfSpecTypeUnknown;
    // The prim's specs tell whether the property has any before its own path
    // is made: most names asked for are authored nowhere.
    if (!ListsProperty(_stage->_Opinions(_source), name)) {
        const SdfSpecType builtin = BuiltinPropertyType(*this, name);
        // A property that only the schema defines still gets a source path, under which it simply
        // has no opinions.
        if (builtin != SdfSpecTypeUnknown) *source = _source.AppendProperty(name);
        return builtin;
    }
    *source = _source.AppendProperty(name);
    // The strongest spec's type, else the schema's.
    for (const auto& [layer, at] : _stage->_Opinions(*source)) {
        // Specs of any other type are passed over.
        const SdfSpecType type = layer->GetSpecType(at);
        if (type == SdfSpecTypeAttribute || type == SdfSpecTypeRelationship) return type;
    }
    return BuiltinPropertyType(*this, name);
}

UsdProperty UsdPrim::GetProperty(const TfToken& name) const {
    SdfPath source;
    if (_PropertyType(name, &source) == SdfSpecTypeUnknown) return UsdProperty();
    // When the prim stands at its source, the path just built serves for both and need not be
    // built again.
    return UsdProperty(_stage, _path == _source ? source : _path.AppendProperty(name), source);
}

UsdAttribute UsdPrim::GetAttribute(const TfToken& name) const {
    SdfPath source;
    // Asking for a relationship by this method gives an invalid attribute, so callers can use it
    // to tell the two apart.
    if (_PropertyType(name, &source) != SdfSpecTypeAttribute) return UsdAttribute();
    return UsdAttribute(_stage, _path == _source ? source : _path.AppendProperty(name), source);
}

UsdRelationship UsdPrim::GetRelationship(const TfToken& name) const {
    SdfPath source;
    if (_PropertyType(name, &source) != SdfSpecTypeRelationship) return UsdRelationship();
    return UsdRelationship(_stage, _path == _source ? source : _path.AppendProperty(name), source);
}

std::vector<UsdProperty> UsdPrim::GetProperties() const {
    std::vector<UsdProperty> properties;
    for (const TfToken& name : GetPropertyNames())
        if (UsdProperty p = GetProperty(name)) properties.push_back(p);
    return properties;
}

std::vector<UsdProperty> UsdPrim::GetAuthoredProperties() const {
    std::vector<UsdProperty> properties;
    // Properties known only from the schema have a handle but are not authored, and are left out.
    // The order is that of GetPropertyNames.
    for (const TfToken& name : GetPropertyNames())
        if (UsdProperty p = GetProperty(name); p && p.IsAuthored()) properties.push_back(p);
    return properties;
}

std::vector<UsdProperty> UsdPrim::GetPropertiesInNamespace(const std::string& namespaces) const {
    std::vector<UsdProperty> properties;
    // The colon is part of the prefix, so asking for `foo` finds `foo:bar` but not `foobar`.
    const std::string prefix = namespaces.ends_with(":") ? namespaces : namespaces + ":";
    for (const UsdProperty& p : GetProperties())
        if (p.GetName().GetString().starts_with(prefix)) properties.push_back(p);
    return properties;
}

std::vector<UsdAttribute> UsdPrim::GetAttributes() const {
    std::vector<UsdAttribute> attributes;
    for (const TfToken& name : GetPropertyNames())
        if (UsdAttribute a = GetAttribute(name)) attributes.push_back(a);
    return attributes;
}

std::vector<UsdAttribute> UsdPrim::GetAuthoredAttributes() const {
    std::vector<UsdAttribute> attributes;
    for (const UsdAttribute& a : GetAttributes())
        if (a.IsAuthored()) attributes.push_back(a);
    return attributes;
}

std::vector<UsdRelationship> UsdPrim::GetRelationships() const {
    std::vector<UsdRelationship> relationships;
    for (const TfToken& name : GetPropertyNames())
        if (UsdRelationship r = GetRelationship(name)) relationships.push_back(r);
    return relationships;
}

std::vector<UsdRelationship> UsdPrim::GetAuthoredRelationships() const {
    std::vector<UsdRelationship> relationships;
    for (const UsdRelationship& r : GetRelationships())
        if (r.IsAuthored()) relationships.push_back(r);
    return relationships;
}

// Makes sure that the edit layer has a spec for the attribute and returns the composed attribute.
// On failure it reports a coding error and returns an invalid one.
UsdAttribute UsdPrim::CreateAttribute(const TfToken& name, const SdfValueTypeName& typeName, bool custom,
                                      SdfVariability variability) const {
    // The prim spec is made last in this chain, so a bad name or type is turned down before
    // anything is authored.
    if (!_stage || IsPseudoRoot() || !typeName || !SdfPath::IsValidNamespacedIdentifier(name.GetString()) ||
        !_stage->_EnsurePrimSpec(_path)) {
        TF_CODING_ERROR("Cannot create attribute '%s' on <%s>", name.GetText(), _path.GetText());
        return UsdAttribute();
    }
    const SdfPath path = _path.AppendProperty(name);
    const SdfLayerHandle layer = _stage->_EditLayer();
    // One name cannot be both kinds of property, even when the relationship comes from another
    // layer or from the schema.
    if (const UsdRelationship existing = GetRelationship(name)) {
        TF_CODING_ERROR("<%s> is a relationship", path.GetText());
        return UsdAttribute();
    }
    // A spec already in the edit layer is kept as it is, and the type, variability and custom flag
    // passed in are then ignored.
    if (!layer->HasSpec(path)) layer->CreatePropertySpec(path, SdfSpecTypeAttribute, typeName, variability, custom);
    return GetAttribute(name);
}

UsdRelationship UsdPrim::CreateRelationship(const TfToken& name, bool custom) const {
    if (!_stage || IsPseudoRoot() || !SdfPath::IsValidNamespacedIdentifier(name.GetString()) ||
        !_stage->_EnsurePrimSpec(_path)) {
        TF_CODING_ERROR("Cannot create relationship '%s' on <%s>", name.GetText(), _path.GetText());
        return UsdRelationship();
    }
    if (GetAttribute(name)) {
        TF_CODING_ERROR("<%s> is an attribute", _path.AppendProperty(name).GetText());
        return UsdRelationship();
    }
    const SdfPath path = _path.AppendProperty(name);
    const SdfLayerHandle layer = _stage->_EditLayer();
    // A relationship has no value type, hence the empty one, and is uniform.
    if (!layer->HasSpec(path))
        layer->CreatePropertySpec(path, SdfSpecTypeRelationship, {}, SdfVariabilityUniform, custom);
    return GetRelationship(name);
}

// Removes the property from the edit layer only; specs in other layers or a schema definition can
// keep it on the prim.
bool UsdPrim::RemoveProperty(const TfToken& name) const {
    if (!_stage) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    const SdfPath path = _path.AppendProperty(name);
    if (!layer->HasSpec(path)) return false;
    // Spec and name list are changed on a copy and put back in one step, so the layer is never
    // seen with one changed and not the other.
    SdfData data = layer->GetDataCopy();
    data.EraseSpec(path);
    // The name must leave the list too, because _PropertyType trusts that list to say whether the
    // property has specs.
    TfTokenVector names = data.Get(_path, SdfFieldKeys->Properties).GetWithDefault<TfTokenVector>();
    std::erase(names, name);
    data.Set(_path, SdfFieldKeys->Properties, names.empty() ? VtValue() : VtValue(names));
    layer->SetData(std::move(data));
    return true;
}

// ---- instancing

bool UsdPrim::IsInstanceable() const {
    // This is the authored wish, false by default; IsInstance tells whether the stage has a
    // prototype for the prim.
    return _stage && _stage->_StrongestField(_source, SdfFieldKeys->Instanceable).GetWithDefault<bool>(false);
}

bool UsdPrim::SetInstanceable(bool instanceable) const {
    return SetMetadata(SdfFieldKeys->Instanceable, VtValue(instanceable));
}

bool UsdPrim::IsInstance() const { return _stage && !_stage->_InstancePrototype(_source).IsEmpty(); }

UsdPrim UsdPrim::GetPrototype() const {
    if (!_stage) return UsdPrim();
    const SdfPath prototype = _stage->_InstancePrototype(_source);
    return prototype.IsEmpty() ? UsdPrim() : _stage->GetPrimAtPath(prototype);
}

// The prototype itself is the root prim of its tree; the prims below it answer only to
// IsInPrototype.
bool UsdPrim::IsPrototype() const { return _stage && _path.IsRootPrimPath() && _stage->_InPrototype(_path); }

bool UsdPrim::IsInPrototype() const { return _stage && _stage->_InPrototype(_path); }

// Maps a proxy to the prim it stands for. If /Set/Tree is an instance of /P, then /Set/Tree/Leaf
// gives /P/Leaf. Prims that are not proxies give an invalid prim.
UsdPrim UsdPrim::GetPrimInPrototype() const {
    if (!IsInstanceProxy()) return UsdPrim();
    {
        // The instance map is read under a shared lock for the whole walk; the block ends the lock
        // before _MakePrim is called.
        std::shared_lock lock(_stage->_mutex);
        // The walk starts at the parent and goes upwards, so the nearest recorded instance decides
        // the prefix to replace.
        for (SdfPath prefix = _path.GetParentPath(); !prefix.IsAbsoluteRootPath(); prefix = prefix.GetParentPath())
            if (const auto it = _stage->_instances.find(prefix); it != _stage->_instances.end())
                return UsdPrim(_stage, _path.ReplacePrefix(prefix, it->second), _source);
    }
    // A composed prototype is its own source.
    return _stage->_MakePrim(_source, _source);
}

// ---- ranges

UsdPrimRange::UsdPrimRange(const UsdPrim& start, const Usd_PrimFlagsPredicate& predicate) {
    // The prims are collected up front into a list that copies of the range share, so the
    // iteration does not follow later changes to the stage.
    auto prims = std::make_shared<std::vector<UsdPrim>>();
    if (start && start._stage) start._stage->_CollectRange(start, predicate, true, *prims);
    _prims = std::move(prims);
}

UsdPrimRange UsdPrimRange::Stage(const UsdStageRefPtr& stage, const Usd_PrimFlagsPredicate& predicate) {
    UsdPrimRange range;
    auto prims = std::make_shared<std::vector<UsdPrim>>();
    // Passes false where the constructor passes true, leaving the pseudo-root itself out of the
    // range.
    if (stage) stage->_CollectRange(stage->GetPseudoRoot(), predicate, false, *prims);
    range._prims = std::move(prims);
    return range;
}

UsdPrimRange::iterator& UsdPrimRange::iterator::operator++() {
    // Read before the index moves, as the pruning below compares against the prim being left.
    const SdfPath current = (*_prims)[_index].GetPath();
    ++_index;
    // Relies on the list being depth first, with the descendants of a prim right behind it.
    // Pruning at /A in /A, /A/B, /A/B/C, /D goes from index 0 to 3.
    if (_prune)
        while (_index < _prims->size() && (*_prims)[_index].GetPath().HasPrefix(current)) ++_index;
    // A prune request holds for one step only.
    _prune = false;
    return *this;
}

PXR_NAMESPACE_CLOSE_SCOPE
