#include "vendor/kits.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/adapter_config.h"
#include "gpu/wide_text.h"
#include "kit_state.h"

namespace vendor {
namespace {

constexpr UINT kNvidiaVendorId = 0x10DE;

// The NVIDIA hardware adapters configured now, as NvAPI lists them.
std::vector<NvidiaGpu> nvidiaGpus() {
  std::vector<NvidiaGpu> gpus;
  for (const gpu::AdapterConfig& adapter : gpu::configuredAdapters()) {
    if (adapter.vendorId != kNvidiaVendorId || adapter.software) continue;
    NvidiaGpu nvidia;
    nvidia.fullName = gpu::narrow(adapter.description.c_str());
    nvidia.luid = adapter.luid;
    gpus.push_back(std::move(nvidia));
  }
  return gpus;
}

Kits kitsFor(std::vector<NvidiaGpu> gpus) {
  Kits kits;
  kits.nvapi.gpus = std::move(gpus);
  kits.nvapi.present = !kits.nvapi.gpus.empty();
  return kits;
}

// Whether two lists name the same adapters: the machine's kits differ only
// by them.
bool sameGpus(const std::vector<NvidiaGpu>& a, const std::vector<NvidiaGpu>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const NvidiaGpu& x, const NvidiaGpu& y) {
    return x.fullName == y.fullName && x.luid.LowPart == y.luid.LowPart && x.luid.HighPart == y.luid.HighPart;
  });
}

struct Store {
  std::mutex mutex;
  // The kits a test set; nothing while the machine's own kits answer.
  std::optional<Kits> set;
  KitSession session;
  // The machine's kits as last made, kept while the adapters they were made
  // for stay the same.
  std::optional<Kits> machine;

  // The kits that answer now; called under the lock.
  const Kits& answering() {
    if (set) return *set;
    std::vector<NvidiaGpu> gpus = nvidiaGpus();
    if (!machine || !sameGpus(machine->nvapi.gpus, gpus)) machine = kitsFor(std::move(gpus));
    return *machine;
  }
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

Kits machineKits() { return kitsFor(nvidiaGpus()); }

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
  return store().answering();
}

void withKits(const std::function<void(const Kits&, KitSession&)>& f) {
  std::lock_guard lock(store().mutex);
  Store& s = store();
  f(s.answering(), s.session);
}

}  // namespace vendor
