#pragma once
// A read-back buffer mapped for the CPU while the object lives; a failed map
// is reported as the Direct3D error of the caller's function.
#include <cstdint>

#include "gpu/d3d12.h"
#include "kldx/d3d/com/d3d_report.h"

namespace kldx {

class MappedReadback {
 public:
  MappedReadback(ID3D12Resource* buffer, const char* where, int line) : buffer_(buffer) {
    void* data = nullptr;
    const HRESULT hr = buffer_->Map(0, nullptr, &data);
    if (FAILED(hr)) {
      reportD3DError(hr, where, line);
      return;
    }
    data_ = static_cast<const uint8_t*>(data);
  }
  ~MappedReadback() {
    if (data_) buffer_->Unmap(0, nullptr);
  }
  MappedReadback(const MappedReadback&) = delete;
  MappedReadback& operator=(const MappedReadback&) = delete;

  // Null when the map failed.
  const uint8_t* data() const { return data_; }

 private:
  ID3D12Resource* buffer_;
  const uint8_t* data_ = nullptr;
};

}  // namespace kldx
