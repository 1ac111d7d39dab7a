/*
 * Serialises root signature descriptions to blobs, creates signatures from the bytes on a device,
 * and compares the layout read back with what went in. Refusals are checked at the two points
 * where they can arise: the serialiser returns E_INVALIDARG with a text naming the offending part,
 * and the device returns E_INVALIDARG and reports one message. Valid descriptions go through
 * roundTrip, which both fixtures share; the second fixture differs only in offering an adapter
 * limited to version 1.0. Serialising must come first, since creation takes nothing but the blob's
 * bytes.
 */
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "root_description.h"

namespace {

using gpu_test::Description;
using gpu_test::GpuTest;
using gpu_test::range;

// Reads the blob as a NUL-terminated string. A null blob gives a placeholder, so a missing error
// shows up as a readable mismatch instead of a null dereference.
std::string errorText(ID3DBlob* error) {
  return error ? std::string(static_cast<const char*>(error->GetBufferPointer())) : std::string("(no error blob)");
}

// Holds the round trip on top of GpuTest's device, so a derived fixture can change the adapter and
// reuse it unchanged.
class GpuRootSignatures : public GpuTest {
 protected:
  // Serialises and creates; the layout the device kept.
  gpu::RootSignatureLayout roundTrip(Description& d, D3D_ROOT_SIGNATURE_VERSION maxVersion) {
    const auto desc = d.versioned();
    ComPtr<ID3DBlob> blob, error;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return void and this function
    // returns a layout. The error text is streamed only when the check fails.
    EXPECT_EQ(D3DX12SerializeVersionedRootSignature(&desc, maxVersion, blob.put(), error.put()), S_OK)
        << errorText(error.get());
    // The failure is already recorded, so an empty layout goes back. A caller has to check
    // parameters.size() before indexing into it.
    if (!blob) return {};
    ComPtr<ID3D12RootSignature> signature;
    EXPECT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                          IID_PPV_ARGS(signature.put())),
              S_OK);
    return signature ? gpu::testing::rootSignatureLayout(signature.get()) : gpu::RootSignatureLayout{};
  }
};

