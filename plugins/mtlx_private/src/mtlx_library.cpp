// The library's registration and its only export. The library descriptor is
// built before every descriptor and destroyed after them; the registry then
// builds the helper-parameter tables and registers every node type in table
// order, linking each one in front of the registration list.

#include <kelo/parameter_list.h>

#include <array>
#include <optional>

#include "mtlx_desc.h"
#include "mtlx_registration.h"

namespace mtlx_private {
namespace {

DescNode* g_descList = nullptr;
uint32_t g_descCount = 0;

// Frees every node of the registration list and empties it.
void freeDescList() {
  DescNode*& head = *getDescList();
  while (head) {
    DescNode* next = head->next;
    delete head;
    head = next;
  }
}

class VersionInfo final : public PluginLibVersionInfoInterface {
 public:
  PluginBase* getOwner() const override { return nullptr; }
  int32_t getApiMajorVersion() const override { return 6; }
};

class LibDesc final : public PluginLibDesc {
 public:
  LibDesc() { addInterface(&version_, 0); }
  // Runs after every descriptor is gone: only the list's nodes are left.
  ~LibDesc() override {
    freeDescList();
    removeInterface(&version_);
  }

  const char* getName() const override { return "MaterialX"; }
  const char* getDescription() const override { return "Kelo MaterialX implementation"; }
  // Walks from the type registered last to the first; with a callback, the
  // number of descriptors handed over, the one that stopped the walk
  // included.
  int32_t enumerate(EnumPluginDescCallback* callback) override {
    if (!callback) return static_cast<int32_t>(*getDescCount());
    int32_t visited = 0;
    for (DescNode* node = *getDescList(); node; node = node->next) {
      ++visited;
      if (!callback->visit(node->desc)) break;
    }
    return visited;
  }

 private:
  VersionInfo version_;
};

class Registry {
 public:
  // A failure while a type registers must not leave the static initialiser
  // (the loader would end the process): everything built so far is
  // destroyed and the library offers no descriptor.
  Registry() noexcept {
    try {
      tables_.emplace();
      for (size_t i = 0; i < kDescRowCount; ++i) {
        const MtlxDescRow& row = kDescRows[i];
        descs_[i].emplace(row, row.paramTable < 0 ? nullptr : tables_->byIndex[row.paramTable]);
        ++*getDescCount();
        *getDescList() = new DescNode{&*descs_[i], *getDescList()};
      }
      complete_ = true;
    } catch (...) {
      freeDescList();
      *getDescCount() = 0;
      for (size_t i = kDescRowCount; i-- > 0;) descs_[i].reset();
      tables_.reset();
    }
  }
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  bool complete() const { return complete_; }

 private:
  // Declared before the descriptors, so destroyed after them.
  std::optional<MtlxParamTableSet> tables_;
  std::array<std::optional<MtlxNodeDesc>, kDescRowCount> descs_;
  bool complete_ = false;
};

// Definition order is construction order within this file.
LibDesc g_library;
const Registry g_registry;

}  // namespace

DescNode** getDescList() { return &g_descList; }
uint32_t* getDescCount() { return &g_descCount; }

}  // namespace mtlx_private

extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() {
  return mtlx_private::g_registry.complete() ? &mtlx_private::g_library : nullptr;
}
