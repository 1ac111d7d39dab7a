#pragma once
// The object behind a shared handle: one reference on it, and the name the
// caller gave, which is only recorded.

#include <string>

#include "gpu/com.h"
#include "win32/handle.h"

namespace gpu {

class SharedObject final : public win32::HandleObject {
 public:
  SharedObject(IUnknown* object, std::wstring name) : object(object), name(std::move(name)) {}
  const ComPtr<IUnknown> object;
  const std::wstring name;
};

}  // namespace gpu
