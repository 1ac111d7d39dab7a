// A scene delegate whose scene is written in code, for tests of Hydra prims:
// prims with time-sampled transforms and primvars, mesh and curves
// topology, instancers with indices and parents, materials, visibility,
// render tags and plain values; subdivision tags, and computations with
// their scene inputs, inputs from other computations and kernels.
#pragma once

#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <functional>
#include <map>

namespace pellorn::usd {

// Tests fill records through Add and Edit, then call Populate once the scene is described. Queries
// read the records on demand and keep no cache, so an edit shows in the next query. Nothing here
// marks dirty bits: after an edit that follows Populate, the caller marks the prim in the change
// tracker so that a sync pulls the new data.
class ScriptedSceneDelegate : public pxr::HdSceneDelegate {
public:
    enum class Kind { Rprim, Sprim, Bprim, Instancer };

    // Samples are sorted by time, and Get reads the first one unconditionally, so a primvar needs
    // at least one sample. Builder::Primvar keeps that rule by creating the entry and its sample
    // together.
    struct Primvar {
        pxr::HdInterpolation interpolation = pxr::HdInterpolationConstant;
        std::map<float, pxr::VtValue> samples;
    };

    // One record shape serves all kinds; fields that don't apply to a prim simply keep their
    // defaults.
    struct Prim {
        Kind kind = Kind::Rprim;
        pxr::TfToken type;
        // An empty map reads as the identity in GetTransform but as zero samples in
        // SampleTransform.
        std::map<float, pxr::GfMatrix4d> transforms;
        std::map<pxr::TfToken, Primvar> primvars;
        // Looked up by Get only after the primvars; light and camera parameters are stored here as
        // well.
        std::map<pxr::TfToken, pxr::VtValue> values;
        pxr::HdMeshTopology topology;
        pxr::HdBasisCurvesTopology curvesTopology;
        pxr::SdfPath instancer, material;
        // Filled on an instancer's record: the keys are its prototypes, and each value lists the
        // instances that show that prototype.
        std::map<pxr::SdfPath, pxr::VtIntArray> instanceIndices;
        pxr::TfToken renderTag;
        pxr::VtArray<pxr::TfToken> categories;
        pxr::HdVolumeFieldDescriptorVector volumeFields;
        bool visible = true;
        pxr::PxOsdSubdivTags subdivTags;
        pxr::HdDisplayStyle displayStyle;
        pxr::HdExtComputationPrimvarDescriptorVector computedPrimvars;
        // A computation prim's record.
        std::map<pxr::TfToken, std::map<float, pxr::VtValue>> sceneInputs;
        pxr::HdExtComputationInputDescriptorVector computationInputs;
        pxr::HdExtComputationOutputDescriptorVector outputs;
        // May be empty, in which case InvokeExtComputation falls back to the base class.
        std::function<void(pxr::HdExtComputationContext&)> kernel;
    };

    // Builds one prim's record in place.
    class Builder {
    public:
        explicit Builder(Prim& prim) : _prim(prim) {}
        // Calls with different times add samples; a second call with the same time replaces the
        // matrix.
        Builder& Transform(const pxr::GfMatrix4d& m, float time = 0.0f) {
            _prim.transforms[time] = m;
            return *this;
        }
        // Interpolation belongs to the whole primvar and not to one sample, so the last call
        // decides it for all times. For example, two calls at 0 and 0.5 give one primvar with two
        // samples.
        Builder& Primvar(const pxr::TfToken& name, pxr::HdInterpolation interpolation, const pxr::VtValue& value,
                         float time = 0.0f) {
            auto& primvar = _prim.primvars[name];
            primvar.interpolation = interpolation;
            primvar.samples[time] = value;
            return *this;
        }
        Builder& Value(const pxr::TfToken& key, const pxr::VtValue& value) {
            _prim.values[key] = value;
            return *this;
        }
        Builder& Topology(pxr::HdMeshTopology topology) {
            _prim.topology = std::move(topology);
            return *this;
        }
        Builder& CurvesTopology(pxr::HdBasisCurvesTopology topology) {
            _prim.curvesTopology = std::move(topology);
            return *this;
        }
        Builder& Instancer(const pxr::SdfPath& id) {
            _prim.instancer = id;
            return *this;
        }
        // Called on the instancer's builder, not the prototype's. An empty array still registers
        // the prototype, because GetInstancerPrototypes lists the keys.
        Builder& InstanceIndices(const pxr::SdfPath& prototype, pxr::VtIntArray indices) {
            _prim.instanceIndices[prototype] = std::move(indices);
            return *this;
        }
        Builder& Material(const pxr::SdfPath& id) {
            _prim.material = id;
            return *this;
        }
        Builder& Visible(bool visible) {
            _prim.visible = visible;
            return *this;
        }
        Builder& RenderTag(const pxr::TfToken& tag) {
            _prim.renderTag = tag;
            return *this;
        }
        Builder& Categories(pxr::VtArray<pxr::TfToken> categories) {
            _prim.categories = std::move(categories);
            return *this;
        }
        // Appends without looking for an earlier field of the same name, so repeated calls add
        // entries.
        Builder& VolumeField(const pxr::TfToken& name, const pxr::TfToken& primType, const pxr::SdfPath& id) {
            _prim.volumeFields.push_back({name, primType, id});
            return *this;
        }

