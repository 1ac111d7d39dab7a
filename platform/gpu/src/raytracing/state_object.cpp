// CPU shader libraries, and ray-tracing state objects made from them with
// the checks the runtime makes.
#include "raytracing/state_object.h"

#include <cstring>
#include <mutex>
#include <set>

#include "pipeline/binding.h"
#include "device/device.h"
#include "pipeline/root_signature.h"

namespace gpu {
namespace {

// Keeps a process-wide registry of named shader libraries and turns ray-tracing pipeline
// descriptions into state objects. CreateStateObject has gather sort the sub-objects first, then
// checks hit groups, associations, shader configurations and register bindings, in that order,
// since each step uses what the ones before it settled. The first failed check ends the call with
// a reported message and no object. What passes becomes a list of entries, and the StateObject
// constructor stamps each with an identifier. entryOf later reads that identifier to get back to
// the entry, so the two must agree on its byte layout.
constexpr const char* kCreate = "ID3D12Device5::CreateStateObject";
constexpr UINT32 kIdentifierMagic = 0x44495250;  // "PRID"
// The prefix goes in front of the library name in shaderLibraryToken and is cut off again in
// gather, so both must use this constant.
constexpr char kLibraryPrefix[] = "library:";

// The mutex guards the whole two-level map, library name first and export name second. The exports
// themselves are const and shared, so they can be read without the lock once their pointer is
// held.
struct Libraries {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, std::shared_ptr<const ShaderExport>>> byName;
};

// A function-local static is built on first use, and that is thread-safe, so libraries can be
// registered from static initialisers in other source files whatever order those run in.
Libraries& libraries() {
  static Libraries instance;
  return instance;
}

const char* stageName(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::RayGeneration: return "ray-generation";
    case ShaderStage::Miss: return "miss";
    case ShaderStage::ClosestHit: return "closest-hit";
    case ShaderStage::AnyHit: return "any-hit";
    case ShaderStage::Intersection: return "intersection";
    case ShaderStage::Callable: return "callable";
  }
  return "unknown";
}

const char* subobjectName(D3D12_STATE_SUBOBJECT_TYPE type) {
  switch (type) {
    case D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG: return "STATE_OBJECT_CONFIG";
    case D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE: return "GLOBAL_ROOT_SIGNATURE";
    case D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE: return "LOCAL_ROOT_SIGNATURE";
    case D3D12_STATE_SUBOBJECT_TYPE_NODE_MASK: return "NODE_MASK";
    case D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY: return "DXIL_LIBRARY";
    case D3D12_STATE_SUBOBJECT_TYPE_EXISTING_COLLECTION: return "EXISTING_COLLECTION";
    case D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION: return "SUBOBJECT_TO_EXPORTS_ASSOCIATION";
    case D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION: return "DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION";
    case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG: return "RAYTRACING_SHADER_CONFIG";
    case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG: return "RAYTRACING_PIPELINE_CONFIG";
    case D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP: return "HIT_GROUP";
  }
  return "unknown";
}

// The shaders an entry runs: its own, or its hit group's.
std::vector<const ShaderExport*> shadersOf(const PipelineEntry& e) {
  // An entry without a group must have a shader, because the constructor dereferences each pointer
  // returned here. A group's missing shaders are left out for the same reason.
  if (!e.group) return {e.shader.get()};
  std::vector<const ShaderExport*> out;
  for (const auto* s : {e.group->closestHit.get(), e.group->anyHit.get(), e.group->intersection.get()}) {
    if (s) out.push_back(s);
  }
  return out;
}

// Each char becomes one wide character with no decoding, so ASCII names come through unchanged.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
// A null name becomes an empty string, so callers can look it up or test it with empty() without a
// null check of their own.
std::wstring wide(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }
std::string narrowed(const std::wstring& text) { return narrow(text.c_str()); }

// Why a state-object description is refused, naming the sub-object.
struct Refusal {
  std::string text;
};

// Builds texts such as "sub-object 3 (HIT_GROUP): no description", where the number is the
// position in the caller's array, counted from 0.
Refusal refusal(UINT index, D3D12_STATE_SUBOBJECT_TYPE type, const std::string& why) {
  return {"sub-object " + std::to_string(index) + " (" + subobjectName(type) + "): " + why};
}

// What a description gathers before it is checked as a whole.
struct Gathered {
  // Keyed by the name the pipeline exports, which may differ from the shader's name in its
  // library. All libraries of the description share this one map.
  std::map<std::wstring, std::shared_ptr<const ShaderExport>> exports;
  // The index is kept beside each description so that a later refusal can still name its
  // sub-object. The strings inside still belong to the caller.
  std::vector<std::pair<UINT, D3D12_HIT_GROUP_DESC>> groups;
  // These point into the caller's description and hold only while CreateStateObject runs. The key
  // is the sub-object's index, which is also what associations are resolved to.
  std::map<UINT, const D3D12_RAYTRACING_SHADER_CONFIG*> shaderConfigs;
  std::map<UINT, RootSignature*> localSignatures;
  std::vector<std::pair<UINT, const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION*>> associations;
  RootSignature* global = nullptr;
  // Empty means that no pipeline configuration was seen, which is different from a declared depth
  // of 0.
  std::optional<UINT> recursion;
};

// Makes one pass that checks each sub-object by itself and files it in g. Anything that depends on
// another sub-object waits until the pass is over, so a hit group may come before the library it
// imports from. A refusal stops the pass and leaves g partly filled.
std::optional<Refusal> gather(const D3D12_STATE_OBJECT_DESC& desc, Gathered& g) {
  for (UINT i = 0; i < desc.NumSubobjects; ++i) {
    const D3D12_STATE_SUBOBJECT& sub = desc.pSubobjects[i];
    if (!sub.pDesc) return refusal(i, sub.Type, "no description");
    switch (sub.Type) {
      case D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY: {
        const auto* lib = static_cast<const D3D12_DXIL_LIBRARY_DESC*>(sub.pDesc);
        const std::string token = kernelNameOf(lib->DXILLibrary.pShaderBytecode, lib->DXILLibrary.BytecodeLength);
        // rfind with position 0 can match only at the start, so this tests for the prefix without
        // searching the rest of the token.
        const bool isLibrary = token.rfind(kLibraryPrefix, 0) == 0;
        // sizeof counts the terminating zero, hence the minus one: the array has 9 bytes and the
        // prefix 8 characters, so "library:shadows" gives "shadows".
        const std::string name = isLibrary ? token.substr(sizeof(kLibraryPrefix) - 1) : token;
        // A token without the prefix gets an empty map and is refused just below, with the token
        // itself in the message. An unregistered library and one with no exports end there too.
        const auto all = isLibrary ? shaderLibrary(name) : decltype(shaderLibrary(name)){};
        if (name.empty() || all.empty()) return refusal(i, sub.Type, "no CPU shader library is registered as '" + name + "'");
        std::vector<std::pair<std::wstring, std::string>> wanted;  // exported name, library name
        // A library that lists no exports gives all of them under their own names.
        if (lib->NumExports == 0) {
          for (const auto& [n, e] : all) wanted.emplace_back(wide(n), n);
        }
        for (UINT k = 0; k < lib->NumExports; ++k) {
          const D3D12_EXPORT_DESC& x = lib->pExports[k];
          const std::wstring exported = wide(x.Name);
          // With a rename, Name is what the pipeline calls the shader and ExportToRename is what
          // the library calls it. Name "Hit2" with ExportToRename "Hit" looks up "Hit" and exports
          // it as "Hit2".
          wanted.emplace_back(exported, narrowed(x.ExportToRename ? wide(x.ExportToRename) : exported));
        }
        for (const auto& [exported, inLibrary] : wanted) {
          const auto it = all.find(inLibrary);
          if (it == all.end()) {
            return refusal(i, sub.Type, "library '" + name + "' has no export '" + inLibrary + "'");
          }
          // emplace leaves an existing entry alone and reports false, which catches a name
          // repeated within one library as well as one already given by an earlier library.
          if (!g.exports.emplace(exported, it->second).second) {
            return refusal(i, sub.Type, "export '" + narrowed(exported) + "' is given twice");
          }
        }
        break;
      }
      case D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP:
        g.groups.emplace_back(i, *static_cast<const D3D12_HIT_GROUP_DESC*>(sub.pDesc));
        break;
      case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG: {
        const auto* c = static_cast<const D3D12_RAYTRACING_SHADER_CONFIG*>(sub.pDesc);
        if (c->MaxAttributeSizeInBytes > D3D12_RAYTRACING_MAX_ATTRIBUTE_SIZE_IN_BYTES) {
          return refusal(i, sub.Type, "attributes may take at most 32 bytes");
        }
        g.shaderConfigs[i] = c;
        break;
      }
      case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG: {
        const UINT depth = static_cast<const D3D12_RAYTRACING_PIPELINE_CONFIG*>(sub.pDesc)->MaxTraceRecursionDepth;
        // Even a second configuration equal to the first is refused. A depth of 31 passes the next
        // check and 32 does not.
        if (g.recursion) return refusal(i, sub.Type, "a second pipeline configuration");
        if (depth > D3D12_RAYTRACING_MAX_DECLARABLE_TRACE_RECURSION_DEPTH) {
          return refusal(i, sub.Type, "a recursion depth of " + std::to_string(depth) + " is above 31");
        }
        g.recursion = depth;
        break;
      }
      case D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE:
      case D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE: {
        const bool local = sub.Type == D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE;
        ID3D12RootSignature* rs =
            local ? static_cast<const D3D12_LOCAL_ROOT_SIGNATURE*>(sub.pDesc)->pLocalRootSignature
                  : static_cast<const D3D12_GLOBAL_ROOT_SIGNATURE*>(sub.pDesc)->pGlobalRootSignature;
        auto* signature = implOf<RootSignature>(rs);
        if (!signature) return refusal(i, sub.Type, "no root signature");
        const bool flaggedLocal = (signature->layout().flags & D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE) != 0;
        // The flag inside the root signature must agree with the kind of sub-object that carries
        // it, so a mismatch is refused in either direction.
        if (flaggedLocal != local) {
          return refusal(i, sub.Type, local ? "the root signature lacks D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE"
                                            : "a local root signature given as the global one");
        }
        if (local) {
          // Several local root signatures may be given, since associations choose between them by
          // index. Only one global signature is accepted.
          g.localSignatures[i] = signature;
        } else if (g.global) {
          return refusal(i, sub.Type, "a second global root signature");
        } else {
          g.global = signature;
        }
        break;
      }
      case D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION: {
        const auto* a = static_cast<const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION*>(sub.pDesc);
        // The pointer must lie within the description's own array, because CreateStateObject later
        // subtracts the start of the array from it to get an index.
        if (a->pSubobjectToAssociate < desc.pSubobjects ||
            a->pSubobjectToAssociate >= desc.pSubobjects + desc.NumSubobjects) {
          return refusal(i, sub.Type, "the associated sub-object is not one of the description's");
        }
        if (a->NumExports && !a->pExports) return refusal(i, sub.Type, "no export names");
        g.associations.emplace_back(i, a);
        break;
      }
      // These two are accepted but have no effect on the state object.
      case D3D12_STATE_SUBOBJECT_TYPE_NODE_MASK:
      case D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG:
        break;
      default:
        return refusal(i, sub.Type, "not supported by the software GPU");
    }
  }
  return std::nullopt;
}

}  // namespace

