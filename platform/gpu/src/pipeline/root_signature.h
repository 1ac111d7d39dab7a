/*
 * Holds a layout and a node mask, both fixed at construction, as a device child that exposes them
 * read-only.
 */
#pragma once
// Root signatures made from serialised bytes.

#include "device/device_child.h"
#include "gpu/root_signature_layout.h"

namespace gpu {

class RootSignature final : public DeviceChild<ID3D12RootSignature> {
 public:
  RootSignature(Device& owner, RootSignatureLayout layout, UINT nodeMask)
      : DeviceChild(owner, testing::ObjectKind::RootSignature), layout_(std::move(layout)), nodeMask_(nodeMask) {}

  // The reference points into this object, so it is valid only while the root signature lives.
  const RootSignatureLayout& layout() const { return layout_; }
  UINT nodeMask() const { return nodeMask_; }

 private:
  const RootSignatureLayout layout_;
  const UINT nodeMask_;
};

}  // namespace gpu
