// One plug-in instance's parameter list: the objects set per definition, the
// undeclared ones by name, and the cache fields bound to inputs and outputs.

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "param_list_record.h"

namespace kelo {
namespace {

using KUtils::KeloParameterList;
using KUtils::KeloPluginParameter;

uint64_t interfaceOfKind(KeloParameterList::CacheKind kind) {
  switch (kind) {
    case KeloParameterList::kCacheTexture: return KUtils::kTextureInterfaceId;
    case KeloParameterList::kCacheTextureFloat: return KUtils::kTextureFloatInterfaceId;
    case KeloParameterList::kCacheTextureInt: return KUtils::kTextureIntInterfaceId;
    case KeloParameterList::kCacheTextureVector: return KUtils::kTextureVectorInterfaceId;
    case KeloParameterList::kCacheTextureMatrix: return KUtils::kTextureMatrixInterfaceId;
    case KeloParameterList::kCacheTextureTransform: return KUtils::kTextureTransformInterfaceId;
    default: return 0;
  }
}

// Writes an interface into a field of the kind's own pointer type, so the
// stored address is that of the right base sub-object.
void storeInterface(KeloParameterList::CacheKind kind, void* field, PluginInterface* iface) {
  switch (kind) {
    case KeloParameterList::kCacheTexture:
      *static_cast<KUtils::TextureInterface**>(field) = static_cast<KUtils::TextureInterface*>(iface);
      break;
    case KeloParameterList::kCacheTextureFloat:
      *static_cast<KUtils::TextureFloatInterface**>(field) = static_cast<KUtils::TextureFloatInterface*>(iface);
      break;
    case KeloParameterList::kCacheTextureInt:
      *static_cast<KUtils::TextureIntInterface**>(field) = static_cast<KUtils::TextureIntInterface*>(iface);
      break;
    case KeloParameterList::kCacheTextureVector:
      *static_cast<KUtils::TextureVectorInterface**>(field) = static_cast<KUtils::TextureVectorInterface*>(iface);
      break;
    case KeloParameterList::kCacheTextureMatrix:
      *static_cast<KUtils::TextureMatrixInterface**>(field) = static_cast<KUtils::TextureMatrixInterface*>(iface);
      break;
    case KeloParameterList::kCacheTextureTransform:
      *static_cast<KUtils::TextureTransformInterface**>(field) =
          static_cast<KUtils::TextureTransformInterface*>(iface);
      break;
    default:
      break;
  }
}

class ParamList final : public KeloParameterList {
 public:
  // Lists live on the core's heap, whichever library asks for them.
  static void* operator new(size_t size) {
    void* memory = memAlloc(size);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  static void operator delete(void* memory) { memFree(memory); }

  ParamList(const KUtils::KeloParameterListDesc* desc, const ParamListRecord* record)
      : desc_(desc), record_(record), slots_(record->entries.size(), nullptr) {}

  KeloPluginParameter* getParam(int index) override {
    return index >= 0 && index < static_cast<int>(slots_.size()) ? slots_[index] : nullptr;
  }

  KeloPluginParameter* getParam(const char* name) override {
    if (!name) return nullptr;
    const int index = findParamDefIndex(record_, name);
    if (index >= 0) return getParam(index);
    for (KeloPluginParameter* param : extras_) {
      if (std::strcmp(param->getName(), name) == 0) return param;
    }
    return nullptr;
  }

  int setParameter(KeloPluginParameter* param) override {
    const char* name = param ? param->getName() : nullptr;
    if (!name) return 0;
    const int index = findParamDefIndex(record_, name);
    if (index >= 0) {
      // Definitions declared after the list was made get their slot now.
      if (index >= static_cast<int>(slots_.size())) slots_.resize(index + 1, nullptr);
      slots_[index] = param;
    } else {
      storeExtra(param, name);
    }
    for (Cache& cache : caches_) {
      if (cache.index == index && (index >= 0 || cache.name == name)) refresh(cache);
    }
    return 1;
  }

  int getNumParams() override { return getNumParamDefs(record_); }

  int enumParams(KUtils::EnumParamsCallback* callback) override {
    int visited = 0;
    auto visit = [&](KeloPluginParameter* param) {
      if (!param) return true;
      ++visited;
      return !callback || callback->visit(param) != 0;
    };
    for (KeloPluginParameter* param : slots_) {
      if (!visit(param)) return visited;
    }
    for (KeloPluginParameter* param : extras_) {
      if (!visit(param)) return visited;
    }
    return visited;
  }

  const KUtils::KeloParameterListDesc* getListDesc() override { return desc_; }

  void setParamCacheField(const char* name, CacheKind kind, void* field) override {
    if (!name || !field) return;
    Cache& cache = caches_.emplace_back(Cache{name, findParamDefIndex(record_, name), kind, field});
    refresh(cache);
  }

  void setOutputParamCache(const char* name, PluginInterface* object) override {
    if (!name) return;
    for (Output& output : outputs_) {
      if (output.name == name) {
        output.object = object;
        return;
      }
    }
    outputs_.push_back(Output{name, object});
  }

  PluginInterface* getOutputParamCache(const char* name, uint64_t interfaceId) override {
    if (!name) return nullptr;
    for (const Output& output : outputs_) {
      if (output.name == name) {
        return output.object && output.object->getInterfaceID() == interfaceId ? output.object : nullptr;
      }
    }
    return nullptr;
  }

  void refreshCaches() override {
    for (Cache& cache : caches_) refresh(cache);
  }

 private:
  struct Cache {
    std::string name;
    int index;  // definition index, -1 for an undeclared name
    CacheKind kind;
    void* field;
  };
  struct Output {
    std::string name;
    PluginInterface* object;
  };

  void storeExtra(KeloPluginParameter* param, const char* name) {
    for (KeloPluginParameter*& extra : extras_) {
      if (std::strcmp(extra->getName(), name) == 0) {
        extra = param;
        return;
      }
    }
    extras_.push_back(param);
  }

  void refresh(const Cache& cache) {
    KeloPluginParameter* param = cache.index >= 0 ? getParam(cache.index) : getParam(cache.name.c_str());
    if (cache.kind == kCacheString) {
      const char* text = param ? param->getString(0, 0.0) : nullptr;
      if (!param) {
        const KUtils::KeloParamDef* def = getParamDef(record_, cache.index);
        if (def && def->type == KUtils::kParamString && def->hasDefault) text = def->defaultValue.text;
      }
      auto* field = static_cast<KUtils::CharString*>(cache.field);
      if (text) {
        field->assign(text);
      } else {
        field->clear();
      }
      return;
    }
    const char* output = nullptr;
    PluginBase* object = param ? param->getObject(0, 0.0, &output) : nullptr;
    if (cache.kind == kCachePlugin) {
      *static_cast<PluginBase**>(cache.field) = object;
      return;
    }
    PluginInterface* iface = nullptr;
    if (object && object != param && output) {
      // A link to a named output of another plug-in.
      KUtils::KeloPluginInterface* linked = KUtils::getKeloPluginInterface(object);
      KeloParameterList* list = linked ? linked->getParameterList() : nullptr;
      if (list) iface = list->getOutputParamCache(output, interfaceOfKind(cache.kind));
    } else if (object) {
      iface = object->getInterface(interfaceOfKind(cache.kind));
    }
    if (KUtils::isKindMarker(iface)) iface = nullptr;
    storeInterface(cache.kind, cache.field, iface);
  }

  const KUtils::KeloParameterListDesc* desc_;
  const ParamListRecord* record_;
  std::vector<KeloPluginParameter*> slots_;
  std::vector<KeloPluginParameter*> extras_;
  std::vector<Cache> caches_;
  std::vector<Output> outputs_;
};

}  // namespace

KUtils::KeloParameterList* newParameterList(const KUtils::KeloParameterListDesc* desc, ParamListRecord* record) {
  return record ? new ParamList(desc, record) : nullptr;
}

void deleteParameterList(KUtils::KeloParameterList* list) { delete list; }

void frameBeginDefault(KUtils::KeloParameterList* list, KUtils::KeloRenderer*) {
  if (list) list->refreshCaches();
}

}  // namespace kelo