// Returns a copy of the map taken under the lock, so the caller can walk it while other threads
// register. The copy shares the exports instead of duplicating them.
std::map<std::string, std::shared_ptr<const ShaderExport>> shaderLibrary(const std::string& library) {
  auto& l = libraries();
  std::lock_guard lock(l.mutex);
  const auto it = l.byName.find(library);
  return it == l.byName.end() ? std::map<std::string, std::shared_ptr<const ShaderExport>>{} : it->second;
}

// Replaces the whole library if the name is already registered. State objects made earlier keep
// the shaders they were built with, because they hold shared pointers to them. If two exports have
// the same name, the later one wins.
void registerShaderLibrary(const std::string& library, std::vector<ShaderExport> exports) {
  std::map<std::string, std::shared_ptr<const ShaderExport>> made;
  for (auto& e : exports) {
    // The name is copied out first because the next statement moves from e.
    auto name = e.name;
    made[name] = std::make_shared<const ShaderExport>(std::move(e));
  }
  auto& l = libraries();
  // The new map is complete before the lock is taken, so readers see either the old library or the
  // new one, and the lock is held only briefly.
  std::lock_guard lock(l.mutex);
  l.byName[library] = std::move(made);
}

// Adds one export and leaves the library's others in place, creating the library if it is new. An
// export of the same name is replaced.
void addShaderExport(const std::string& library, ShaderExport shader) {
  auto name = shader.name;
  auto made = std::make_shared<const ShaderExport>(std::move(shader));
  auto& l = libraries();
  std::lock_guard lock(l.mutex);
  l.byName[library][name] = std::move(made);
}

