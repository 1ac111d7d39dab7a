#pragma once
// The scatter and shading libraries while they run: made when the render hub
// starts them, before anything else of the hub exists, and destroyed (which
// stops them) as the hub's last teardown step. The scatter library
// implements it; tests implement it with fakes.

namespace kldx {

class ScatterObjectKind;

class ScatterRuntime {
 public:
  virtual ~ScatterRuntime() = default;
  // The scatter objects the scenes make while the library runs; null: none.
  virtual ScatterObjectKind* objectKind() { return nullptr; }
};

}  // namespace kldx
