/*
 * Implements ID3DBlob as a reference-counted, zero-filled byte buffer whose size is fixed at
 * creation.
 */
#include "gpu/blob.h"

#include <vector>

#include "com_object.h"

namespace {

class Blob final : public gpu::ComObject<ID3DBlob> {
 public:
  explicit Blob(SIZE_T size) : bytes_(size) {}
  // An empty blob gives null.
  void* GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  SIZE_T GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

}  // namespace

// The caller receives the new object's one reference and must release it.
HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
  if (!blob) return E_POINTER;
  *blob = new Blob(size);
  return S_OK;
}