// What counts as an overlap depends on register kind, space, register and stage together: t3 in
// space 0 and t3 in space 3 may share a table, as may t0-t3, u0-u3 and b0-b3, and t0 may appear
// twice when one table is for the vertex stage and the other for the pixel stage.
TEST_F(GpuRootSignatures, ValidDescriptionsRoundTrip) {
  struct Case {
    const char* what;
    Description desc;
  };
  // The 64 DWORD case sits exactly on the limit: 62 constants cost one DWORD each and a root
  // descriptor costs two, 62 + 2 = 64. In the unbounded case the count 0xFFFFFFFF means no upper
  // end, which is accepted here as the last range of its table.
  Case cases[] = {
      {"overlay: constants, a pixel table and a static sampler",
       Description{}
           .constants(0, 0, 2, D3D12_SHADER_VISIBILITY_VERTEX)
           .table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0)}, D3D12_SHADER_VISIBILITY_PIXEL)
           .sampler(0, 0, D3D12_SHADER_VISIBILITY_PIXEL)
           .with(D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                 D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS |
                 D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS |
                 D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS)},
      {"t0-t3 in space 0 and t3 in space 3 of one table",
       Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 4, 0, 0, 0),
                            range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 3, 3, 4)})},
      {"views of different kinds on the same registers",
       Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 4, 0), range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 4, 0),
                            range(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 4, 0)})},
      {"an unbounded last range",
       Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0),
                            range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0xFFFFFFFF, 170, 0, 353)})},
      {"one register seen by different stages",
       Description{}
           .table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0)}, D3D12_SHADER_VISIBILITY_VERTEX)
           .table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0)}, D3D12_SHADER_VISIBILITY_PIXEL)},
      {"exactly 64 root DWORDs",
       Description{}.constants(0, 10, 62).view(D3D12_ROOT_PARAMETER_TYPE_UAV, 0, 0,
                                               D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE)},
      {"a sampler table",
       Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 7, 0, 0, 0,
                                  D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE)})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const gpu::RootSignatureLayout layout = roundTrip(c.desc, D3D_ROOT_SIGNATURE_VERSION_1_1);
    EXPECT_EQ(layout.version, D3D_ROOT_SIGNATURE_VERSION_1_1);
    EXPECT_EQ(layout.flags, c.desc.flags);
    // Fatal on purpose: the loop below indexes both lists by the same i, so unequal sizes would
    // read past the end of the shorter one.
    ASSERT_EQ(layout.parameters.size(), c.desc.parameters.size());
    for (size_t i = 0; i < layout.parameters.size(); ++i) {
      const auto& got = layout.parameters[i];
      const auto& want = c.desc.parameters[i];
      EXPECT_EQ(got.type, want.ParameterType);
      EXPECT_EQ(got.visibility, want.ShaderVisibility);
      // The parameter's table, constants and descriptor share a union, so ParameterType decides
      // which member may be read.
      if (want.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
        ASSERT_EQ(got.ranges.size(), want.DescriptorTable.NumDescriptorRanges);
        for (size_t j = 0; j < got.ranges.size(); ++j) {
          // The range consists of six 4-byte fields without padding, so comparing bytes compares
          // the fields and nothing else. That includes the table offset, which must come back as
          // it was written, not resolved to a position.
          EXPECT_EQ(0, std::memcmp(&got.ranges[j], &want.DescriptorTable.pDescriptorRanges[j],
                                   sizeof(D3D12_DESCRIPTOR_RANGE1)));
        }
      } else if (want.ParameterType == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
        EXPECT_EQ(got.constants.ShaderRegister, want.Constants.ShaderRegister);
        EXPECT_EQ(got.constants.RegisterSpace, want.Constants.RegisterSpace);
        EXPECT_EQ(got.constants.Num32BitValues, want.Constants.Num32BitValues);
      } else {
        // Reached by the root CBV, SRV and UAV types, which all use the Descriptor member.
        EXPECT_EQ(got.descriptor.ShaderRegister, want.Descriptor.ShaderRegister);
        EXPECT_EQ(got.descriptor.Flags, want.Descriptor.Flags);
      }
    }
    ASSERT_EQ(layout.samplers.size(), c.desc.samplers.size());
    for (size_t k = 0; k < layout.samplers.size(); ++k) {
      // A static sampler is 4-byte fields throughout, so there is no padding to upset the
      // comparison; its floats have to match bit for bit. Samplers are also expected in the order
      // they were added.
      EXPECT_EQ(0, std::memcmp(&layout.samplers[k], &c.desc.samplers[k], sizeof(D3D12_STATIC_SAMPLER_DESC)));
    }
  }
}

// The expected texts fix the wording exactly. In an overlap the later item is named first and the
// earlier one it collides with second; static sampler 0 at s1, for example, is reported against
// the table range s0-s1.
TEST_F(GpuRootSignatures, InvalidDescriptionsNameTheirParameterAndRange) {
  struct Case {
    Description desc;
    std::string error;
  };
  // Ranges print as first to last register, so 4 from t0 reads t0-t3, a single one reads t3, and
  // 0xFFFFFFFF reads t0-unbounded, which takes in t5. The size case is one past the limit: 64
  // constants plus one DWORD for the table make 65.
  Case cases[] = {
      {Description{}
           .table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 4, 0)})
           .table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 3)}),
       "parameter 1, range 0 (t3 space 0) overlaps parameter 0, range 0 (t0-t3 space 0)"},
      {Description{}.table(
           {range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0xFFFFFFFF, 0), range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 5)}),
       "parameter 0, range 1 (t5 space 0) overlaps parameter 0, range 0 (t0-unbounded space 0)"},
      {Description{}.constants(0, 0, 1).view(D3D12_ROOT_PARAMETER_TYPE_CBV, 0),
       "parameter 1 (b0 space 0) overlaps parameter 0 (b0 space 0)"},
      {Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 2, 0)}).sampler(1),
       "static sampler 0 (s1 space 0) overlaps parameter 0, range 0 (s0-s1 space 0)"},
      {Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0), range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0)}),
       "parameter 0, range 1: samplers and views in one descriptor table"},
      {Description{}.constants(0, 0, 64).table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0)}),
       "the parameters take 65 root DWORDs, more than 64"},
      {Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0),
                            range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND,
                                  D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE |
                                      D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC)}),
       "parameter 0, range 1: more than one data flag"},
      {Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, 0,
                                  D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC)}),
       "parameter 0, range 0: data flags on a sampler range"},
      {Description{}.view(D3D12_ROOT_PARAMETER_TYPE_SRV, 0, 0, static_cast<D3D12_ROOT_DESCRIPTOR_FLAGS>(0x20)),
       "parameter 0: unknown root descriptor flags"},
      {Description{}.with(static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(0x1000)), "unknown root signature flags"},
      {Description{}.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, 0)}), "parameter 0, range 0: no descriptors"},
      {Description{}.table({}), "parameter 0: a descriptor table needs at least one range"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto desc = c.desc.versioned();
    ComPtr<ID3DBlob> blob, error;
    EXPECT_EQ(D3D12SerializeVersionedRootSignature(&desc, blob.put(), error.put()), E_INVALIDARG);
    EXPECT_FALSE(blob);
    // The prefix is common to all the cases, so the table above leaves it out.
    EXPECT_EQ(errorText(error.get()), "Root signature: " + c.error);
  }
}

