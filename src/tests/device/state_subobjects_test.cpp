/*
 * Assembles ray-tracing pipeline descriptions from subobjects and checks both the array laid out
 * for D3D12 and the state object created from it on the software device. Several tests let fill()
 * put six subobjects in a wrapper, then either lay them out and follow the pointers, or create the
 * state object and look at live objects or the log. The index of a subobject is the order in which
 * it was added, and both fill() and the tests rely on it.
 */
#include "kldx/d3d/state_subobjects.h"

#include <gtest/gtest.h>

#include <string>

#include "kldx/d3d/root_signature_desc.h"
#include "kldx/d3d/scene_root_signatures.h"
#include "render_log_capture.h"
#include "software_device_test.h"

namespace {

using namespace kldx;

class StateSubobjectsTest : public kldx_test::SoftwareDeviceTest {
 protected:
  // The device is still needed for both queries, so they run before the base class resets it.
  // Objects local to a test body are already destroyed here, so a nonzero count means something
  // kept a reference.
  void TearDown() override {
    gpu::testing::takeMessages(device.get());
    EXPECT_EQ(gpu::testing::liveObjects(device.get()), 0u);
    SoftwareDeviceTest::TearDown();
  }

  ComPtr<ID3D12RootSignature> rootSignature(D3D12_ROOT_SIGNATURE_FLAGS flags) {
    RootSignatureDescWrapper wrapper;
    ComPtr<ID3D12RootSignature> rs;
    wrapper.createRootSignature(rs, device, nullptr, flags);
    return rs;
  }

  // A pipeline of one ray-generation export with the two configurations and
  // the global root signature; the local one is associated with the export.
  void fill(PipelineStateObjectWrapper& wrapper, const wchar_t* exportName) {
    // This array dies when fill() returns, yet tests read the association's names afterwards, so
    // the subobjects must keep their own copy of it.
    const wchar_t* exports[] = {exportName};
    wrapper.add(new DXILLibraySubObject(exports, 1));
    auto* shader = new ShaderConfigSubObject;
    // Payload of at most 48 bytes and attributes of at most 8, which is room for the two floats of
    // triangle barycentrics.
    shader->desc = {48, 8};
    wrapper.add(shader);
    auto* pipeline = new PipelineConfigSubObject;
    pipeline->desc = {2};
    wrapper.add(pipeline);
    // The scene's layout, whose registers the library's kernels reach.
    wrapper.add(new GlobalRootSignatureSubObject(createSceneGlobalRootSignature(device)));
    wrapper.add(new LocalRootSignatureSubObject(rootSignature(D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE)));
    // Index 4 is the local root signature: library 0, shader configuration 1, pipeline
    // configuration 2, global signature 3. Adding something before it means changing this number.
    wrapper.add(new ExportAssociationSubObject(4, exports, 1));
  }

};

TEST_F(StateSubobjectsTest, ArrayCapacityFollowsTheStepOf100) {
  // A count that is a multiple of 100 already takes the next step: 99 fits in 100, but 100 gives
  // 200.
  for (const auto& [count, capacity] : {std::pair{99, 100}, std::pair{100, 200}, std::pair{1, 100}}) {
    PipelineStateObjectWrapper wrapper;
    for (int i = 0; i < count; ++i) wrapper.add(new PipelineConfigSubObject);
    PipelineStateObjectWrapper::SubobjectArray array;
    wrapper.layOut(array);
    EXPECT_EQ(array.count(), count);
    EXPECT_EQ(array.capacity(), capacity) << count;
  }
}

TEST_F(StateSubobjectsTest, AssociationPointsAtItsArrayEntry) {
  PipelineStateObjectWrapper wrapper;
  fill(wrapper, L"sp_raygen_stages_pathTracing");
  PipelineStateObjectWrapper::SubobjectArray array;
  wrapper.layOut(array);
  ASSERT_EQ(array.count(), 6);
  auto* association = static_cast<ExportAssociationSubObject*>(wrapper.subobjects[5]);
  // The pointer refers to the laid-out array, so it is meaningful after layOut() and while that
  // array lives.
  EXPECT_EQ(association->desc.pSubobjectToAssociate, &array[4]);
  EXPECT_EQ(array[4].Type, D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE);
  EXPECT_EQ(array[5].pDesc, &association->desc);
  ASSERT_EQ(association->desc.NumExports, 1u);
  EXPECT_EQ(std::wstring(association->desc.pExports[0]), L"sp_raygen_stages_pathTracing");
}

TEST_F(StateSubobjectsTest, LibraryCopiesItsExportNames) {
  std::wstring name = L"rayGenFindDist";
  const wchar_t* exports[] = {name.c_str()};
  DXILLibraySubObject library(exports, 1);
  // Reassigning the string invalidates the characters that exports points to, so a library that
  // stored the pointer would fail below.
  name = L"changed";
  EXPECT_EQ(library.subobject.Type, D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY);
  EXPECT_EQ(library.subobject.pDesc, &library.desc);
  EXPECT_EQ(library.desc.DXILLibrary.BytecodeLength, kShaderLibraryLength);
  ASSERT_EQ(library.desc.NumExports, 1u);
  EXPECT_EQ(std::wstring(library.desc.pExports[0].Name), L"rayGenFindDist");
  EXPECT_EQ(library.desc.pExports[0].ExportToRename, nullptr);
}

TEST_F(StateSubobjectsTest, CreatesThePipelineAndReleasesRootSignaturesOnce) {
  ComPtr<ID3D12StateObject> stateObject;
  {
    PipelineStateObjectWrapper wrapper;
    fill(wrapper, L"sp_raygen_stages_pathTracing");
    EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::RootSignature), 2u);
    wrapper.createStateObject(stateObject, device);
    ASSERT_TRUE(stateObject);
  }
  // The wrapper is gone at this point and the state object goes next; after both, neither
  // signature may have a reference left.
  stateObject.reset();
  EXPECT_EQ(gpu::testing::liveObjects(device.get(), gpu::testing::ObjectKind::RootSignature), 0u);
}

TEST_F(StateSubobjectsTest, RefusedCreationIsReportedWithItsLine) {
  kldx_test::LogCapture log;
  PipelineStateObjectWrapper wrapper;
  fill(wrapper, L"noSuchExport");
  ComPtr<ID3D12StateObject> stateObject;
  wrapper.createStateObject(stateObject, device);
  EXPECT_FALSE(stateObject);
  bool reported = false;
  for (const auto& line : log.texts()) {
    // The text includes a source line number, so moving the reporting statement in
    // createStateObject() requires updating 221 here.
    reported |= line.find("at kldx::PipelineStateObjectWrapper::createStateObject:221") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(StateSubobjectsTest, EmptyDeviceThrowsPointerError) {
  PipelineStateObjectWrapper wrapper;
  ComPtr<ID3D12StateObject> stateObject;
  try {
    wrapper.createStateObject(stateObject, {});
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

}  // namespace
