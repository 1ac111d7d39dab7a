// Nested instancers folded into one set of instances: every level of the
// chain above a prototype multiplied out into the record of the innermost
// level, transforms and instance primvars alike.
#pragma once

#include "hdKelo/exporter/instance_cache.h"
#include "hdKelo/exporter/node.h"

#include "pxr/base/vt/value.h"

#include <cstddef>

// The most merged instances a flattening keeps, as many copies as the
// renderer's expansion places: a chain of nested instancers multiplies its
// levels (five of twenty make 3.2 million), so each merge stops there and
// later parents' copies are left out.
inline constexpr std::size_t kMaxFlattenedInstances = std::size_t{1} << 20;

// Instances in a record: the matrices of its first sample, or 0.
std::size_t instanceCount(const HdKeloInstanceCache& record);

// The parent of an instancer of the render index; empty for none.
PXR_NS::SdfPath parentInstancer(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& instancerPath);

// Samples the instance transforms and primvars of `prototypePath` under
// `instancerPath` into `record`, the prim's own primvars given for the
// primvars it has itself.
void sampleInstanceRecord(HdKeloInstanceCache& record, HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                          HdKeloNode& node, const PXR_NS::SdfPath& instancerPath, const PXR_NS::SdfPath& prototypePath,
                          int motionSamples);

// The child's matrices at each time of the record with more samples, every
// child instance under every parent instance: element p * C + c is the
// child's c times the parent's p, the first kMaxFlattenedInstances kept.
void combineInstanceTransforms(HdKeloInstanceCache& child, const HdKeloInstanceCache& parent);

// An instance primvar tiled over parents * children merged instances (at
// most kMaxFlattenedInstances): a
// child's values repeat for every parent, a parent's value fills its block
// of children. Arrays of strings, 3-vectors, floats, bools and ints only;
// anything else gives no value.
PXR_NS::VtValue expandInstancePrimvar(const HdKeloPrimvarEntry& entry, std::size_t parentCount,
                                      std::size_t childCount, bool fromChild);

// Folds a parent level into a child level; a primvar both have keeps the child's values.
void mergeParentInstances(HdKeloInstanceCache& child, const HdKeloInstanceCache& parent);

// The exporter's record of the prototype under `instancerPath`, sampled,
// with every parent level folded in; warns once per record when the levels
// make more than kMaxFlattenedInstances.
HdKeloInstanceCache& flattenInstanceData(HdKeloExporter& exporter, PXR_NS::HdSceneDelegate* delegate,
                                         HdKeloNode& node, const PXR_NS::SdfPath& instancerPath, int motionSamples,
                                         const PXR_NS::SdfPath& prototypePath);
