#include "vendor/kits.h"

#include <mutex>

#include "kit_state.h"

namespace vendor {
namespace {

struct Store {
  std::mutex mutex;
  Kits kits;
  KitSession session;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

void setKits(Kits kits) {
  std::lock_guard lock(store().mutex);
  store().kits = std::move(kits);
  store().session = KitSession{};
}

void resetKits() { setKits(Kits{}); }

Kits currentKits() {
  std::lock_guard lock(store().mutex);
  return store().kits;
}

void withKits(const std::function<void(const Kits&, KitSession&)>& f) {
  std::lock_guard lock(store().mutex);
  f(store().kits, store().session);
}

}  // namespace vendor
