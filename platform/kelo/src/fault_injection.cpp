#include "kelo/fault_injection.h"

#include "param_list_record.h"

#include <atomic>
#include <new>

namespace kelo {
namespace {

// The declarations left before the injected failure; negative: none.
std::atomic<int64_t> g_declarationsLeft{-1};

}  // namespace

void failDeclarationAfter(int64_t declarations) { g_declarationsLeft.store(declarations < 0 ? -1 : declarations); }

void checkDeclarationFault() {
  int64_t left = g_declarationsLeft.load();
  while (left >= 0) {
    if (g_declarationsLeft.compare_exchange_weak(left, left - 1)) {
      if (left == 0) throw std::bad_alloc();
      return;
    }
  }
}

}  // namespace kelo
