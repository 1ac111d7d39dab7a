/*
 * Reads and authors scene properties by combining the opinions that several layers hold about one
 * path. Reads gather the opinions stored under _source, strongest first: a value comes from the
 * first layer that has one, while path lists are built up from the weakest to the strongest. Where
 * no layer decides, type, variability, custom flag and value fall back to the schema definition.
 * Writes go to the stage's current edit layer under GetPath(), creating the owning prim and
 * property spec first if needed. Times cross between stage and layer through an offset: reads and
 * writes apply its inverse to a stage time, and listed samples are mapped forward again.
 */
#include "pxr/base/tf/stringUtils.h"
#include "pxr/usd/ar/resolver.h"
#include "pxr/usd/usd/stage.h"
#include "stage/compose_list_op.h"
#include "stage/interpolation.h"
#include "stage/schema_registry.h"
#include "layers/time_samples.h"
#include "layers/usdz_package.h"

#include <algorithm>
#include <cmath>
#include <functional>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Looks up the schema definition by the prim's type, its applied schemas and the property name.
// The result is null for a property no schema defines, so callers test it before use.
const Usd_PropertyDefinition* Builtin(const UsdProperty& property) {
    const UsdPrim prim = property.GetPrim();
    return Usd_FindBuiltinProperty(prim.GetTypeName(), prim.GetAppliedSchemas(), property.GetName());
}

// Asset paths come back with the path resolved against the layer that authored them.
VtValue ResolveAssets(const VtValue& value, const SdfLayerHandle& layer) {
    auto resolve = [&](const SdfAssetPath& asset) {
        // An empty path is handed back as it is, without anchoring or a resolver call.
        if (asset.GetAssetPath().empty()) return asset;
        const std::string anchored = SdfComputeAssetPathRelativeToLayer(layer, asset.GetAssetPath());
        const std::string resolved = ArGetResolver().Resolve(anchored).GetPathString();
        // A path inside a package names a file of that package even when the
        // package does not hold it stored (compressed, missing, "../"): its
        // reader then refuses it by that name, and no file of the same name
        // elsewhere stands in for it.
        if (resolved.empty() && pellorn::usd::IsPackagePath(anchored))
            return SdfAssetPath(asset.GetAssetPath(), anchored);
        // An asset that cannot be found keeps its authored path with an empty resolved path, so
        // the read itself still succeeds.
        return SdfAssetPath(asset.GetAssetPath(), resolved);
    };
    if (value.IsHolding<SdfAssetPath>()) return VtValue(resolve(value.UncheckedGet<SdfAssetPath>()));
    if (value.IsHolding<VtArray<SdfAssetPath>>()) {
        VtArray<SdfAssetPath> assets = value.UncheckedGet<VtArray<SdfAssetPath>>();
        // The loop works on a copy, so the value held by the layer keeps its authored paths.
        for (SdfAssetPath& asset : assets) asset = resolve(asset);
        return VtValue(assets);
    }
    return value;
}

// The value of samples at `time`: held outside their range and at blocks'
// neighbours, interpolated between two values where the type allows.
VtValue SampleAt(const SdfTimeSampleMap& samples, double time) {
    // The map must not be empty: with no samples, upper would be end() and the next line would
    // dereference it. ValueOpinion and the check in Get ensure this. upper is the first sample
    // strictly after time, so lower is the last one at or before it.
    auto upper = samples.upper_bound(time);
    if (upper == samples.begin()) return upper->second;
    const auto lower = std::prev(upper);
    // An exact hit, a time past the last sample, or a block on either side returns the earlier
    // sample unchanged. A value therefore holds right up to a following block, and a block holds
    // until the next sample.
    if (lower->first == time || upper == samples.end() || lower->second.IsHolding<SdfValueBlock>() ||
        upper->second.IsHolding<SdfValueBlock>())
        return lower->second;
    // With samples at 1 and 5, time 2 gives alpha (2 - 1) / (5 - 1) = 0.25. The divisor cannot be
    // zero because map keys are distinct.
    const double alpha = (time - lower->first) / (upper->first - lower->first);
    const VtValue interpolated = Usd_Interpolate(lower->second, upper->second, alpha);
    // An empty result means the two values cannot be blended, so the earlier one is held instead.
    return interpolated.IsEmpty() ? lower->second : interpolated;
}

