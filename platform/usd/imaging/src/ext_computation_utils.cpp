/*
 * Computes primvars that are produced by computations instead of being authored. The descriptors
 * lead to a dependency order of computations, whose scene inputs are sampled to find the times to
 * run at. At each time the kernels run in that order, passing outputs from one to the next, and
 * the requested outputs are collected as time samples. A computation that fails yields no outputs
 * for that time, which in turn fails those that read from it and leaves their primvars without
 * that sample.
 */
#include "pxr/imaging/hd/extComputationUtils.h"

#include "pxr/base/tf/diagnostic.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

using ExtComputationValues = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

// One run of a kernel: the inputs it was given and the outputs it set.
class ExtComputationRun final : public HdExtComputationContext {
public:
    // A required input that is missing fails the whole run, and the kernel gets an empty value to
    // carry on with. Kernels that can do without an input should ask through
    // GetOptionalInputValuePtr, which leaves the run intact.
    const VtValue& GetInputValue(const TfToken& name) const override {
        if (const VtValue* value = GetOptionalInputValuePtr(name)) return *value;
        failed = true;
        static const VtValue noInput;
        return noInput;
    }
    const VtValue* GetOptionalInputValuePtr(const TfToken& name) const override {
        const auto found = inputs.find(name);
        return found == inputs.end() ? nullptr : &found->second;
    }
    void SetOutputValue(const TfToken& name, const VtValue& output) override { outputs[name] = output; }
    void RaiseComputationError() override { failed = true; }

    ExtComputationValues inputs;
    ExtComputationValues outputs;
    // Mutable because the const GetInputValue has to record a missing input.
    mutable bool failed = false;
};

// A computation's authored samples of one scene input.
struct ExtComputationInputSamples {
    TfToken name;
    std::vector<float> times;
    std::vector<VtValue> values;
};

// The computations behind a set of primvars, each after the computations
// its inputs come from.
class ExtComputationGraph {
public:
    explicit ExtComputationGraph(HdSceneDelegate* delegate) : _delegate(delegate) {}

    // False when the computation's inputs lead back to it; the computations
    // on the way that finished stay in the order (once), the others go.
    bool add(const SdfPath& id) {
        // Collects what this call visited, so a failed call can undo its own unfinished marks.
        // Afterwards a Visiting mark again means only that a computation is on the path being
        // walked.
        std::vector<SdfPath> added;
        if (visit(id, added)) return true;
        for (const SdfPath& left : added)
            if (_state[left] == Mark::Visiting) _state.erase(left);
        return false;
    }
    const std::vector<SdfPath>& order() const { return _order; }

private:
    enum class Mark { Visiting, Done };

    // Depth first, with a computation appended after all its sources: if C reads B and B reads A,
    // the order is A, B, C. A source shared by two computations is found Done the second time and
    // is not appended again.
    bool visit(const SdfPath& id, std::vector<SdfPath>& added) {
        if (const auto known = _state.find(id); known != _state.end()) {
            if (known->second == Mark::Done) return true;
            // Meeting a computation still marked Visiting means the walk has returned to one of
            // its own ancestors.
            TF_CODING_ERROR("Cycle in the computations of %s", id.GetText());
            return false;
        }
        _state.emplace(id, Mark::Visiting);
        added.push_back(id);
        for (const HdExtComputationInputDescriptor& input : _delegate->GetExtComputationInputDescriptors(id))
            if (!visit(input.sourceComputationId, added)) return false;
        _state[id] = Mark::Done;
        _order.push_back(id);
        return true;
    }

    HdSceneDelegate* _delegate;
    std::unordered_map<SdfPath, Mark, SdfPath::Hash> _state;
    std::vector<SdfPath> _order;
};

std::vector<ExtComputationInputSamples> sampleSceneInputs(HdSceneDelegate* delegate, const SdfPath& id,
                                                          std::size_t maxSampleCount) {
    std::vector<ExtComputationInputSamples> out;
    for (const TfToken& name : delegate->GetExtComputationSceneInputNames(id)) {
        ExtComputationInputSamples& samples = out.emplace_back();
        samples.name = name;
        // At least one slot, so that a maximum of zero still gives the delegate somewhere to
        // write.
        std::size_t capacity = std::max<std::size_t>(maxSampleCount, 1);
        // The delegate returns how many samples exist even if they didn't fit. With a capacity of
        // 1 and three samples, the first call returns 3 and the second, with room for 3, is kept.
        // All samples are needed here, since runTimes does the thinning later.
        for (;;) {
            samples.times.resize(capacity);
            samples.values.resize(capacity);
            const std::size_t authored =
                delegate->SampleExtComputationInput(id, name, capacity, samples.times.data(), samples.values.data());
            if (authored <= capacity) {
                samples.times.resize(authored);
                samples.values.resize(authored);
                break;
            }
            capacity = authored;
        }
    }
    return out;
}