        Builder& SubdivTags(pxr::PxOsdSubdivTags tags) {
            _prim.subdivTags = std::move(tags);
            return *this;
        }
        Builder& DisplayStyle(const pxr::HdDisplayStyle& style) {
            _prim.displayStyle = style;
            return *this;
        }
        // A primvar of this prim made by `computation`'s output `output`.
        Builder& ComputedPrimvar(const pxr::TfToken& name, pxr::HdInterpolation interpolation,
                                 const pxr::SdfPath& computation, const pxr::TfToken& output) {
            pxr::HdExtComputationPrimvarDescriptor descriptor;
            descriptor.name = name;
            descriptor.interpolation = interpolation;
            descriptor.sourceComputationId = computation;
            descriptor.sourceComputationOutputName = output;
            _prim.computedPrimvars.push_back(std::move(descriptor));
            return *this;
        }
        // An input authored here is sampled over time like a primvar, whereas ComputationInput
        // wires in another computation's output, which carries no times of its own.
        Builder& SceneInput(const pxr::TfToken& name, const pxr::VtValue& value, float time = 0.0f) {
            _prim.sceneInputs[name][time] = value;
            return *this;
        }
        Builder& ComputationInput(const pxr::TfToken& name, const pxr::SdfPath& source, const pxr::TfToken& output) {
            _prim.computationInputs.push_back({name, source, output});
            return *this;
        }
        Builder& Output(const pxr::TfToken& name) {
            _prim.outputs.push_back({name});
            return *this;
        }
        Builder& Kernel(std::function<void(pxr::HdExtComputationContext&)> kernel) {
            _prim.kernel = std::move(kernel);
            return *this;
        }

    private:
        // Refers into the delegate's map. Map nodes don't move on insertion, so a builder stays
        // usable while further prims are added, as long as the delegate lives.
        Prim& _prim;
    };

    ScriptedSceneDelegate(pxr::HdRenderIndex* index, const pxr::SdfPath& delegateId)
        : HdSceneDelegate(index, delegateId) {}

    // Adding an id that already exists keeps its record and overwrites just the kind and type, so
    // earlier transforms or primvars remain.
    Builder Add(Kind kind, const pxr::TfToken& type, const pxr::SdfPath& id) {
        Prim& prim = _prims[id];
        prim.kind = kind;
        prim.type = type;
        return Builder(prim);
    }
    // Throws std::out_of_range for an id that was not added, so a mistyped path fails at once
    // instead of creating a prim.
    Builder Edit(const pxr::SdfPath& id) { return Builder(_prims.at(id)); }

    // Inserts every prim into the render index: instancers first, so prims
    // that name them find them.
    void Populate() {
        pxr::HdRenderIndex& index = GetRenderIndex();
        // The map runs in path order, which alone would insert an rprim /a before an instancer /b
        // that it names; hence a separate pass for instancers.
        for (const auto& [id, prim] : _prims)
            if (prim.kind == Kind::Instancer) index.InsertInstancer(this, id);
        for (const auto& [id, prim] : _prims) switch (prim.kind) {
                case Kind::Rprim: index.InsertRprim(prim.type, this, id); break;
                case Kind::Sprim: index.InsertSprim(prim.type, this, id); break;
                case Kind::Bprim: index.InsertBprim(prim.type, this, id); break;
                case Kind::Instancer: break;
            }
    }

