// Flattening: the composed stage written into one layer.
#include "pxr/usd/usd/stage.h"

#include "pxr/usd/ar/resolver.h"

#include <functional>
#include <set>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// Asset paths authored in another layer are anchored to it, so that they
// still name the same files from the flattened layer.
VtValue Anchored(const VtValue& value, const SdfLayerHandle& from, const SdfLayerHandle& root) {
    // Paths written in the root layer already resolve from the right place, so they keep their
    // text exactly.
    if (from == root) return value;
    auto anchor = [&](const SdfAssetPath& asset) {
        return SdfAssetPath(SdfComputeAssetPathRelativeToLayer(from, asset.GetAssetPath()));
    };
    if (value.IsHolding<SdfAssetPath>()) return VtValue(anchor(value.UncheckedGet<SdfAssetPath>()));
    if (value.IsHolding<VtArray<SdfAssetPath>>()) {
        // The edit is made on a copy; the array held by the source layer's value keeps its
        // original paths.
        VtArray<SdfAssetPath> assets = value.UncheckedGet<VtArray<SdfAssetPath>>();
        for (SdfAssetPath& asset : assets) asset = anchor(asset);
        return VtValue(assets);
    }
    if (value.IsHolding<SdfTimeSampleMap>()) {
        SdfTimeSampleMap samples = value.UncheckedGet<SdfTimeSampleMap>();
        // A sample can itself hold an asset path or an array of them, so each one goes back
        // through this function. Samples of other types fall through to the last return unchanged.
        for (auto& entry : samples) entry.second = Anchored(entry.second, from, root);
        return VtValue(samples);
    }
    return value;
}

// Samples moved from their layer's times to the stage's.
VtValue ToStageTimes(const VtValue& samples, const SdfLayerOffset& toStage) {
    // With no offset the samples pass through as they are, without rebuilding the map.
    if (toStage.IsIdentity()) return samples;
    SdfTimeSampleMap moved;
    // The offset multiplies a layer time into a stage time: with scale 2 and offset 10, a sample
    // at 5 lands at 2 * 5 + 10 = 20.
    for (const auto& [time, value] : samples.GetWithDefault<SdfTimeSampleMap>()) moved.emplace(toStage * time, value);
    return VtValue(moved);
}

// Walks composed prims depth first and writes each as plain specs into one SdfData. Each prim or
// property has two paths here: the one it gets in the output, and the source path under which its
// opinions are looked up. The two differ for prims seen through an instance. The data is held by
// reference, so it must outlive the walk and may be moved away only afterwards.
class Flattener {
public:
    using Opinions = std::function<std::vector<Usd_Opinion>(const SdfPath&)>;
    Flattener(const UsdStage& stage, SdfData& data, std::function<SdfLayerOffset(const SdfLayerHandle&)> toStage,
              Opinions opinions)
        : _data(data), _root(stage.GetRootLayer()), _toStage(std::move(toStage)), _opinions(std::move(opinions)) {}

    // Call this for a parent before its children: each prim appends its own name to the child list
    // of `parentPath`, and the order of calls becomes the order of children in the layer.
    void Prim(const UsdPrim& prim, const SdfPath& parentPath) {
        const SdfPath path = parentPath.AppendChild(prim.GetName());
        _data.CreateSpec(path, SdfSpecTypePrim);
        // The list is read back, extended and stored again. The field loop below skips
        // PrimChildren, so a copied opinion cannot overwrite what is gathered here.
        TfTokenVector siblings = _data.Get(parentPath, SdfFieldKeys->PrimChildren).GetWithDefault<TfTokenVector>();
        siblings.push_back(prim.GetName());
        _data.Set(parentPath, SdfFieldKeys->PrimChildren, VtValue(siblings));
        _data.Set(path, SdfFieldKeys->Specifier, VtValue(prim.GetSpecifier()));
        // Fields take their strongest opinion; the structure is rebuilt below.
        // Selected variants are baked in, so the sets themselves are left out.
        static const std::set<TfToken> skipped = {
            SdfFieldKeys->Specifier,       SdfFieldKeys->PrimChildren,       SdfFieldKeys->Properties,
            SdfFieldKeys->PrimOrder,       SdfFieldKeys->PropertyOrder,      SdfFieldKeys->VariantSetNames,
            SdfFieldKeys->VariantSelection, SdfFieldKeys->VariantSetChildren};
        const SdfPath source = SourceOf(prim);
        const std::vector<Usd_Opinion> opinions = _opinions(source);
        // Opinions are listed strongest first, so walking them backwards lets each stronger layer
        // overwrite the weaker one's field. If a weak layer sets a field to 1 and a strong one to
        // 2, 1 is written first and then replaced by 2.
        for (auto it = opinions.rbegin(); it != opinions.rend(); ++it)
            for (const TfToken& field : it->layer->ListFields(it->path))
                if (!skipped.contains(field))
                    _data.Set(path, field, Anchored(it->layer->GetField(it->path, field), it->layer, Root()));
        // Custom data merges key by key across layers, which the loop above cannot do: it leaves
        // just the strongest dictionary. The merged one therefore has to be set after it.
        if (VtValue data; prim.GetMetadata(SdfFieldKeys->CustomData, &data)) _data.Set(path, SdfFieldKeys->CustomData, data);
        TfTokenVector properties;
        for (const UsdProperty& property : prim.GetAuthoredProperties()) {
            properties.push_back(property.GetName());
            // The output path and the source path get the same property name but keep their own
            // prim parts, so a property of an instance proxy is read from the prototype and
            // written under the instance.
            Property(property, path.AppendProperty(property.GetName()), source.AppendProperty(property.GetName()));
        }
        if (!properties.empty()) _data.Set(path, SdfFieldKeys->Properties, VtValue(properties));
        // Instance proxies are included, so the contents of an instance are written out beneath it
        // as ordinary prim specs.
        for (const UsdPrim& child : prim.GetFilteredChildren(UsdTraverseInstanceProxies(UsdPrimAllPrimsPredicate)))
            Prim(child, path);
    }

private:
    const SdfLayerHandle& Root() const { return _root; }