std::string shaderLibraryToken(const std::string& library) { return kernelToken(kLibraryPrefix + library); }

// Expects names to be unique across exports and hit groups, as CreateStateObject ensures, since
// byName_ keeps one position per name. It fills in the identifiers and splits each entry's
// registers between the two root signatures.
StateObject::StateObject(Device& owner, std::vector<PipelineEntry> entries, ComPtr<ID3D12RootSignature> global,
                         PipelineLimits limits)
    : DeviceChild(owner, testing::ObjectKind::StateObject),
      entries_(std::move(entries)),
      global_(std::move(global)),
      limits_(limits) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    PipelineEntry& e = entries_[i];
    byName_[e.name] = i;
    const UINT32 index = static_cast<UINT32>(i);
    const UINT64 object = serial();
    // Bytes 0 to 3 hold the magic, 4 to 7 the entry's index and 8 to 15 this object's serial. The
    // remaining 16 of the 32 bytes stay zero from the member's initialiser.
    std::memcpy(e.identifier.data(), &kIdentifierMagic, 4);
    std::memcpy(e.identifier.data() + 4, &index, 4);
    std::memcpy(e.identifier.data() + 8, &object, 8);
    const auto* local = implOf<RootSignature>(e.localSignature.get());
    std::set<std::tuple<int, UINT, UINT>> seen;
    for (const ShaderExport* shader : shadersOf(e)) {
      for (const KernelBinding& b : shader->bindings) {
        // Shaders of one hit group often use the same register. Kind, register and space together
        // identify it, so it is listed once per entry.
        if (!seen.emplace(b.kind, b.reg, b.space).second) continue;
        // The local root signature is tried first, so a register that both signatures hold counts
        // as local. CreateStateObject checks bindings in the same order.
        const bool isLocal = local && locateBinding(local->layout(), b, D3D12_SHADER_VISIBILITY_ALL);
        (isLocal ? e.localBindings : e.globalBindings).push_back(b);
      }
    }
  }
}