// The strongest value opinion (samples or a default); no layer when there is none.
Usd_Opinion ValueOpinion(const std::vector<Usd_Opinion>& opinions, bool numericTime) {
    // Opinions arrive strongest first, and a stronger default hides the samples of weaker layers
    // even at numeric times. A block also counts as an opinion and ends the search.
    for (const Usd_Opinion& opinion : opinions) {
        if (opinion.layer->HasField(opinion.path, SdfFieldKeys->Default)) return opinion;
        // An empty sample map is no opinion, so the search goes on to weaker layers. At the
        // default time samples are ignored altogether.
        if (numericTime &&
            !Sdf_HeldTimeSamples(opinion.layer->GetField(opinion.path, SdfFieldKeys->TimeSamples)).Map().empty())
            return opinion;
    }
    return {};
}

// Composed paths, applied weakest first: those of the stage's own layers
// made absolute against the owning prim `anchor`; those an arc brought in
// made absolute against the prim they are authored on and mapped to the
// stage through the arc (dropped when they do not map).
SdfPathVector ComposePaths(const std::vector<Usd_Opinion>& opinions, const TfToken& field, const SdfPath& anchor) {
    SdfPathVector paths;
    for (auto it = opinions.rbegin(); it != opinions.rend(); ++it) {
        const VtValue v = it->layer->GetField(it->path, field);
        if (!v.IsHolding<SdfPathListOp>()) continue;
        const SdfPathListOp& authored = v.UncheckedGet<SdfPathListOp>();
        // A null map marks an opinion from the stage's own layers. For the others, variant
        // selections are stripped because they are no part of the namespace that relative paths
        // are written in. Against site /A/C, the item ../B.out becomes /A/B.out.
        const SdfPath site = it->map ? it->path.GetPrimPath().StripAllVariantSelections() : anchor;
        const auto mapped = [&](const SdfPathVector& items) {
            SdfPathVector out;
            for (const SdfPath& item : items) {
                const SdfPath absolute = item.MakeAbsolutePath(site);
                const SdfPath stage = it->map ? it->map->Map(absolute) : absolute;
                if (!stage.IsEmpty()) out.push_back(stage);
            }
            return out;
        };
        SdfPathListOp op;
        if (authored.IsExplicit()) {
            // An explicit list stays explicit even if it is empty or no item maps, so it still
            // replaces everything weaker.
            op.SetExplicitItems(mapped(authored.GetExplicitItems()));
        } else {
            for (const SdfListOpType type : {SdfListOpTypeAdded, SdfListOpTypeDeleted, SdfListOpTypeOrdered,
                                             SdfListOpTypePrepended, SdfListOpTypeAppended})
                if (!authored.GetItems(type).empty()) op.SetItems(mapped(authored.GetItems(type)), type);
        }
        // Each edit works on the result of the weaker ones, so the reverse loop order matters: a
        // delete can only remove what a weaker layer has already put in.
        op.ApplyOperations(&paths);
    }
    return paths;
}

