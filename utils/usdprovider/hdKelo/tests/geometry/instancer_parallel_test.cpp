/*
 * Runs the evaluation of property sets and the filling of transforms over thousands of instances,
 * and checks that the outcome does not depend on the order in which elements are handled.
 */
#include "exporter_fixture.h"

#include "hdKelo/prims/instancer.h"
#include "hdKelo/prims/instancer_object_properties.h"
#include "primvar_samples.h"
#include "test_matrices.h"

#include "pxr/base/vt/array.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Many instances evaluated on the scheduler's threads at once: each
// distinct setting makes one set however the tasks interleave. (A plain
// suite: ThreadSanitizer reports races inside oneTBB's uninstrumented
// scheduler.)
class InstancerParallelEvaluation : public ExporterTest {};

TEST_F(InstancerParallelEvaluation, ManyInstancesWithTwoSettingsShareTwoSets) {
    constexpr std::size_t kParallelInstances = 2000;
    VtArray<bool> visibility(kParallelInstances);
    // Even instances are visible and odd ones are not, so neighbours never share a set.
    for (std::size_t i = 0; i < kParallelInstances; ++i) visibility[i] = i % 2 == 0;
    SampledValueMap level;
    putPrimvarSample(level, TfToken("kelo:MtlRenderStats_camera_visibility"), VtValue(visibility));
    const InstancerObjectProperties properties(exporter, HdKeloObjProperties(), level, kParallelInstances);
    ASSERT_EQ(properties.getSets().size(), 2u);
    const Kelo::KUtils::IntRefList& indices = properties.getIndices();
    ASSERT_EQ(indices.count(), static_cast<std::int32_t>(kParallelInstances));
    // The numbering of the two sets may vary between runs, so only their difference is required.
    // The other instances are compared with the first of the same parity: index 7 must equal index
    // 1.
    EXPECT_NE(indices[0], indices[1]);
    for (std::int32_t i = 2; i < indices.count(); ++i) ASSERT_EQ(indices[i], indices[i % 2]) << i;
}

TEST(InstanceTransformParallelFill, EveryElementIsFilledFromItsOwnMatrix) {
    constexpr std::size_t kParallelMatrices = 5000;
    VtArray<GfMatrix4d> matrices(kParallelMatrices);
    // Matrix i is moved by i along x, so an element filled from the wrong matrix shows in its
    // offset.
    for (std::size_t i = 0; i < kParallelMatrices; ++i) matrices[i] = translation(static_cast<double>(i), 0, 0);
    Kelo::KUtils::TransformRefList list;
    // The list is allocated to the full count beforehand, because the call below fills existing
    // elements.
    list.allocate(static_cast<std::int32_t>(kParallelMatrices));
    instanceTransformsFromMatrices(matrices, list);
    for (std::int32_t i = 0; i < list.count(); ++i) ASSERT_EQ(list[i].offset[0], static_cast<double>(i));
}

}  // namespace