// The pointer leads into entries_, which is not resized after construction, so it stays valid for
// as long as the state object lives. An unknown name gives null.
void* StateObject::GetShaderIdentifier(LPCWSTR exportName) {
  const auto it = byName_.find(wide(exportName));
  return it == byName_.end() ? nullptr : entries_[it->second].identifier.data();
}

UINT64 StateObject::GetShaderStackSize(LPCWSTR exportName) {
  // The CPU stack holds every frame; report a nominal size for known names.
  return byName_.count(wide(exportName)) ? 1024 : 0;
}

// Undoes the layout written by the constructor. The caller must supply at least 16 readable bytes;
// memcpy is used so that they need no particular alignment.
const PipelineEntry* StateObject::entryOf(const BYTE* identifier) const {
  UINT32 magic = 0, index = 0;
  UINT64 object = 0;
  std::memcpy(&magic, identifier, 4);
  std::memcpy(&index, identifier + 4, 4);
  std::memcpy(&object, identifier + 8, 8);
  // The serial ties an identifier to the object that issued it, so one whose serial differs gives
  // null even if its index would fit. The index is checked before it is used.
  if (magic != kIdentifierMagic || object != serial() || index >= entries_.size()) return nullptr;
  return &entries_[index];
}

HRESULT Device::CreateStateObject(const D3D12_STATE_OBJECT_DESC* desc, REFIID riid, void** stateObject) {
  // Cleared before anything can fail, so the caller does not find an old pointer there after an
  // error.
  if (stateObject) *stateObject = nullptr;
  if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
  const auto refuseWith = [&](const std::string& why) {
    report(D3D12_MESSAGE_CATEGORY_STATE_CREATION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageInvalidStateObject,
           std::string(kCreate) + ": " + why);
    return E_INVALIDARG;
  };
  if (!desc || (desc->NumSubobjects && !desc->pSubobjects)) return refuseWith("no description");
  if (desc->Type != D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE) return refuseWith("only ray-tracing pipelines are made");
  Gathered g;
  if (auto r = gather(*desc, g)) return refuseWith(r->text);
  if (!g.recursion) return refuseWith("no RAYTRACING_PIPELINE_CONFIG sub-object");

  // Hit groups: unique names, imports that exist with the right stages.
  std::map<std::wstring, HitGroup> groups;
  // Runs after gather has seen every library, so imports can be checked against the full set of
  // exports.
  for (const auto& [index, d] : g.groups) {
    const std::wstring name = wide(d.HitGroupExport);
    // A structured binding cannot be captured by reference in C++17, so index is copied into the
    // lambda under its own name.
    const auto fail = [&, index = index](const std::string& why) {
      std::string text = "'";
      text.append(narrowed(name)).append("': ").append(why);
      return refuseWith(refusal(index, D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, text).text);
    };
    if (name.empty()) return fail("no name");
    // Exports and hit groups share one set of names, because associations and GetShaderIdentifier
    // look both up by name alone.
    if (g.exports.count(name) || groups.count(name)) return fail("the name is taken");
    HitGroup group;
    group.type = d.Type;
    // Returns an empty string on success. A null import is also a success and leaves out null,
    // since whether the group may lack that shader depends on its type, checked below.
    const auto import = [&](LPCWSTR import, ShaderStage stage, std::shared_ptr<const ShaderExport>& out) -> std::string {
      if (!import) return {};
      const auto it = g.exports.find(import);
      if (it == g.exports.end()) return "imports '" + narrow(import) + "', which no library exports";
      if (it->second->stage != stage) return "'" + narrow(import) + "' is no " + stageName(stage) + " shader";
      out = it->second;
      return {};
    };
    // All three imports run while the list is being built, in the order written; the loop then
    // reports the first one that failed.
    for (const std::string& why : {import(d.ClosestHitShaderImport, ShaderStage::ClosestHit, group.closestHit),
                                   import(d.AnyHitShaderImport, ShaderStage::AnyHit, group.anyHit),
                                   import(d.IntersectionShaderImport, ShaderStage::Intersection, group.intersection)}) {
      if (!why.empty()) return fail(why);
    }
    // Both sides must agree. A triangle group with an intersection shader compares false with true
    // and is refused, as is a procedural group without one, which compares true with false.
    if ((d.Type == D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE) != (group.intersection != nullptr)) {
      return fail("a procedural group needs an intersection shader, a triangle group has none");
    }
    groups.emplace(name, std::move(group));
  }

  // Associations: each name is an export or a hit group; a group's
  // association reaches its shaders.
  std::map<std::wstring, UINT> configOf, localOf;
  std::set<UINT> associatedSubobjects;
  for (const auto& [index, a] : g.associations) {
    // Yields the sub-object's position in the array: a pointer to its third element gives 2.
    // gather has already checked the bounds.
    const UINT target = static_cast<UINT>(a->pSubobjectToAssociate - desc->pSubobjects);
    const auto type = desc->pSubobjects[target].Type;
    if (type != D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG &&
        type != D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE) {
      return refuseWith(refusal(index, D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
                                std::string("only shader configurations and local root signatures are associated, not ") +
                                    subobjectName(type))
                            .text);
    }
    associatedSubobjects.insert(target);
    auto& map = type == D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG ? configOf : localOf;
    for (UINT k = 0; k < a->NumExports; ++k) {
      const std::wstring name = wide(a->pExports[k]);
      std::vector<std::wstring> reached{name};
      if (const auto grp = groups.find(name); grp != groups.end()) {
        for (const auto* s : {grp->second.closestHit.get(), grp->second.anyHit.get(), grp->second.intersection.get()}) {
          if (s) reached.push_back(wide(s->name));
        }
      } else if (!g.exports.count(name)) {
        return refuseWith(refusal(index, D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
                                  "associates '" + narrowed(name) + "', which the pipeline lacks")
                              .text);
      }
      for (const auto& r : reached) {
        const auto [it, added] = map.emplace(r, target);
        // Repeating an association is harmless, but a different target is refused. A name tied to
        // sub-object 3 twice passes, and one tied to 3 and then 5 does not.
        if (!added && it->second != target) {
          return refuseWith(refusal(index, D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
                                    "'" + narrowed(r) + "' is associated with two sub-objects of one kind")
                                .text);
        }
      }
    }
  }
  // A configuration or local root signature no association names is the
  // default of every shader without one, when it is the only such.
  const auto defaultOf = [&](const auto& candidates) -> std::optional<UINT> {
    std::vector<UINT> free;
    for (const auto& [index, value] : candidates) {
      if (!associatedSubobjects.count(index)) free.push_back(index);
    }
    return free.size() == 1 ? std::optional<UINT>(free[0]) : std::nullopt;
  };
  const auto defaultConfig = defaultOf(g.shaderConfigs);
  const auto defaultLocal = defaultOf(g.localSignatures);

  // Every shader is reached by exactly one configuration its sizes fit.
  PipelineLimits limits{*g.recursion, 0, 0};
  for (const auto& [name, shader] : g.exports) {
    const auto it = configOf.find(name);
    const std::optional<UINT> config = it != configOf.end() ? std::optional<UINT>(it->second) : defaultConfig;
    if (!config) return refuseWith("no single RAYTRACING_SHADER_CONFIG reaches export '" + narrowed(name) + "'");
    // at() finds the index because it comes either from an association whose target type was
    // checked or from this same map through defaultOf.
    const auto* c = g.shaderConfigs.at(*config);
    // The payload limit is applied to these three stages alone, while the attribute limit below is
    // applied to every stage. A size equal to the limit passes.
    const bool hasPayload = shader->stage == ShaderStage::Miss || shader->stage == ShaderStage::ClosestHit ||
                            shader->stage == ShaderStage::AnyHit;
    if (hasPayload && shader->payloadSize > c->MaxPayloadSizeInBytes) {
      return refuseWith(refusal(*config, D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG,
                                "export '" + narrowed(name) + "' uses a payload of " +
                                    std::to_string(shader->payloadSize) + " bytes, above the " +
                                    std::to_string(c->MaxPayloadSizeInBytes) + " allowed")
                            .text);
    }
    if (shader->attributeSize > c->MaxAttributeSizeInBytes) {
      return refuseWith(refusal(*config, D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG,
                                "export '" + narrowed(name) + "' uses attributes of " +
                                    std::to_string(shader->attributeSize) + " bytes, above the " +
                                    std::to_string(c->MaxAttributeSizeInBytes) + " allowed")
                            .text);
    }
    limits.maxPayload = std::max(limits.maxPayload, c->MaxPayloadSizeInBytes);
    limits.maxAttributes = std::max(limits.maxAttributes, c->MaxAttributeSizeInBytes);
  }

  // Null means that the name has no local root signature. Unlike a missing shader configuration,
  // that is allowed, and its registers must then all be in the global one.
  const auto localFor = [&](const std::wstring& name) -> RootSignature* {
    const auto it = localOf.find(name);
    const std::optional<UINT> local = it != localOf.end() ? std::optional<UINT>(it->second) : defaultLocal;
    return local ? g.localSignatures.at(*local) : nullptr;
  };
  // Registers the shaders reach must be in the global root signature or in
  // the local one associated with them.
  for (const auto& [name, shader] : g.exports) {
    const RootSignature* local = localFor(name);
    for (const KernelBinding& b : shader->bindings) {
      if (local && locateBinding(local->layout(), b, D3D12_SHADER_VISIBILITY_ALL)) continue;
      // Reached only when the local root signature does not hold the register. A shader without
      // bindings therefore needs no root signature at all.
      if (!g.global || !locateBinding(g.global->layout(), b, D3D12_SHADER_VISIBILITY_ALL)) {
        return refuseWith("neither the global root signature nor a local one associated with export '" +
                          narrowed(name) + "' holds " + bindingName(b));
      }
    }
  }

  std::vector<PipelineEntry> entries;
  // Exports come first and hit groups after them, each in name order. The position in this list
  // becomes the index inside the identifier.
  for (const auto& [name, shader] : g.exports) {
    entries.push_back({name, shader, std::nullopt, ComPtr<ID3D12RootSignature>(localFor(name)), {}, {}, {}});
  }
  // A hit group takes the local root signature associated with it, else the
  // one associated with its shaders.
  const auto groupLocal = [&](const std::wstring& name, const HitGroup& group) -> RootSignature* {
    if (localOf.count(name)) return localFor(name);
    for (const auto& shader : {group.closestHit, group.anyHit, group.intersection}) {
      if (!shader) continue;
      const std::wstring shaderName(shader->name.begin(), shader->name.end());
      if (localOf.count(shaderName)) return localFor(shaderName);
    }
    // The group's own name has no association at this point, so this gives the default local root
    // signature, or null if there is none.
    return localFor(name);
  };
  for (auto& [name, group] : groups) {
    entries.push_back({name, nullptr, group, ComPtr<ID3D12RootSignature>(groupLocal(name, group)), {}, {}, {}});
  }
  // Without an output pointer the call only validates. Every check above has already run, so
  // S_FALSE means that the description would be accepted.
  if (!stateObject) return S_FALSE;
  return handOut(new StateObject(*this, std::move(entries), ComPtr<ID3D12RootSignature>(g.global), limits), riid,
                 stateObject);
}

}  // namespace gpu