// Paths of a property on an instance proxy that point into the prototype
// (or source) the proxy stands for name the proxies of the same instance.
SdfPathVector IntoInstance(SdfPathVector paths, SdfPath prim, SdfPath source) {
    // Strips the trailing names both paths share to find where instance and source part. For
    // /World/Inst/Geo/Mesh and /Proto/Geo/Mesh this leaves /World/Inst and /Proto, so a target
    // /Proto/Geo/Mat becomes /World/Inst/Geo/Mat. Equal paths mean the prim is no proxy, and paths
    // outside the source are left alone.
    while (prim != source && !prim.IsRootPrimPath() && !source.IsRootPrimPath() &&
           prim.GetNameToken() == source.GetNameToken()) {
        prim = prim.GetParentPath();
        source = source.GetParentPath();
    }
    if (prim != source)
        for (SdfPath& path : paths)
            if (path.HasPrefix(source)) path = path.ReplacePrefix(source, prim);
    return paths;
}

}  // namespace

// ---- properties

TfToken UsdProperty::GetBaseName() const {
    const std::string& name = GetName().GetString();
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? GetName() : TfToken(name.substr(colon + 1));
}

// Everything before the last colon: a:b:c gives a:b, with c as the base name. A name without a
// colon has an empty namespace.
TfToken UsdProperty::GetNamespace() const {
    const std::string& name = GetName().GetString();
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? TfToken() : TfToken(name.substr(0, colon));
}

std::vector<std::string> UsdProperty::SplitName() const { return TfStringSplit(GetName().GetString(), ":"); }

// A spec in any contributing layer is enough, even one that carries no value. A property known
// only from its schema is not authored.
bool UsdProperty::IsAuthored() const {
    if (!_stage) return false;
    for (const auto& [layer, at] : _stage->_Opinions(_source))
        if (layer->HasSpec(at)) return true;
    return false;
}

// An authored flag wins. Without one, a property counts as custom exactly when no schema defines
// it.
bool UsdProperty::IsCustom() const {
    if (!_stage) return false;
    const VtValue custom = _stage->_StrongestField(_source, SdfFieldKeys->Custom);
    if (custom.IsHolding<bool>()) return custom.UncheckedGet<bool>();
    return Builtin(*this) == nullptr;
}

// ---- attributes

SdfValueTypeName UsdAttribute::GetTypeName() const {
    if (!_stage) return SdfValueTypeName();
    const VtValue name = _stage->_StrongestField(_source, SdfFieldKeys->TypeName);
    if (name.IsHolding<TfToken>()) return SdfSchema::GetInstance().FindType(name.UncheckedGet<TfToken>());
    const Usd_PropertyDefinition* definition = Builtin(*this);
    return definition ? definition->type : SdfValueTypeName();
}

SdfVariability UsdAttribute::GetVariability() const {
    if (!_stage) return SdfVariabilityVarying;
    const VtValue v = _stage->_StrongestField(_source, SdfFieldKeys->Variability);
    if (v.IsHolding<SdfVariability>()) return v.UncheckedGet<SdfVariability>();
    const Usd_PropertyDefinition* definition = Builtin(*this);
    return definition ? definition->variability : SdfVariabilityVarying;
}

// Returns false and leaves *value untouched when there is neither a usable opinion nor a fallback.
bool UsdAttribute::Get(VtValue* value, UsdTimeCode time) const {
    if (!IsValid()) return false;
    const bool numeric = !time.IsDefault();
    if (const Usd_Opinion opinion = ValueOpinion(_stage->_Opinions(_source), numeric); opinion.layer) {
        const auto& [layer, at] = opinion;
        VtValue resolved;
        const Sdf_HeldTimeSamples held(layer->GetField(at, SdfFieldKeys->TimeSamples));
        const SdfTimeSampleMap& samples = held.Map();
        // Within the chosen layer, samples win over the default at numeric times. The stage time
        // is first taken back to layer time: with scale 2 and offset 10, stage time 20 looks up
        // layer time 5.
        if (numeric && !samples.empty())
            resolved = SampleAt(samples, opinion.offset.GetInverse() * time.GetValue());
        else
            resolved = layer->GetField(at, SdfFieldKeys->Default);
        // A block does not let weaker layers through, since only the strongest opinion was
        // fetched; control drops to the schema fallback.
        if (!resolved.IsHolding<SdfValueBlock>()) {
            *value = ResolveAssets(resolved, layer);
            return true;
        }
    }
    // No opinion, or a block: the schema's fallback, if any.
    const Usd_PropertyDefinition* definition = Builtin(*this);
    if (!definition || definition->fallback.IsEmpty()) return false;
    *value = definition->fallback;
    return true;
}