TEST_F(GpuRootSignatures, TheOldSerialiserTakesVersionOneOnly) {
  D3D12_DESCRIPTOR_RANGE ranges[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 2, 0, 0, 0}};
  // Zeroed so that ShaderVisibility, which is not set below, is D3D12_SHADER_VISIBILITY_ALL, whose
  // value is 0.
  D3D12_ROOT_PARAMETER parameters[2]{};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {1, ranges};
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // Register 0, space 10, four values; the last two are read back at the end.
  parameters[1].Constants = {0, 10, 4};
  const D3D12_ROOT_SIGNATURE_DESC desc{2, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
  ComPtr<ID3DBlob> blob, error;
  EXPECT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_1, blob.put(), error.put()), E_INVALIDARG);
  // The placeholder from errorText does not contain "1.0", so this also fails when no error blob
  // was returned.
  EXPECT_NE(errorText(error.get()).find("1.0"), std::string::npos);
  ASSERT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, blob.put(), error.put()), S_OK);
  // The refused call above filled this same pointer, so success has to leave it empty, not holding
  // the old text.
  EXPECT_FALSE(error);
  ComPtr<ID3D12RootSignature> signature;
  // Mask 1 names the first node explicitly, where the other successful creations pass 0; both are
  // accepted on a single-node device.
  ASSERT_EQ(device->CreateRootSignature(1, blob->GetBufferPointer(), blob->GetBufferSize(),
                                        IID_PPV_ARGS(signature.put())),
            S_OK);
  const auto layout = gpu::testing::rootSignatureLayout(signature.get());
  EXPECT_EQ(layout.version, D3D_ROOT_SIGNATURE_VERSION_1_0);
  ASSERT_EQ(layout.parameters.size(), 2u);
  EXPECT_EQ(layout.parameters[0].ranges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_UAV);
  EXPECT_EQ(layout.parameters[0].ranges[0].NumDescriptors, 2u);
  EXPECT_EQ(layout.parameters[1].constants.RegisterSpace, 10u);
  EXPECT_EQ(layout.parameters[1].constants.Num32BitValues, 4u);
}

