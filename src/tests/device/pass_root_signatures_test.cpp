/*
 * Creates two root signatures on a software device and compares what the device holds with
 * expected rows. `parametersOf` flattens a layout into `ParameterCase` rows, and `operator==` then
 * lets whole vectors be compared, so the order of the parameters counts as much as their content.
 * The last test passes no device and expects an exception from both creators.
 */
#include "kldx/d3d/pass_root_signatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/root_signature_layout.h"
#include "software_device_test.h"

namespace {

using PassRootSignaturesTest = kldx_test::SoftwareDeviceTest;

struct ParameterCase {
  D3D12_ROOT_PARAMETER_TYPE type;
  UINT reg;
  UINT space;
  UINT values;  // constants; 0 for views and tables
};

// The parameters of a root signature, tables as their single range.
std::vector<ParameterCase> parametersOf(ID3D12RootSignature* signature) {
  std::vector<ParameterCase> found;
  for (const gpu::RootParameter& p : gpu::testing::rootSignatureLayout(signature).parameters) {
    EXPECT_EQ(p.visibility, D3D12_SHADER_VISIBILITY_ALL);
    if (p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
      found.push_back({p.type, p.constants.ShaderRegister, p.constants.RegisterSpace, p.constants.Num32BitValues});
    } else if (p.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
      // A table becomes a single row, and that row has no place for a range count or a descriptor
      // count, so both are checked here before they are dropped.
      EXPECT_EQ(p.ranges.size(), 1u);
      EXPECT_EQ(p.ranges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
      EXPECT_EQ(p.ranges[0].NumDescriptors, 1u);
      found.push_back({p.type, p.ranges[0].BaseShaderRegister, p.ranges[0].RegisterSpace, 0});
    } else {
      found.push_back({p.type, p.descriptor.ShaderRegister, p.descriptor.RegisterSpace, 0});
    }
  }
  return found;
}

// Comparing two vectors of `ParameterCase` finds this operator through its argument type, so it
// has to stay in the same namespace as the struct.
bool operator==(const ParameterCase& a, const ParameterCase& b) {
  return a.type == b.type && a.reg == b.reg && a.space == b.space && a.values == b.values;
}

TEST_F(PassRootSignaturesTest, LayoutsNamesAndVersion) {
  constexpr auto kSrv = D3D12_ROOT_PARAMETER_TYPE_SRV;
  constexpr auto kUav = D3D12_ROOT_PARAMETER_TYPE_UAV;
  constexpr auto kCbv = D3D12_ROOT_PARAMETER_TYPE_CBV;
  // Each expected row reads type, register, space, constant count. The second signature uses
  // register 0 of space 1 twice, which is no clash: SRV and CBV registers are numbered separately.
  const struct {
    ComPtr<ID3D12RootSignature> signature;
    std::string name;
    std::vector<ParameterCase> parameters;
  } cases[] = {
      {kldx::createSubdivRootSig(device),
       "Subdiv Root Signature",
       {{D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, 0, 0, 9},
        {kSrv, 1, 0, 0},
        {kSrv, 2, 0, 0},
        {kSrv, 3, 0, 0},
        {kSrv, 4, 0, 0},
        {kUav, 5, 0, 0},
        {kUav, 6, 0, 0}}},
      {kldx::createSkyBakeRootSig(device),
       "Skybake Root Signature",
       {{D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, 0, 0, 0}, {kSrv, 0, 1, 0}, {kCbv, 0, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An assertion, because the lines after it dereference the signature.
    ASSERT_TRUE(c.signature);
    EXPECT_EQ(gpu::testing::debugName(c.signature.get()), c.name);
    const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(c.signature.get());
    EXPECT_EQ(layout.version, D3D_ROOT_SIGNATURE_VERSION_1_0);
    EXPECT_TRUE(layout.samplers.empty());
    EXPECT_EQ(layout.flags, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    EXPECT_TRUE(parametersOf(c.signature.get()) == c.parameters);
  }
}

TEST_F(PassRootSignaturesTest, AnEmptyDeviceRaisesThePointerError) {
  for (auto* create : {&kldx::createSubdivRootSig, &kldx::createSkyBakeRootSig}) {
    try {
      create(nullptr);
      ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Error(), E_POINTER);
    }
  }
}

}  // namespace