// Both queries are needed: the earliest time may land on a block in the samples while the default
// holds a value, and the reverse.
bool UsdAttribute::HasValue() const {
    VtValue ignored;
    return Get(&ignored, UsdTimeCode::EarliestTime()) || Get(&ignored);
}

// Unlike HasValue, this ignores fallbacks. A strongest opinion that is just a blocked default
// counts as no value.
bool UsdAttribute::HasAuthoredValue() const {
    if (!IsValid()) return false;
    const auto [layer, at] = ValueOpinion(_stage->_Opinions(_source), true);
    if (!layer) return false;
    if (!Sdf_HeldTimeSamples(layer->GetField(at, SdfFieldKeys->TimeSamples)).Map().empty()) return true;
    return !layer->GetField(at, SdfFieldKeys->Default).IsHolding<SdfValueBlock>();
}

bool UsdAttribute::HasFallbackValue() const {
    const Usd_PropertyDefinition* definition = IsValid() ? Builtin(*this) : nullptr;
    return definition && !definition->fallback.IsEmpty();
}

bool UsdAttribute::GetTimeSamples(std::vector<double>* times) const {
    return GetTimeSamplesInInterval(GfInterval::GetFullInterval(), times);
}

// Fills times in ascending stage time. The list is cleared first, and an attribute without samples
// gives an empty list and true; only an invalid attribute gives false.
bool UsdAttribute::GetTimeSamplesInInterval(const GfInterval& interval, std::vector<double>* times) const {
    times->clear();
    if (!IsValid()) return false;
    if (const Usd_Opinion opinion = ValueOpinion(_stage->_Opinions(_source), true); opinion.layer) {
        const auto& [layer, at] = opinion;
        const SdfLayerOffset toStage = opinion.offset;
        const Sdf_HeldTimeSamples held(layer->GetField(at, SdfFieldKeys->TimeSamples));
        const SdfTimeSampleMap& samples = held.Map();
        // Only the samples whose layer times map into the interval are visited.
        const SdfLayerOffset toLayer = toStage.GetInverse();
        double low = toLayer * interval.GetMin();
        double high = toLayer * interval.GetMax();
        // A negative scale reverses the ends. With scale -1, the stage interval 1 to 3 becomes
        // layer times -1 and -3, which must be swapped before searching.
        if (low > high) std::swap(low, high);
        const auto last = std::isnan(high) ? samples.end() : samples.upper_bound(high);
        // An infinite end can turn into NaN in the mapping, and NaN cannot be used in an ordered
        // search, so that side is left unbounded. The Contains test on the stage time then
        // decides, and also drops samples lying on an open end.
        for (auto it = std::isnan(low) ? samples.begin() : samples.lower_bound(low); it != last; ++it)
            if (const double stageTime = toStage * it->first; interval.Contains(stageTime))
                times->push_back(stageTime);
        // Layer order is descending in stage time under a negative scale: layer times -3, -2, -1
        // come out as 3, 2, 1 and are turned round.
        if (toStage.GetScale() < 0) std::reverse(times->begin(), times->end());
    }
    return true;
}

// Counts samples in the strongest value opinion only. If that is a default, the count is 0
// whatever weaker layers hold.
std::size_t UsdAttribute::GetNumTimeSamples() const {
    if (!IsValid()) return 0;
    const auto [layer, at] = ValueOpinion(_stage->_Opinions(_source), true);
    return layer ? Sdf_HeldTimeSamples(layer->GetField(at, SdfFieldKeys->TimeSamples)).Map().size() : 0;
}

