/*
 * Checks how RootSignatureDescWrapper turns descriptor tables, root constants and static samplers
 * into a root signature. Each test fills a wrapper, calls createRootSignature and then looks at
 * the returned pointer, at the wrapper's lastError, or at the layout read back from the created
 * object. Rule violations arrive as negative codes with a message in lastError, whereas an empty
 * device arrives as an exception. Because lastError outlives a later success, cases that inspect
 * it start from a fresh wrapper.
 */
#include "kldx/d3d/root_signature_desc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "software_device_test.h"

namespace {

using kldx::RootSignatureDescWrapper;
constexpr auto SRV = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto UAV = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;

// Two nodes, so creation covers every node of the device.
class RootSignatureDescTest : public kldx_test::SoftwareDeviceTest {
 protected:
  gpu::AdapterConfig adapterConfig() const override {
    gpu::AdapterConfig config;
    // The remaining settings keep the defaults of AdapterConfig.
    config.nodes.resize(2);
    return config;
  }
};

// One row of the rule table: build fills an empty wrapper, and the other fields say what creation
// must answer.
struct ValidationCase {
  const char* what;
  std::function<void(RootSignatureDescWrapper&)> build;
  int32_t code;  // 0: created
  // Null for rows with code 0, where it is not read.
  const char* message;
};

TEST_F(RootSignatureDescTest, ValidationRules) {
  const ValidationCase cases[] = {
      {"two tables in space 0, disjoint registers",
       [](RootSignatureDescWrapper& w) {
         // The registers t0 and t5 do not collide. The refusal comes from two tables having the
         // same space, whatever their ranges are. The table in space 2 sits between them so that
         // the message must name indices 0 and 2, not neighbours.
         w.newDescriptorTable(0)->addRange(SRV, 1, 0);
         w.newDescriptorTable(2);
         w.newDescriptorTable(0)->addRange(SRV, 1, 5);
       },
       -1,
       "Root signature cannot be created because some descriptor tables (0 and 2) share the same register space !"},
      {"unbounded range not last",
       [](RootSignatureDescWrapper& w) {
         // This empty table takes index 0, so the faulty range is reported as range 0 in table 1.
         // That shows which number in the message is the range and which the table.
         w.newDescriptorTable(1);
         auto* t = w.newDescriptorTable(0);
         t->addRange(SRV, RootSignatureDescWrapper::kUnbounded, 10);
         t->addRange(SRV, 1, 0);
       },
       -2, "Root signature cannot be created because only the last range can have infinite size (0 in 1)!"},
      {"unbounded last range",
       [](RootSignatureDescWrapper& w) {
         // An unbounded range is accepted at the end of a table; starting at t4, it also stays
         // clear of t0-t3.
         auto* t = w.newDescriptorTable(0);
         t->addRange(SRV, 4, 0);
         t->addRange(SRV, RootSignatureDescWrapper::kUnbounded, 4);
       },
       0, nullptr},
      {"t0-t3 and t3",
       [](RootSignatureDescWrapper& w) {
         // The range at u9 collides with nothing and separates the two offenders, which gives the
         // indices 0 and 2.
         auto* t = w.newDescriptorTable(0);
         t->addRange(SRV, 4, 0);
         t->addRange(UAV, 1, 9);
         t->addRange(SRV, 1, 3);
       },
       -3, "Root signature cannot be created because some register ranges overlap (0 and 2 in 0) !"},
      {"t0-t3 and u3 overlap too",
       [](RootSignatureDescWrapper& w) {
         // Direct3D keeps t and u registers apart, but the wrapper's rule compares the numbers
         // without the kind, so t3 and u3 count as a collision.
         auto* t = w.newDescriptorTable(0);
         t->addRange(SRV, 4, 0);
         t->addRange(UAV, 1, 3);
       },
       -3, "Root signature cannot be created because some register ranges overlap (0 and 1 in 0) !"},
      {"t0-t3 in space 0 and t3 in space 3",
       [](RootSignatureDescWrapper& w) {
         // The fourth argument replaces the table's space for this range. The same register number
         // in another space is no overlap.
         auto* t = w.newDescriptorTable(0);
         t->addRange(SRV, 4, 0);
         t->addRange(SRV, 1, 3, 3);
       },
       0, nullptr},
      {"aliasing SRVs at one offset on distinct registers",
       [](RootSignatureDescWrapper& w) {
         // Both descriptors use table offset 0 but registers t0 and t1. The overlap rule looks at
         // registers and not at offsets, so two registers may view one descriptor.
         auto* t = w.newDescriptorTable(0);
         t->addSRVAt(0, 0);
         t->addSRVAt(0, 1);
       },
       0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new wrapper for each row, because an error recorded by an earlier row would stay in
    // lastError.
    RootSignatureDescWrapper wrapper;
    c.build(wrapper);
    ComPtr<ID3D12RootSignature> rs;
    wrapper.createRootSignature(rs, device, L"Test", D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (c.code == 0) {
      EXPECT_TRUE(rs);
      EXPECT_FALSE(wrapper.lastError);
    } else {
      EXPECT_FALSE(rs);
      // The checks below dereference the head record, so a missing error has to end the test here.
      ASSERT_TRUE(wrapper.lastError);
      EXPECT_EQ(wrapper.lastError.getErrorCode(0), c.code);
      EXPECT_STREQ(wrapper.lastError.head()->message, c.message);
      EXPECT_STREQ(wrapper.lastError.head()->where, "kldx::RootSignatureDescWrapper::createRootSignature");
    }
  }
}

// The unbounded range is left out of the overlap rule; the serialiser then
// refuses it, and its text becomes the record's message under code -3.
TEST_F(RootSignatureDescTest, SerialiserRefusalCarriesItsText) {
  RootSignatureDescWrapper wrapper;
  auto* t = wrapper.newDescriptorTable(0);
  t->addRange(SRV, 4, 0);
  t->addRange(SRV, RootSignatureDescWrapper::kUnbounded, 2);
  ComPtr<ID3D12RootSignature> rs;
  wrapper.createRootSignature(rs, device, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE);
  EXPECT_FALSE(rs);
  ASSERT_TRUE(wrapper.lastError);
  EXPECT_EQ(wrapper.lastError.getErrorCode(0), -3);
  // The wording belongs to the serialiser, so the test requires only that there is some text and
  // that it is not one of the wrapper's own messages.
  EXPECT_STRNE(wrapper.lastError.head()->message, "");
  EXPECT_EQ(std::string(wrapper.lastError.head()->message).find("Root signature cannot be created"), std::string::npos);
}

// Traces the running offset. Three SRVs take offsets 0 to 2 and move it to 3. addSRVAt places its
// descriptor at offset 1 and leaves it at 3. Two UAVs then start at 3 and move it to 5.
TEST_F(RootSignatureDescTest, RangesTakeRunningOffsetsAndTheTableSpace) {
  RootSignatureDescWrapper wrapper;
  auto* t = wrapper.newDescriptorTable(4);
  t->addRange(SRV, 3, 0);
  t->addSRVAt(1, 7);
  t->addRange(UAV, 2, 0, 6);
  ASSERT_EQ(t->ranges.count(), 3);
  EXPECT_EQ(t->ranges[0].OffsetInDescriptorsFromTableStart, 0u);
  EXPECT_EQ(t->ranges[1].OffsetInDescriptorsFromTableStart, 1u);
  // No space was given for this range, so it inherits 4 from the table; the next range names 6
  // itself.
  EXPECT_EQ(t->ranges[1].RegisterSpace, 4u);
  EXPECT_EQ(t->ranges[2].OffsetInDescriptorsFromTableStart, 3u);
  EXPECT_EQ(t->ranges[2].RegisterSpace, 6u);
  EXPECT_EQ(t->runningOffset, 5u);
  t->addRange(SRV, RootSignatureDescWrapper::kUnbounded, 100);
  EXPECT_EQ(t->ranges[3].OffsetInDescriptorsFromTableStart, 5u);
  // An unbounded range has no size to add, so the running offset stays where that range began.
  EXPECT_EQ(t->runningOffset, 5u);
}

// Tables become parameters in the order they were made, not in the order of their spaces, and the
// constants follow as the last one. Two tables and the constants give three parameters, with the
// constants at index 2.
TEST_F(RootSignatureDescTest, TablesInOrderThenConstantsAtB0Space10) {
  RootSignatureDescWrapper wrapper;
  wrapper.newDescriptorTable(1)->addRange(SRV, 2, 0);
  wrapper.newDescriptorTable(0)->addRange(UAV, 1, 0);
  wrapper.rootConstantCount = 5;
  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.ShaderRegister = 5;
  wrapper.staticSamplers.append(sampler);
  ComPtr<ID3D12RootSignature> rs;
  wrapper.createRootSignature(rs, device, nullptr, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
  ASSERT_TRUE(rs);
  const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(rs.get());
  EXPECT_EQ(layout.version, D3D_ROOT_SIGNATURE_VERSION_1);
  EXPECT_EQ(layout.flags, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
  ASSERT_EQ(layout.parameters.size(), 3u);
  // at() throws on a parameter without ranges, where plain indexing would read out of bounds.
  EXPECT_EQ(layout.parameters[0].ranges.at(0).RegisterSpace, 1u);
  EXPECT_EQ(layout.parameters[0].ranges.at(0).NumDescriptors, 2u);
  EXPECT_EQ(layout.parameters[1].ranges.at(0).RangeType, UAV);
  EXPECT_EQ(layout.parameters[2].type, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
  EXPECT_EQ(layout.parameters[2].constants.ShaderRegister, 0u);
  EXPECT_EQ(layout.parameters[2].constants.RegisterSpace, 10u);
  EXPECT_EQ(layout.parameters[2].constants.Num32BitValues, 5u);
  ASSERT_EQ(layout.samplers.size(), 1u);
  EXPECT_EQ(layout.samplers[0].ShaderRegister, 5u);
}

// Without tables the constants move to parameter index 0, so their index equals the number of
// tables. Their register space stays 10.
TEST_F(RootSignatureDescTest, ConstantsOnlyMakeOneParameter) {
  RootSignatureDescWrapper wrapper;
  wrapper.rootConstantCount = 1;
  ComPtr<ID3D12RootSignature> rs;
  wrapper.createRootSignature(rs, device, L"Constants", D3D12_ROOT_SIGNATURE_FLAG_NONE);
  ASSERT_TRUE(rs);
  const gpu::RootSignatureLayout layout = gpu::testing::rootSignatureLayout(rs.get());
  ASSERT_EQ(layout.parameters.size(), 1u);
  EXPECT_EQ(layout.parameters[0].type, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
  EXPECT_EQ(layout.parameters[0].constants.RegisterSpace, 10u);
}

TEST_F(RootSignatureDescTest, FirstErrorSurvivesALaterSuccess) {
  RootSignatureDescWrapper wrapper;
  auto* t = wrapper.newDescriptorTable(0);
  t->addRange(SRV, 4, 0);
  t->addRange(SRV, 1, 3);
  ComPtr<ID3D12RootSignature> rs;
  wrapper.createRootSignature(rs, device, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE);
  ASSERT_FALSE(rs);
  // Drops the second range, the one at t3 that collided with t0-t3, so the same wrapper can now
  // succeed.
  t->ranges.setCount(1);
  wrapper.createRootSignature(rs, device, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE);
  EXPECT_TRUE(rs);
  // The old code is still there beside a valid signature. Whether a call succeeded must therefore
  // be read from the returned pointer, not from lastError.
  EXPECT_EQ(wrapper.lastError.getErrorCode(0), -3);
}

TEST_F(RootSignatureDescTest, EmptyDeviceThrowsPointerError) {
  RootSignatureDescWrapper wrapper;
  ComPtr<ID3D12RootSignature> rs;
  try {
    wrapper.createRootSignature(rs, {}, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

}  // namespace