// The times to run at: every authored input time, at most `maxSampleCount`
// of them spread over the whole range; time 0 when no input is sampled.
std::vector<float> runTimes(const std::set<float>& authored, std::size_t maxSampleCount) {
    // A maximum of 1 gives time 0 even if nothing is authored there; the inputs are then resampled
    // at 0.
    if (authored.empty() || maxSampleCount <= 1) return {0.0f};
    const std::vector<float> all(authored.begin(), authored.end());
    if (all.size() <= maxSampleCount) return all;
    std::vector<float> picked;
    // Integer steps that keep both ends: five times with a maximum of 3 pick indices 0, 2 and 4.
    // The maximum is at least 2 here, so the divisor is never zero.
    for (std::size_t i = 0; i < maxSampleCount; ++i)
        picked.push_back(all[i * (all.size() - 1) / (maxSampleCount - 1)]);
    return picked;
}

}  // namespace

std::vector<HdExtComputationUtils::_Sampled> HdExtComputationUtils::_Sample(
    const HdExtComputationPrimvarDescriptorVector& compPrimvars, HdSceneDelegate* sceneDelegate,
    std::size_t maxSampleCount) {
    ExtComputationGraph graph(sceneDelegate);
    // Points into `compPrimvars`, which outlives this call. Primvars whose computation depends on
    // a cycle are left out, and the others still get values.
    std::vector<const HdExtComputationPrimvarDescriptor*> runnable;
    for (const HdExtComputationPrimvarDescriptor& primvar : compPrimvars)
        if (graph.add(primvar.sourceComputationId)) runnable.push_back(&primvar);

    std::unordered_map<SdfPath, std::vector<ExtComputationInputSamples>, SdfPath::Hash> sceneInputs;
    // The union of the times of all inputs, sorted and without duplicates, so every computation
    // runs at the same times and can read its sources' outputs directly.
    std::set<float> authored;
    for (const SdfPath& id : graph.order()) {
        auto& inputs = sceneInputs[id] = sampleSceneInputs(sceneDelegate, id, maxSampleCount);
        for (const ExtComputationInputSamples& input : inputs) authored.insert(input.times.begin(), input.times.end());
    }

    std::vector<_Sampled> out(runnable.size());
    for (std::size_t p = 0; p < runnable.size(); ++p) out[p].name = runnable[p]->name;
    for (const float time : runTimes(authored, maxSampleCount)) {
        // The outputs of the computations that ran, by computation.
        std::unordered_map<SdfPath, ExtComputationValues, SdfPath::Hash> results;
        for (const SdfPath& id : graph.order()) {
            ExtComputationRun run;
            // An input without samples stays unset, as there is nothing to resample; it fails the
            // run only if the kernel requires it.
            for (const ExtComputationInputSamples& input : sceneInputs[id])
                if (!input.times.empty())
                    run.inputs[input.name] = HdResampleRawTimeSamples(time, input.times.size(), input.times.data(),
                                                                      input.values.data());
            for (const HdExtComputationInputDescriptor& input : sceneDelegate->GetExtComputationInputDescriptors(id)) {
                const auto source = results.find(input.sourceComputationId);
                // The order puts sources first, so a source absent from the results has failed at
                // this time, and the failure passes on.
                if (source == results.end()) {
                    run.failed = true;
                    break;
                }
                const auto value = source->second.find(input.sourceComputationOutputName);
                if (value == source->second.end()) {
                    run.failed = true;
                    break;
                }
                // Set after the scene inputs, so a computed input replaces a scene input of the
                // same name.
                run.inputs[input.name] = value->second;
            }
            if (!run.failed) sceneDelegate->InvokeExtComputation(id, &run);
            // Tested again because the kernel itself may have raised an error or asked for a
            // missing input.
            if (!run.failed) results.emplace(id, std::move(run.outputs));
        }
        for (std::size_t p = 0; p < runnable.size(); ++p) {
            const auto source = results.find(runnable[p]->sourceComputationId);
            if (source == results.end()) continue;
            const auto value = source->second.find(runnable[p]->sourceComputationOutputName);
            if (value == source->second.end()) continue;
            // Times are kept per primvar, since a run can fail at some of them: with runs at 0,
            // 0.5 and 1 and a failure at 0.5, the primvar has samples at 0 and 1.
            out[p].times.push_back(time);
            out[p].values.push_back(value->second);
        }
    }
    // Whatever remains has at least one sample, which GetComputedPrimvarValues relies on when it
    // takes the first value.
    std::erase_if(out, [](const _Sampled& sampled) { return sampled.times.empty(); });
    return out;
}

HdExtComputationUtils::ValueStore HdExtComputationUtils::GetComputedPrimvarValues(
    const HdExtComputationPrimvarDescriptorVector& compPrimvars, HdSceneDelegate* sceneDelegate) {
    ValueStore out;
    // A maximum of 1 means a single run at time 0. Primvars that could not be computed are missing
    // from the store, and of two with the same name the later one wins.
    for (_Sampled& sampled : _Sample(compPrimvars, sceneDelegate, 1)) out[sampled.name] = std::move(sampled.values[0]);
    return out;
}

PXR_NAMESPACE_CLOSE_SCOPE