// A single sample is held at all times, so at least two are needed for variation.
bool UsdAttribute::ValueMightBeTimeVarying() const { return GetNumTimeSamples() > 1; }

// True means the opinion was written to the edit layer, not that Get will return it, because a
// stronger layer may still win.
bool UsdAttribute::Set(const VtValue& value, UsdTimeCode time) const {
    if (!IsValid()) {
        TF_CODING_ERROR("Cannot set the invalid attribute <%s>", GetPath().GetText());
        return false;
    }
    const SdfValueTypeName type = GetTypeName();
    // The held type must match exactly, with no conversion: a double is refused for a float
    // attribute. A block is accepted for any type.
    if (!value.IsHolding<SdfValueBlock>() && value.GetTypeid() != type.GetTypeid()) {
        TF_CODING_ERROR("Type mismatch for <%s>: expected '%s', got '%s'", GetPath().GetText(),
                        type.GetCPPTypeName().c_str(), value.GetTypeName().c_str());
        return false;
    }
    // The prim spec has to exist before a property spec can be created beneath it.
    if (!_stage->_EnsurePrimSpec(GetPath().GetPrimPath())) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    if (!layer->HasSpec(GetPath()))
        layer->CreatePropertySpec(GetPath(), SdfSpecTypeAttribute, type, GetVariability(), IsCustom());
    // Only the authored path is kept; resolution happens on reads.
    VtValue stored = value;
    if (value.IsHolding<SdfAssetPath>()) stored = VtValue(SdfAssetPath(value.UncheckedGet<SdfAssetPath>().GetAssetPath()));
    if (time.IsDefault())
        layer->SetField(GetPath(), SdfFieldKeys->Default, stored);
    else
        layer->SetTimeSample(GetPath(), _stage->_LayerToStageOffset(layer).GetInverse() * time.GetValue(), stored);
    return true;
}

// Clearing first matters, because samples left in the edit layer would win over the blocked
// default at numeric times. The block then hides weaker layers as well.
bool UsdAttribute::Block() const {
    if (!Clear()) return false;
    return Set(VtValue(SdfValueBlock()));
}

// Removes only the value fields of the edit layer; the spec and its connections stay. Having
// nothing to clear counts as success, and weaker opinions may show again.
bool UsdAttribute::Clear() const {
    if (!_stage) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    if (!layer->HasSpec(GetPath())) return true;
    layer->EraseField(GetPath(), SdfFieldKeys->Default);
    layer->EraseField(GetPath(), SdfFieldKeys->TimeSamples);
    return true;
}

bool UsdAttribute::ClearAtTime(UsdTimeCode time) const {
    if (!_stage) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    if (!layer->HasSpec(GetPath())) return true;
    if (time.IsDefault()) {
        layer->EraseField(GetPath(), SdfFieldKeys->Default);
        return true;
    }
    auto samples = layer->GetFieldAs<SdfTimeSampleMap>(GetPath(), SdfFieldKeys->TimeSamples);
    // Uses the same mapping as Set, so the same stage time finds the same key. The match is exact,
    // and a time without a sample removes nothing.
    samples.erase(_stage->_LayerToStageOffset(layer).GetInverse() * time.GetValue());
    layer->SetField(GetPath(), SdfFieldKeys->TimeSamples, samples.empty() ? VtValue() : VtValue(samples));
    return true;
}

// An attribute without connections still returns true, with an empty list.
bool UsdAttribute::GetConnections(SdfPathVector* sources) const {
    if (!IsValid()) return false;
    *sources = IntoInstance(ComposePaths(_stage->_Opinions(_source), SdfFieldKeys->ConnectionPaths, GetPath().GetPrimPath()),
                            GetPath().GetPrimPath(), _source.GetPrimPath());
    return true;
}

bool UsdAttribute::HasAuthoredConnections() const {
    SdfPathVector sources;
    return GetConnections(&sources) && !sources.empty();
}