TEST_F(GpuRootSignatures, CreationChecksTheBytesAndTheNodeMask) {
  Description d;
  d.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0)});
  const auto desc = d.versioned();
  ComPtr<ID3DBlob> blob;
  ASSERT_EQ(D3D12SerializeVersionedRootSignature(&desc, blob.put(), nullptr), S_OK);
  // Copied out of the blob so that altered variants can be made while the original bytes stay
  // intact for the last call.
  std::vector<BYTE> bytes(static_cast<BYTE*>(blob->GetBufferPointer()),
                          static_cast<BYTE*>(blob->GetBufferPointer()) + blob->GetBufferSize());
  ComPtr<ID3D12RootSignature> signature;
  // One node: mask 2 names a node the device does not have.
  EXPECT_EQ(device->CreateRootSignature(2, bytes.data(), bytes.size(), IID_PPV_ARGS(signature.put())), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidDescription, {"CreateRootSignature", "node mask"});
  std::vector<BYTE> flipped = bytes;
  flipped[0] ^= 0xFF;
  std::vector<BYTE> longer = bytes;
  longer.push_back(0);
  // A table claiming a billion ranges must be refused before anything is
  // reserved for them.
  std::vector<BYTE> huge = bytes;
  // Little-endian bytes of 0x3FFFFFFF, or 1,073,741,823. Offset 28 is where the range count lies
  // for this description of a single table, so it has to follow any change to the serialised
  // layout or to the description.
  huge[28] = 0xFF;
  huge[29] = 0xFF;
  huge[30] = 0xFF;
  huge[31] = 0x3F;
  // std::pair deduces const char* from each literal, whatever its length, which gives the four
  // elements the one common type a braced list needs.
  for (const auto& [what, b] : {std::pair{"truncated", std::vector<BYTE>(bytes.begin(), bytes.end() - 1)},
                                std::pair{"not ours", flipped}, std::pair{"trailing byte", longer},
                                std::pair{"huge count", huge}}) {
    EXPECT_EQ(device->CreateRootSignature(0, b.data(), b.size(), IID_PPV_ARGS(signature.put())), E_INVALIDARG) << what;
    expectOneMessage(gpu::testing::kMessageInvalidRootSignature, {"CreateRootSignature"});
  }
  EXPECT_EQ(device->CreateRootSignature(0, nullptr, 0, IID_PPV_ARGS(signature.put())), E_INVALIDARG);
  expectOneMessage(gpu::testing::kMessageInvalidRootSignature, {"CreateRootSignature"});
  // The untouched bytes still succeed, which ties the refusals above to the alterations and shows
  // that they left the device usable.
  EXPECT_EQ(device->CreateRootSignature(0, bytes.data(), bytes.size(), IID_PPV_ARGS(signature.put())), S_OK);
}

class GpuRootSignaturesOnVersionOne : public GpuRootSignatures {
 protected:
  // Offers a single adapter whose highest root signature version is 1.0.
  std::vector<gpu::AdapterConfig> adapters() const override {
    gpu::AdapterConfig a;
    a.rootSignatureVersion = D3D_ROOT_SIGNATURE_VERSION_1_0;
    return {a};
  }
};

TEST_F(GpuRootSignaturesOnVersionOne, VersionOnePointOneFallsBackAndLosesItsFlags) {
  // The field works both ways: it goes in as the highest version the caller knows and comes back
  // lowered to what the device supports, here from 1.1 to 1.0.
  D3D12_FEATURE_DATA_ROOT_SIGNATURE feature{D3D_ROOT_SIGNATURE_VERSION_1_1};
  ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &feature, sizeof(feature)), S_OK);
  EXPECT_EQ(feature.HighestVersion, D3D_ROOT_SIGNATURE_VERSION_1_0);
  Description d;
  d.table({range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC)})
      .view(D3D12_ROOT_PARAMETER_TYPE_CBV, 1, 0, D3D12_ROOT_DESCRIPTOR_FLAG_DATA_STATIC);
  // Passing the reported version makes the D3DX12 helper convert the 1.1 description to 1.0. The
  // 1.0 structures have no field for range or descriptor flags, so both DATA_STATIC flags come
  // back as NONE while counts and registers survive.
  const gpu::RootSignatureLayout layout = roundTrip(d, feature.HighestVersion);
  EXPECT_EQ(layout.version, D3D_ROOT_SIGNATURE_VERSION_1_0);
  ASSERT_EQ(layout.parameters.size(), 2u);
  EXPECT_EQ(layout.parameters[0].ranges[0].Flags, D3D12_DESCRIPTOR_RANGE_FLAG_NONE);
  EXPECT_EQ(layout.parameters[0].ranges[0].NumDescriptors, 2u);
  EXPECT_EQ(layout.parameters[1].descriptor.Flags, D3D12_ROOT_DESCRIPTOR_FLAG_NONE);
  EXPECT_EQ(layout.parameters[1].descriptor.ShaderRegister, 1u);
  // The same description on a 1.1 device keeps its flags.
  const gpu::RootSignatureLayout kept = roundTrip(d, D3D_ROOT_SIGNATURE_VERSION_1_1);
  EXPECT_EQ(kept.version, D3D_ROOT_SIGNATURE_VERSION_1_1);
  EXPECT_EQ(kept.parameters[0].ranges[0].Flags, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC);
}

}  // namespace