    SdfPath SourceOf(const UsdPrim& prim) const {
        // A proxy has its opinions under the matching prim of the prototype, not under its own
        // path.
        return prim.IsInstanceProxy() ? prim.GetPrimInPrototype().GetPath() : prim.GetPath();
    }

    void Property(const UsdProperty& property, const SdfPath& path, const SdfPath& source) {
        // An invalid attribute here means the property is a relationship, and the same test picks
        // the branch further down.
        const UsdAttribute attribute = property.GetPrim().GetAttribute(property.GetName());
        _data.CreateSpec(path, attribute ? SdfSpecTypeAttribute : SdfSpecTypeRelationship);
        // These fields are left out of the plain copy because each needs its own treatment below:
        // anchoring, retiming or composing of list ops.
        static const std::set<TfToken> values = {SdfFieldKeys->Default, SdfFieldKeys->TimeSamples,
                                                 SdfFieldKeys->ConnectionPaths, SdfFieldKeys->TargetPaths};
        const std::vector<Usd_Opinion> opinions = _opinions(source);
        for (auto it = opinions.rbegin(); it != opinions.rend(); ++it)
            for (const TfToken& field : it->layer->ListFields(it->path))
                if (!values.contains(field)) _data.Set(path, field, it->layer->GetField(it->path, field));
        if (attribute) {
            // The value comes whole from the strongest opinion holding one.
            for (const auto& [layer, at] : opinions) {
                VtValue def, samples;
                const bool hasDefault = layer->HasField(at, SdfFieldKeys->Default, &def);
                const bool hasSamples = layer->HasField(at, SdfFieldKeys->TimeSamples, &samples);
                // An opinion that holds only metadata does not end the search for a value.
                if (!hasDefault && !hasSamples) continue;
                // Default and samples are taken from the same opinion and never mixed. If the
                // strongest layer with a value has only a default, the samples of a weaker layer
                // are dropped, since they would otherwise take over from that default.
                if (hasDefault) _data.Set(path, SdfFieldKeys->Default, Anchored(def, layer, Root()));
                if (hasSamples)
                    _data.Set(path, SdfFieldKeys->TimeSamples,
                              ToStageTimes(Anchored(samples, layer, Root()), _toStage(layer)));
                break;
            }
            // The connections are already composed, so they are stored as an explicit list, which
            // needs no weaker opinions to apply to.
            if (SdfPathVector sources; attribute.GetConnections(&sources) && attribute.HasAuthoredConnections())
                _data.Set(path, SdfFieldKeys->ConnectionPaths, VtValue(SdfPathListOp::CreateExplicit(sources)));
        } else if (const UsdRelationship rel = property.GetPrim().GetRelationship(property.GetName());
                   rel && rel.HasAuthoredTargets()) {
            SdfPathVector targets;
            rel.GetTargets(&targets);
            _data.Set(path, SdfFieldKeys->TargetPaths, VtValue(SdfPathListOp::CreateExplicit(targets)));
        }
    }

    // Owned by the caller, here the local of Flatten.
    SdfData& _data;
    SdfLayerHandle _root;
    std::function<SdfLayerOffset(const SdfLayerHandle&)> _toStage;
    Opinions _opinions;
};

}  // namespace

SdfLayerRefPtr UsdStage::Flatten(bool addSourceFileComment) const {
    SdfData data;
    const SdfPath& root = SdfPath::AbsoluteRootPath();
    // The session layer comes second so that its root fields replace those of the root layer.
    // Either handle may be null.
    for (const SdfLayerHandle& layer : {_root, _session})
        if (layer)
            for (const TfToken& field : layer->ListFields(root))
                // Relocations are baked in: the prims stand where they moved.
                if (field != SdfFieldKeys->SubLayers && field != SdfFieldKeys->SubLayerOffsets &&
                    field != SdfFieldKeys->PrimChildren && field != SdfFieldKeys->LayerRelocates)
                    data.Set(root, field, layer->GetField(root, field));
    // Set after the copy, so the note replaces any documentation taken from the layers.
    if (addSourceFileComment)
        data.Set(root, SdfFieldKeys->Documentation,
                 VtValue("Flattened from the stage of root layer " + _root->GetIdentifier()));
    // Both callbacks capture `this` and are used only during the walk below, while the stage is
    // certainly alive.
    Flattener flattener(
        *this, data, [this](const SdfLayerHandle& layer) { return _LayerToStageOffset(layer); },
        [this](const SdfPath& source) { return _Opinions(source); });
    for (const UsdPrim& prim : GetPseudoRoot().GetAllChildren()) flattener.Prim(prim, root);
    const SdfLayerRefPtr layer = SdfLayer::CreateAnonymous("flattened.usda");
    // The data is moved into the layer once the walk is over; the flattener still refers to it, so
    // no prim may be added after this.
    layer->SetData(std::move(data));
    return layer;
}

bool UsdStage::Export(const std::string& filename, bool addSourceFileComment) const {
    // Each export flattens the stage anew, so the result reflects the stage at the time of the
    // call.
    return Flatten(addSourceFileComment)->Export(filename);
}

bool UsdStage::ExportToString(std::string* result, bool addSourceFileComment) const {
    return Flatten(addSourceFileComment)->ExportToString(result);
}

PXR_NAMESPACE_CLOSE_SCOPE