    pxr::HdMeshTopology GetMeshTopology(const pxr::SdfPath& id) override { return _Find(id).topology; }
    pxr::PxOsdSubdivTags GetSubdivTags(const pxr::SdfPath& id) override { return _Find(id).subdivTags; }
    pxr::HdDisplayStyle GetDisplayStyle(const pxr::SdfPath& id) override { return _Find(id).displayStyle; }
    pxr::HdBasisCurvesTopology GetBasisCurvesTopology(const pxr::SdfPath& id) override {
        return _Find(id).curvesTopology;
    }
    // Answers the sample with the smallest time: with samples at -0.25 and 0.25 it is the one at
    // -0.25. SampleTransform gives the full set.
    pxr::GfMatrix4d GetTransform(const pxr::SdfPath& id) override {
        const auto& samples = _Find(id).transforms;
        return samples.empty() ? pxr::GfMatrix4d(1.0) : samples.begin()->second;
    }
    bool GetVisible(const pxr::SdfPath& id) override { return _Find(id).visible; }
    // An unset tag defers to the base class, so a test sets one only when it matters.
    pxr::TfToken GetRenderTag(const pxr::SdfPath& id) override {
        const Prim& prim = _Find(id);
        return prim.renderTag.IsEmpty() ? HdSceneDelegate::GetRenderTag(id) : prim.renderTag;
    }
    pxr::VtArray<pxr::TfToken> GetCategories(const pxr::SdfPath& id) override { return _Find(id).categories; }
    pxr::HdVolumeFieldDescriptorVector GetVolumeFieldDescriptors(const pxr::SdfPath& id) override {
        return _Find(id).volumeFields;
    }
    // A primvar hides a plain value of the same name, and its earliest sample is the answer. An
    // unknown key yields an empty VtValue, not an error.
    pxr::VtValue Get(const pxr::SdfPath& id, const pxr::TfToken& key) override {
        const Prim& prim = _Find(id);
        if (const auto pv = prim.primvars.find(key); pv != prim.primvars.end())
            return pv->second.samples.begin()->second;
        const auto found = prim.values.find(key);
        return found == prim.values.end() ? pxr::VtValue() : found->second;
    }
    pxr::HdPrimvarDescriptorVector GetPrimvarDescriptors(const pxr::SdfPath& id,
                                                         pxr::HdInterpolation interpolation) override {
        pxr::HdPrimvarDescriptorVector out;
        // Each descriptor carries an empty role and is flagged as not indexed, so values are taken
        // as already flattened.
        for (const auto& [name, primvar] : _Find(id).primvars)
            if (primvar.interpolation == interpolation) out.push_back({name, interpolation, {}, false});
        return out;
    }
    pxr::SdfPath GetMaterialId(const pxr::SdfPath& id) override { return _Find(id).material; }
    // Shares the lookup of Get, so Builder::Value is the way to script a light parameter.
    pxr::VtValue GetLightParamValue(const pxr::SdfPath& id, const pxr::TfToken& name) override { return Get(id, name); }
    pxr::VtValue GetCameraParamValue(const pxr::SdfPath& id, const pxr::TfToken& name) override {
        return Get(id, name);
    }
    pxr::SdfPath GetInstancerId(const pxr::SdfPath& id) override { return _Find(id).instancer; }
    // Derived from the index table, so prototypes come in path order and a prim that merely names
    // this instancer is not listed until InstanceIndices is called for it.
    pxr::SdfPathVector GetInstancerPrototypes(const pxr::SdfPath& instancerId) override {
        pxr::SdfPathVector out;
        for (const auto& [prototype, indices] : _Find(instancerId).instanceIndices) out.push_back(prototype);
        return out;
    }
    // A prototype the instancer doesn't list gets an empty array, meaning no instances.
    pxr::VtIntArray GetInstanceIndices(const pxr::SdfPath& instancerId, const pxr::SdfPath& prototypeId) override {
        const auto& all = _Find(instancerId).instanceIndices;
        const auto found = all.find(prototypeId);
        return found == all.end() ? pxr::VtIntArray() : found->second;
    }
    // Instancers keep their transform in the same samples as other prims, so Builder::Transform
    // serves both.
    pxr::GfMatrix4d GetInstancerTransform(const pxr::SdfPath& instancerId) override {
        return GetTransform(instancerId);
    }

