/*
 * Keeps one store for the process: the kits that were set, if any, and the session of what callers
 * have done with them, both behind one mutex. Readers get the set kits or else kits built afresh
 * from the configured adapters. Setting or resetting replaces the kits and clears the session in
 * one locked step.
 */
#include "vendor/kits.h"

#include <mutex>
#include <optional>
#include <utility>

#include "gpu/adapter_config.h"
#include "gpu/wide_text.h"
#include "kit_state.h"

namespace vendor {
namespace {

constexpr UINT kNvidiaVendorId = 0x10DE;

struct Store {
  std::mutex mutex;
  // The kits a test set; nothing while the machine's own kits answer.
  std::optional<Kits> set;
  KitSession session;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

Kits machineKits() {
  Kits kits;
  for (const gpu::AdapterConfig& adapter : gpu::configuredAdapters()) {
    if (adapter.vendorId != kNvidiaVendorId || adapter.software) continue;
    NvidiaGpu nvidia;
    nvidia.fullName = gpu::narrow(adapter.description.c_str());
    nvidia.luid = adapter.luid;
    kits.nvapi.gpus.push_back(std::move(nvidia));
  }
  kits.nvapi.present = !kits.nvapi.gpus.empty();
  return kits;
}

void setKits(Kits kits) {
  std::lock_guard lock(store().mutex);
  store().set = std::move(kits);
  store().session = KitSession{};
}

void resetKits() {
  std::lock_guard lock(store().mutex);
  store().set.reset();
  store().session = KitSession{};
}

Kits currentKits() {
  std::lock_guard lock(store().mutex);
  return store().set ? *store().set : machineKits();
}

void withKits(const std::function<void(const Kits&, KitSession&)>& f) {
  // Held for the whole callback; the mutex is not recursive, so `f` must not call any function
  // here that takes it.
  std::lock_guard lock(store().mutex);
  if (store().set)
    f(*store().set, store().session);
  else
    f(machineKits(), store().session);
}

}  // namespace vendor