// Writes an explicit list, which replaces whatever weaker layers contribute rather than editing
// it.
bool UsdAttribute::SetConnections(const SdfPathVector& sources) const {
    if (!IsValid() || !_stage->_EnsurePrimSpec(GetPath().GetPrimPath())) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    if (!layer->HasSpec(GetPath()))
        layer->CreatePropertySpec(GetPath(), SdfSpecTypeAttribute, GetTypeName(), GetVariability(), IsCustom());
    layer->SetField(GetPath(), SdfFieldKeys->ConnectionPaths, VtValue(SdfPathListOp::CreateExplicit(sources)));
    return true;
}

// Reads the composed list and writes all of it back as explicit, so connections from weaker layers
// become fixed in the edit layer. A source already present keeps its place.
bool UsdAttribute::AddConnection(const SdfPath& source) const {
    SdfPathVector sources;
    if (!GetConnections(&sources)) return false;
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
    return SetConnections(sources);
}

// ---- relationships

bool UsdRelationship::GetTargets(SdfPathVector* targets) const {
    if (!IsValid()) return false;
    *targets = IntoInstance(ComposePaths(_stage->_Opinions(_source), SdfFieldKeys->TargetPaths, GetPath().GetPrimPath()),
                            GetPath().GetPrimPath(), _source.GetPrimPath());
    return true;
}

// Follows targets that are relationships depth first and collects the final paths, each once, in
// the order first met. A relationship passed through is not listed itself, so one without targets
// adds nothing.
bool UsdRelationship::GetForwardedTargets(SdfPathVector* targets) const {
    targets->clear();
    std::vector<SdfPath> visited;
    // Relationships met again (a cycle) add nothing more.
    std::function<bool(const UsdRelationship&)> forward = [&](const UsdRelationship& rel) {
        if (std::find(visited.begin(), visited.end(), rel.GetPath()) != visited.end()) return true;
        visited.push_back(rel.GetPath());
        SdfPathVector direct;
        // GetTargets checks validity, so an invalid starting relationship leaves here before
        // _stage is used below.
        if (!rel.GetTargets(&direct)) return false;
        for (const SdfPath& target : direct) {
            if (const UsdRelationship next = _stage->GetRelationshipAtPath(target); next && target.IsPropertyPath())
                forward(next);
            else if (std::find(targets->begin(), targets->end(), target) == targets->end())
                targets->push_back(target);
        }
        return true;
    };
    return forward(*this);
}

// Looks for the field, not for resulting targets, so an authored empty list counts as well.
bool UsdRelationship::HasAuthoredTargets() const {
    if (!_stage) return false;
    for (const auto& [layer, at] : _stage->_Opinions(_source))
        if (layer->HasField(at, SdfFieldKeys->TargetPaths)) return true;
    return false;
}

bool UsdRelationship::SetTargets(const SdfPathVector& targets) const {
    if (!IsValid() || !_stage->_EnsurePrimSpec(GetPath().GetPrimPath())) return false;
    const SdfLayerHandle layer = _stage->_EditLayer();
    if (!layer->HasSpec(GetPath()))
        layer->CreatePropertySpec(GetPath(), SdfSpecTypeRelationship, {}, SdfVariabilityUniform, IsCustom());
    layer->SetField(GetPath(), SdfFieldKeys->TargetPaths, VtValue(SdfPathListOp::CreateExplicit(targets)));
    return true;
}

bool UsdRelationship::AddTarget(const SdfPath& target) const {
    SdfPathVector targets;
    if (!GetTargets(&targets)) return false;
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    return SetTargets(targets);
}

// Authors an explicit empty list, which also hides the targets of weaker layers;
// HasAuthoredTargets does not become false through it.
bool UsdRelationship::ClearTargets() const { return SetTargets({}); }

PXR_NAMESPACE_CLOSE_SCOPE