    // Hydra asks once per interpolation, so a descriptor is returned only for the one it was
    // declared with.
    pxr::HdExtComputationPrimvarDescriptorVector GetExtComputationPrimvarDescriptors(
        const pxr::SdfPath& id, pxr::HdInterpolation interpolation) override {
        pxr::HdExtComputationPrimvarDescriptorVector out;
        for (const auto& descriptor : _Find(id).computedPrimvars)
            if (descriptor.interpolation == interpolation) out.push_back(descriptor);
        return out;
    }
    pxr::TfTokenVector GetExtComputationSceneInputNames(const pxr::SdfPath& id) override {
        pxr::TfTokenVector out;
        for (const auto& [name, samples] : _Find(id).sceneInputs) out.push_back(name);
        return out;
    }
    pxr::HdExtComputationInputDescriptorVector GetExtComputationInputDescriptors(const pxr::SdfPath& id) override {
        return _Find(id).computationInputs;
    }
    pxr::HdExtComputationOutputDescriptorVector GetExtComputationOutputDescriptors(const pxr::SdfPath& id) override {
        return _Find(id).outputs;
    }
    // An unknown input reports zero samples and leaves both buffers untouched.
    std::size_t SampleExtComputationInput(const pxr::SdfPath& id, const pxr::TfToken& input,
                                          std::size_t maxSampleCount, float* times, pxr::VtValue* values) override {
        const auto& inputs = _Find(id).sceneInputs;
        const auto found = inputs.find(input);
        return found == inputs.end() ? 0 : _Fill(found->second, maxSampleCount, times, values);
    }
    // The kernel reads its inputs and sets its outputs through the context, so without a context
    // it can't run and the base class takes the call.
    void InvokeExtComputation(const pxr::SdfPath& id, pxr::HdExtComputationContext* context) override {
        const Prim& prim = _Find(id);
        if (prim.kernel && context) prim.kernel(*context);
        else HdSceneDelegate::InvokeExtComputation(id, context);
    }

    std::size_t SampleTransform(const pxr::SdfPath& id, std::size_t maxSampleCount, float* times,
                                pxr::GfMatrix4d* values) override {
        return _Fill(_Find(id).transforms, maxSampleCount, times, values);
    }
    std::size_t SampleInstancerTransform(const pxr::SdfPath& id, std::size_t maxSampleCount, float* times,
                                         pxr::GfMatrix4d* values) override {
        return SampleTransform(id, maxSampleCount, times, values);
    }
    // Covers authored primvars alone; a key that exists only as a plain value reports zero samples
    // here although Get would answer it.
    std::size_t SamplePrimvar(const pxr::SdfPath& id, const pxr::TfToken& key, std::size_t maxSampleCount,
                              float* times, pxr::VtValue* values) override {
        const auto& primvars = _Find(id).primvars;
        const auto found = primvars.find(key);
        if (found == primvars.end()) return 0;
        return _Fill(found->second.samples, maxSampleCount, times, values);
    }
    using HdSceneDelegate::SampleInstancerTransform;
    using HdSceneDelegate::SamplePrimvar;
    using HdSceneDelegate::SampleTransform;

private:
    // Unknown ids share one default record, so every query has an answer: identity transform,
    // visible, no primvars. Being static, it can be returned by reference just like a stored
    // record.
    const Prim& _Find(const pxr::SdfPath& id) const {
        static const Prim none;
        const auto found = _prims.find(id);
        return found == _prims.end() ? none : found->second;
    }

    // Writes at most `max` samples in time order but returns how many exist, so a caller with a
    // short buffer can tell and retry. With three samples and a `max` of 2, two are written and 3
    // is returned; entries past `max` must not be read.
    template <class T>
    static std::size_t _Fill(const std::map<float, T>& samples, std::size_t max, float* times, T* values) {
        std::size_t i = 0;
        for (const auto& [time, value] : samples) {
            if (i == max) break;
            times[i] = time;
            values[i++] = value;
        }
        return samples.size();
    }

    // An ordered map on purpose of use: builders hold references into its nodes, and Populate's
    // insertion order follows the paths, which keeps runs repeatable.
    std::map<pxr::SdfPath, Prim> _prims;
};

}  // namespace pellorn::usd
