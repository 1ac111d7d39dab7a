// DispatchRays: shader records read from memory when the queue runs the
// dispatch, launch indices in tiles over the thread pool, and TraceRay and
// CallShader reaching shaders through the tables as DXR indexes them.
#include <tbb/blocked_range3d.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>

#include "raytracing/accel.h"
#include "pipeline/binding.h"
#include "pipeline/command_list.h"
#include "device/device.h"
#include "pipeline/root_signature.h"
#include "raytracing/state_object.h"
#include "raytracing/trace.h"
#include "device/work.h"

namespace gpu {
namespace {

constexpr const char* kDispatch = "ID3D12GraphicsCommandList4::DispatchRays";
constexpr UINT kRayTile = 8;

// A shader record after decoding. `local` points into the table's own memory rather than at a
// copy, so a Record is good only while the dispatch runs. A null `entry` is the one sign that
// nothing may run; callers test it before touching the other fields.
struct Record {
  const PipelineEntry* entry = nullptr;  // null for a null, faulty or unresolved record
  const BYTE* local = nullptr;
  UINT localSize = 0;
  const Bindings* bindings = nullptr;  // the global views, with the record's local ones
  std::string fault;                   // why the identifier names no shader, reported on use
};

// One shader table as the dispatch found it in memory, decoded record by
// record.
struct Table {
  // Stays null for a table of size 0, which is allowed as long as no shader indexes it.
  const BYTE* bytes = nullptr;
  UINT64 size = 0;
  UINT64 stride = 0;
  const char* name = "";
  // Filled by decodeTable. A table too short for one identifier has no records, so even index 0
  // then counts as past its end.
  std::vector<Record> records;
};

// What the tile a thread runs traced through last, so that its rays skip
// the registry's locks.
struct TileCache {
  D3D12_GPU_VIRTUAL_ADDRESS address = 0;
  std::shared_ptr<const AccelStructure> structure;
};
// Null on a thread that is not inside a tile; structureAt then looks the structure up for each
// ray.
thread_local TileCache* tileCache = nullptr;

}  // namespace

// The state the threads of one dispatch share. runDispatchRays fills the tables and binds their
// records before the parallel loop; from then on the threads only read them, and `faulted_`, the
// one member that still changes, is atomic. Shaders come back in through ShaderCall's forwarders
// to trace and call.
class RayDispatch {
 public:
  RayDispatch(Device& device, const StateObject& pipeline, std::string listLabel)
      : device_(device),
        pipeline_(pipeline),
        listLabel_(std::move(listLabel)),
        nativeMasks_(device.accel().rayMaskSupported()) {}

  Table miss, hit, callable;
  std::array<UINT, 3> dimensions{};

  // Reports a fault of the dispatch once.
  void fault(const std::string& why) {
    // The exchange lets one thread through, however many rays fail at once. Later faults of the
    // same dispatch go unreported, even when their cause is another one.
    if (faulted_.exchange(true)) return;
    device_.report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageRayDispatch,
                   std::string(kDispatch) + ": " + why + " (list " + listLabel_ + ")");
  }

  // Record `index` of a table (every index names the first record of a
  // table of stride 0); an empty record when it is null or faulty.
  const Record& record(const Table& t, UINT64 index) {
    // One shared empty record, so that a reference can be returned for a bad index. Its null entry
    // makes every caller skip the shader.
    static const Record kNone;
    if (t.stride == 0) index = 0;
    // The index comes from shader arguments and instance data, so it is checked on each use. A
    // shader that names a record in a table of size 0 ends here too.
    if (index >= t.records.size()) {
      fault(std::string(t.name) + " record " + std::to_string(index) + " lies past its table");
      return kNone;
    }
    const Record& r = t.records[index];
    // A bad identifier is reported when a ray or call picks its record, not when the table is
    // decoded: a table may hold stale records that nothing reaches.
    if (!r.fault.empty()) fault(r.fault);
    return r;
  }

  // Reads every record of a table: a shader reads its local arguments only
  // as far as the table goes.
  void decodeTable(Table& t, ShaderStage wanted) const {
    if (t.size < D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES) return;
    // Counts the records whose identifier fits whole. A table of 160 bytes with a stride of 64
    // gives (160 - 32) / 64 + 1 = 3 records, at 0, 64 and 128; the last has only its 32 identifier
    // bytes and no local arguments. The size test above keeps the subtraction from wrapping.
    const UINT64 count = t.stride ? (t.size - D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES) / t.stride + 1 : 1;
    t.records.reserve(count);
    for (UINT64 i = 0; i < count; ++i) {
      const UINT64 offset = i * t.stride;
      // The last record may be cut short by the table's end, so it gets the smaller of the stride
      // and what remains. With stride 0 the single record spans the whole table.
      t.records.push_back(decode(t.bytes + offset, t.stride ? std::min(t.stride, t.size - offset) : t.size, wanted,
                                 t.name));
    }
  }

  // Turns an identifier into a pipeline entry. `recordSize` must be at least the identifier's 32
  // bytes, which decodeTable's count ensures. `bindings` is left null here and set by
  // runDispatchRays once the views are resolved.
  Record decode(const BYTE* bytes, UINT64 recordSize, ShaderStage wanted, const char* table) const {
    static constexpr BYTE kNull[D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES] = {};
    // An all-zero identifier is DXR's null shader: the record has neither entry nor fault, so
    // using it quietly does nothing.
    if (std::memcmp(bytes, kNull, sizeof kNull) == 0) return {};
    const PipelineEntry* entry = pipeline_.entryOf(bytes);
    // ClosestHit stands for the whole hit-group table here: its records name groups, not single
    // shaders, so the check is for a group rather than for a shader stage.
    const bool isGroup = wanted == ShaderStage::ClosestHit;
    if (!entry || (isGroup ? !entry->group : (!entry->shader || entry->shader->stage != wanted))) {
      Record r;
      r.fault = std::string("a ") + table + " record holds an identifier that is not one of the pipeline's " +
                (isGroup ? "hit groups" : "shaders of its kind");
      return r;
    }
    return {entry, bytes + D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES,
            static_cast<UINT>(recordSize - D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES), nullptr, {}};
  }

  void trace(const ShaderCall& caller, D3D12_GPU_VIRTUAL_ADDRESS address, UINT flags, UINT mask, UINT contribution,
             UINT multiplier, UINT missIndex, const RayDesc& ray, void* payload);

  // Runs a callable shader on the caller's thread and returns when it is done. It keeps the
  // caller's depth, since only TraceRay counts towards the recursion limit.
  void call(const ShaderCall& caller, UINT index, void* parameters) {
    const Record& r = record(callable, index);
    if (!r.entry) return;
    ShaderCall c = base(caller, caller.depth, r);
    c.payload = parameters;
    r.entry->shader->run(c);
  }

  void journal(const std::string& entry) {
    if (device_.journalOn()) device_.journalAdd(entry);
  }

  // A call's system values and record, before the stage's own values.
  // Shaders a trace reaches run at `depth`, one below their caller's.
  ShaderCall base(const ShaderCall& caller, UINT depth, const Record& r) const {
    ShaderCall c;
    c.launchIndex = caller.launchIndex;
    c.launchDimensions = caller.launchDimensions;
    c.bindings = r.bindings;
    c.localRoot = r.local;
    c.localRootSize = r.localSize;
    c.dispatch = caller.dispatch;
    c.depth = depth;
    return c;
  }

 private:
  const AccelStructure* structureAt(D3D12_GPU_VIRTUAL_ADDRESS address, std::shared_ptr<const AccelStructure>& hold);

  Device& device_;
  const StateObject& pipeline_;
  const std::string listLabel_;
  // Asked of the device once per dispatch and handed to each traceRay call.
  const bool nativeMasks_;
  std::atomic<bool> faulted_{false};
};

namespace {

// Runs the hit group's any-hit and intersection shaders for one trace.
class ShaderHooks final : public TraceHooks {
 public:
  ShaderHooks(RayDispatch& d, const ShaderCall& caller, void* payload, UINT contribution, UINT multiplier)
      : d_(d), caller_(caller), payload_(payload), contribution_(contribution), multiplier_(multiplier) {}

  const Record& group(const TraceHit& c) {
    // DXR's hit-group index, summed in 64 bits so that large shader arguments cannot wrap round to
    // a valid record. With a contribution of 1, a multiplier of 2, geometry 3 and an instance
    // contribution of 10, the index is 1 + 2 × 3 + 10 = 17.
    return d_.record(d_.hit, UINT64{contribution_} + UINT64{multiplier_} * c.geometryIndex + c.instance->contribution);
  }

  // Shared by the any-hit, intersection and closest-hit stages. The call points into `c` for its
  // attributes and into the instance for its matrices, so both must stay in place until the shader
  // returns.
  ShaderCall hitCall(const Record& r, const TraceHit& c, const TraceRequest& ray) {
    ShaderCall call = d_.base(caller_, caller_.depth + 1, r);
    call.payload = payload_;
    call.attributes = c.attributes.data();
    call.worldRayOrigin = ray.origin;
    call.worldRayDirection = ray.direction;
    call.objectRayOrigin = c.objectOrigin;
    call.objectRayDirection = c.objectDirection;
    call.rayTMin = ray.tMin;
    call.rayTCurrent = c.t;
    call.rayFlags = ray.flags;
    call.instanceIndex = c.instanceIndex;
    call.instanceId = c.instance->id;
    call.geometryIndex = c.geometryIndex;
    call.primitiveIndex = c.primitiveIndex;
    call.hitKind = c.hitKind;
    call.objectToWorld = &c.instance->objectToWorld;
    call.worldToObject = &c.instance->worldToObject;
    return call;
  }

  Verdict anyHit(const TraceHit& candidate, const TraceRequest& ray) override {
    const Record& r = group(candidate);
    // With no record or no any-hit shader the candidate stands, as DXR has it. The hit can then
    // still become the closest one.
    if (!r.entry || !r.entry->group->anyHit) return Verdict::Accept;
    ShaderCall call = hitCall(r, candidate, ray);
    // A shader that returns normally accepts the hit. IgnoreHit and AcceptHitAndEndSearch
    // overwrite this value through the ShaderCall, and it is read back after the run.
    call.verdict = static_cast<int>(Verdict::Accept);
    r.entry->group->anyHit->run(call);
    return static_cast<Verdict>(call.verdict);
  }

  bool intersect(const TraceHit& candidate, const TraceRequest& ray, Reporter& reporter) override {
    const Record& r = group(candidate);
    if (!r.entry || !r.entry->group->intersection) return false;
    ShaderCall call = hitCall(r, candidate, ray);
    // An intersection shader runs before there is a hit, so it has no attributes or hit kind to
    // read; it supplies both through ReportHit. Its current T is the reporter's, not the
    // candidate's.
    call.attributes = nullptr;
    call.hitKind = 0;
    call.rayTCurrent = reporter.currentT();
    call.reporter = &reporter;
    r.entry->group->intersection->run(call);
    // True says that a shader ran, not that it reported a hit: hits go through the reporter.
    return true;
  }

 private:
  RayDispatch& d_;
  const ShaderCall& caller_;
  void* payload_;
  const UINT contribution_;
  const UINT multiplier_;
};

}  // namespace

const AccelStructure* RayDispatch::structureAt(D3D12_GPU_VIRTUAL_ADDRESS address,
                                               std::shared_ptr<const AccelStructure>& hold) {
  // Rays share the tile's reference: a count touched by every ray of every
  // thread would cost more than the trace.
  TileCache* cache = tileCache;
  // On a match `hold` stays empty and the plain pointer rests on the cache's reference. An address
  // that found no structure does not match, so it is looked up again by each ray.
  if (cache && cache->address == address && cache->structure) return cache->structure.get();
  hold = device_.accel().find(address);
  if (cache) {
    cache->address = address;
    cache->structure = hold;
  }
  return hold.get();
}

void RayDispatch::trace(const ShaderCall& caller, D3D12_GPU_VIRTUAL_ADDRESS address, UINT flags, UINT mask,
                        UINT contribution, UINT multiplier, UINT missIndex, const RayDesc& ray, void* payload) {
  // With a limit of 1, a caller at depth 0 may trace, while the shaders its ray reaches run at
  // depth 1 and may not. A dropped ray runs no shader at all, not even the miss shader, so the
  // payload stays as the caller left it.
  if (caller.depth >= pipeline_.limits().maxRecursion) {
    fault("TraceRay went past the pipeline's recursion depth of " + std::to_string(pipeline_.limits().maxRecursion) +
          "; the ray was dropped");
    return;
  }
  // DXR uses only the low eight bits of the instance mask.
  const TraceRequest request{ray.origin, ray.tMin, ray.direction, ray.tMax, flags, mask & 0xFF};
  std::shared_ptr<const AccelStructure> hold;
  const AccelStructure* structure = structureAt(address, hold);
  const bool top = structure && structure->type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
  // A null structure is valid and forces a miss: only another address is a fault.
  if (!top && address != 0) {
    const std::string what =
        caller.bindings && caller.bindings->tracesTextureView(address)
            ? "a texture view, which is not an acceleration structure"
            : hexAddress(address) + (structure ? ", a bottom-level structure" : ", which holds no top-level structure");
    // Reported but not fatal: with `top` false the code goes on to the miss shader, so the payload
    // still gets a defined answer.
    fault("TraceRay through " + what + "; the ray misses");
  }
  if (top) {
    ShaderHooks hooks(*this, caller, payload, contribution, multiplier);
    const TraceHit h = traceRay(*structure, request, nativeMasks_, &hooks);
    if (h.hit) {
      // The ray did hit, so skipping the closest-hit shader must not fall through to the miss
      // shader. Any-hit and intersection shaders have already run by now.
      if (flags & RAY_FLAG_SKIP_CLOSEST_HIT_SHADER) return;
      const Record& r = hooks.group(h);
      // A hit whose record is null or whose group lacks a closest-hit shader also returns without
      // running the miss shader.
      if (r.entry && r.entry->group->closestHit) r.entry->group->closestHit->run(hooks.hitCall(r, h, request));
      return;
    }
  }
  const Record& r = record(miss, missIndex);
  if (!r.entry) return;
  ShaderCall c = base(caller, caller.depth + 1, r);
  c.payload = payload;
  c.worldRayOrigin = ray.origin;
  c.worldRayDirection = ray.direction;
  c.rayTMin = ray.tMin;
  // Nothing was hit, so the current T in a miss shader is the end of the ray.
  c.rayTCurrent = ray.tMax;
  c.rayFlags = flags;
  r.entry->shader->run(c);
}

void ShaderCall::traceRay(D3D12_GPU_VIRTUAL_ADDRESS structure, UINT flags, UINT mask, UINT contribution,
                          UINT multiplier, UINT missIndex, const RayDesc& ray, void* rayPayload) const {
  dispatch->trace(*this, structure, flags, mask, contribution, multiplier, missIndex, ray, rayPayload);
}

void ShaderCall::callShader(UINT index, void* parameters) const { dispatch->call(*this, index, parameters); }

bool ShaderCall::reportHit(float t, UINT kind, const void* attrs, UINT size) const {
  // Only ShaderHooks::intersect sets a reporter, so a call from another stage reports nothing and
  // returns false.
  if (!reporter) return false;
  return static_cast<TraceHooks::Reporter*>(reporter)->report(t, kind, attrs, size);
}

void ShaderCall::ignoreHit() const { verdict = static_cast<int>(TraceHooks::Verdict::Ignore); }
void ShaderCall::acceptHitAndEndSearch() const { verdict = static_cast<int>(TraceHooks::Verdict::AcceptAndEnd); }
void ShaderCall::journal(const std::string& entry) const { dispatch->journal(entry); }

namespace {

// The local root arguments a record carries after its identifier, in
// parameter order: 32-bit constants packed at 4-byte alignment, root views
// and descriptor tables as 8-byte GPU addresses and descriptor handles at
// 8-byte alignment. False when the record is shorter than that; `needed`
// receives the bytes the layout takes.
bool readLocalArguments(RootSignature& signature, const BYTE* bytes, UINT size, RootArguments& out, UINT64& needed) {
  const auto& parameters = signature.layout().parameters;
  out.signature = &signature;
  out.values.assign(parameters.size(), {});
  UINT64 at = 0;
  for (size_t p = 0; p < parameters.size(); ++p) {
    const RootParameter& parameter = parameters[p];
    RootArguments::Value& value = out.values[p];
    if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
      at = (at + 3) / 4 * 4;
      value.constants.resize(parameter.constants.Num32BitValues);
      const UINT64 length = UINT64{4} * value.constants.size();
      // An argument past the record's end is not copied, but the walk goes on so that `needed`
      // covers the whole layout for the message.
      if (at + length <= size) std::memcpy(value.constants.data(), bytes + at, length);
      at += length;
      continue;
    }
    at = (at + 7) / 8 * 8;
    UINT64 word = 0;
    // Copied rather than read through a cast pointer, since the record is plain bytes. A word that
    // does not fit stays 0.
    if (at + 8 <= size) std::memcpy(&word, bytes + at, 8);
    (parameter.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE ? value.table : value.address) = word;
    at += 8;
  }
  needed = at;
  return at <= size;
}

// What decides a record's local views: its local signature, the registers
// its shaders read there and its argument bytes.
std::string localResolutionKey(const PipelineEntry& entry, const BYTE* local, UINT localSize) {
  const ID3D12RootSignature* signature = entry.localSignature.get();
  const std::vector<KernelBinding>& registers = entry.localBindings;
  std::string key(sizeof(signature) + sizeof(KernelBinding) * registers.size() + localSize, '\0');
  char* at = key.data();
  std::memcpy(at, &signature, sizeof(signature));
  at += sizeof(signature);
  std::memcpy(at, registers.data(), sizeof(KernelBinding) * registers.size());
  at += sizeof(KernelBinding) * registers.size();
  if (localSize) std::memcpy(at, local, localSize);
  return key;
}

// Runs when the queue executes the list. The order matters: find the tables, decode them, resolve
// the views the records need, and only then start the threads, which read all of it without locks.
void runDispatchRays(Execution& e, const D3D12_DISPATCH_RAYS_DESC& desc) {
  const auto message = [&](const std::string& why) {
    e.device().report(D3D12_MESSAGE_CATEGORY_EXECUTION, D3D12_MESSAGE_SEVERITY_ERROR, testing::kMessageRayDispatch,
                      std::string(kDispatch) + ": " + why + " (list " + e.listLabel() + ")");
  };
  const auto report = [&](const std::string& why) { message(why + "; skipped"); };
  StateObject* pipeline = e.bound.rayPipeline;
  if (!pipeline) return report("no ray-tracing pipeline is set");
  if (pipeline->globalSignature() && !e.bound.compute.signature) return report("no compute root signature is set");
  RayDispatch dispatch(e.device(), *pipeline, e.listLabel());
  const auto table = [&](D3D12_GPU_VIRTUAL_ADDRESS start, UINT64 size, UINT64 stride, const char* name,
                         Table& out) -> bool {
    // Size 0 succeeds with null bytes, as a dispatch may leave out tables it does not use. A false
    // return means the reason has been reported and the dispatch must stop.
    out = Table{nullptr, size, stride, name, {}};
    if (size == 0) return true;
    out.bytes = e.bufferBytes(start, size, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, kDispatch);
    if (!out.bytes) report(std::string("the ") + name + " table at " + hexAddress(start) + " reaches past every buffer");
    return out.bytes != nullptr;
  };
  Table rayGen;
  // The ray-generation record gets stride 0, so decodeTable makes exactly one record of it, with
  // everything after the identifier as its local arguments.
  if (!table(desc.RayGenerationShaderRecord.StartAddress, desc.RayGenerationShaderRecord.SizeInBytes, 0,
             "ray-generation", rayGen) ||
      !table(desc.MissShaderTable.StartAddress, desc.MissShaderTable.SizeInBytes, desc.MissShaderTable.StrideInBytes,
             "miss", dispatch.miss) ||
      !table(desc.HitGroupTable.StartAddress, desc.HitGroupTable.SizeInBytes, desc.HitGroupTable.StrideInBytes,
             "hit-group", dispatch.hit) ||
      !table(desc.CallableShaderTable.StartAddress, desc.CallableShaderTable.SizeInBytes,
             desc.CallableShaderTable.StrideInBytes, "callable", dispatch.callable)) {
    return;
  }
  if (!rayGen.bytes) return report("no ray-generation record");
  dispatch.decodeTable(rayGen, ShaderStage::RayGeneration);
  // Checked before the other tables are decoded: a null or foreign identifier here leaves nothing
  // to run.
  if (rayGen.records.empty() || !rayGen.records.front().entry) {
    return report("the ray-generation record names no ray-generation shader of the pipeline");
  }
  dispatch.decodeTable(dispatch.miss, ShaderStage::Miss);
  dispatch.decodeTable(dispatch.hit, ShaderStage::ClosestHit);
  dispatch.decodeTable(dispatch.callable, ShaderStage::Callable);
  const std::array<Table*, 4> tables{&rayGen, &dispatch.miss, &dispatch.hit, &dispatch.callable};

  // Only what the dispatch reaches is bound and checked: the global
  // registers of the shaders its records name, and each record's local
  // arguments.
  std::vector<KernelBinding> reached;
  std::set<std::tuple<int, UINT, UINT>> seen;
  for (const Table* t : tables) {
    for (const Record& r : t->records) {
      if (!r.entry) continue;
      for (const KernelBinding& b : r.entry->globalBindings) {
        // Several shaders may read the same register; kind, register and space together decide
        // whether it is already listed, so each is resolved once.
        if (seen.emplace(b.kind, b.reg, b.space).second) reached.push_back(b);
      }
    }
  }
  // With nothing reached, the bound compute arguments are not consulted.
  const Bindings global(
      reached.empty() ? std::vector<Bindings::Entry>{}
                      : resolveBindings(e, e.bound.compute, reached, D3D12_SHADER_VISIBILITY_ALL,
                                        D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, kDispatch));
  // Both are deques because emplace_back leaves references to earlier elements valid. Records and
  // `resolved` keep pointers to these elements, which a growing vector would move.
  std::deque<RootArguments> localArguments;  // the views of root constants point into these
  std::deque<Bindings> localBindings;
  // Records whose local signature, registers and argument bytes are alike
  // (a geometry's records for each ray type name the same descriptor table)
  // share one resolution: resolving every record of a scene of many small
  // meshes anew held views by the hundred thousand. Null for records whose
  // arguments reach nothing.
  std::unordered_map<std::string, const Bindings*> resolved;
  for (Table* t : tables) {
    for (size_t i = 0; i < t->records.size(); ++i) {
      Record& r = t->records[i];
      if (!r.entry) continue;
      // The global views serve any record whose shaders read no local registers; the rest replace
      // this pointer below.
      r.bindings = &global;
      if (r.entry->localBindings.empty()) continue;
      // The entry goes in as null and is filled only when resolution succeeds, so a failure is
      // remembered as well.
      const auto [known, added] = resolved.try_emplace(localResolutionKey(*r.entry, r.local, r.localSize), nullptr);
      if (!added) {
        // A record like one that failed is disabled in the same way, without a second message.
        if (!known->second) r.entry = nullptr;
        r.bindings = known->second;
        continue;
      }
      const std::string where = std::string(t->name) + " record " + std::to_string(i);
      RootArguments& args = localArguments.emplace_back();
      UINT64 needed = 0;
      if (!readLocalArguments(*implOf<RootSignature>(r.entry->localSignature.get()), r.local, r.localSize, args,
                              needed)) {
        message(where + " holds " + std::to_string(r.localSize) + " bytes of local root arguments, its local root "
                "signature takes " + std::to_string(needed) + "; its shaders do not run");
        // Clearing the entry disables this record alone; rays that pick other records still run
        // their shaders.
        r.entry = nullptr;
        continue;
      }
      bool complete = false;
      std::vector<Bindings::Entry> entries =
          resolveBindings(e, args, r.entry->localBindings, D3D12_SHADER_VISIBILITY_ALL,
                          D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, std::string(kDispatch) + " (" + where + ")",
                          &complete);
      if (!complete) {
        // Reported as it was resolved; a record whose arguments reach
        // nothing runs no shader rather than reading another geometry's.
        r.entry = nullptr;
        continue;
      }
      // Local views come first: another export may reach the same register
      // through the global root signature.
      r.bindings = known->second = &localBindings.emplace_back(std::move(entries), global);
    }
  }
  const Record& raygen = rayGen.records.front();
  // Tested a second time because the loop above may have cleared the entry that was found earlier.
  if (!raygen.entry) return report("the ray-generation record's local root arguments reach nothing");
  dispatch.dimensions = {desc.Width, desc.Height, desc.Depth};
  const auto& shader = *raygen.entry->shader;
  // The grain is where TBB stops splitting a range, not a fixed tile size: a body may receive more
  // than 8 by 8 launch indices. If any dimension is 0 the range is empty and no shader runs.
  tbb::parallel_for(tbb::blocked_range3d<UINT>(0, desc.Depth, 1, 0, desc.Height, kRayTile, 0, desc.Width, kRayTile),
                    [&](const tbb::blocked_range3d<UINT>& r) {
                      TileCache cache;
                      // Lets structureAt find this tile's cache from deep inside a shader without
                      // passing it through each call.
                      tileCache = &cache;
                      for (UINT z = r.pages().begin(); z < r.pages().end(); ++z) {
                        for (UINT y = r.rows().begin(); y < r.rows().end(); ++y) {
                          for (UINT x = r.cols().begin(); x < r.cols().end(); ++x) {
                            ShaderCall call;
                            // Built by hand rather than by `base`, as a ray-generation shader has
                            // no caller to inherit from.
                            call.launchIndex = {x, y, z};
                            call.launchDimensions = dispatch.dimensions;
                            call.bindings = raygen.bindings;
                            call.localRoot = raygen.local;
                            call.localRootSize = raygen.localSize;
                            call.dispatch = &dispatch;
                            shader.run(call);
                          }
                        }
                      }
                      // The cache dies with this body, so the thread must not keep its address.
                      tileCache = nullptr;
                    });
  // Asked only after the loop has joined its threads. One access at most is named, the global
  // views coming before the records' local ones.
  std::string outside = global.firstOutOfRange();
  for (const Bindings& b : localBindings) {
    if (outside.empty()) outside = b.firstOutOfRange();
  }
  if (!outside.empty()) {
    report("a shader reached " + outside + " outside its view; reads gave 0 and writes were dropped");
  }
  e.journal("DispatchRays('" + shader.name + "', " + std::to_string(desc.Width) + ", " + std::to_string(desc.Height) +
            ", " + std::to_string(desc.Depth) + ")");
}

}  // namespace

void CommandList::SetPipelineState1(ID3D12StateObject* stateObject) {
  constexpr const char* kCall = "ID3D12GraphicsCommandList4::SetPipelineState1";
  if (!recordable(kCall)) return;
  auto* s = implOf<StateObject>(stateObject);
  if (!s) return refuse(kCall, testing::kMessageBadArgument, "no state object");
  use(*s);
  // Stores the serial and looks the object up when the list executes. The pipeline stays bound for
  // the dispatches that follow in runDispatchRays.
  add([serial = s->serial()](Execution& e) { e.bound.rayPipeline = &e.object<StateObject>(serial); });
}

// Checks only what the description itself shows. The tables' contents may still change before the
// list executes, so identifiers and buffer ranges are checked in runDispatchRays.
void CommandList::DispatchRays(const D3D12_DISPATCH_RAYS_DESC* desc) {
  if (!recordable(kDispatch)) return;
  const auto refuseRays = [&](const std::string& why) { refuse(kDispatch, testing::kMessageRayDispatch, why); };
  if (!desc) return refuseRays("no description");
  if (type_ == D3D12_COMMAND_LIST_TYPE_COPY) return refuseRays("a copy list cannot trace rays");
  if (desc->RayGenerationShaderRecord.StartAddress % D3D12_RAYTRACING_SHADER_TABLE_BYTE_ALIGNMENT) {
    return refuseRays("the ray-generation record is not 64-byte aligned");
  }
  for (const auto* t : {&desc->MissShaderTable, &desc->HitGroupTable, &desc->CallableShaderTable}) {
    if (t->StartAddress % D3D12_RAYTRACING_SHADER_TABLE_BYTE_ALIGNMENT) {
      return refuseRays("a shader table is not 64-byte aligned");
    }
    // A stride of 0 passes and makes every index name the first record; 96 passes, 48 is not a
    // multiple of 32, and 4128 is too large.
    if (t->StrideInBytes % D3D12_RAYTRACING_SHADER_RECORD_BYTE_ALIGNMENT ||
        t->StrideInBytes > D3D12_RAYTRACING_MAX_SHADER_RECORD_STRIDE ||
        (t->SizeInBytes && t->StrideInBytes && t->StrideInBytes < D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES)) {
      return refuseRays("a table stride must be a multiple of 32 bytes, from 32 to 4096");
    }
  }
  // The limit itself is allowed: 32768 × 32768 × 1 is exactly 2^30 and passes.
  if (UINT64{desc->Width} * desc->Height * desc->Depth > (UINT64{1} << 30)) {
    return refuseRays("more than 2^30 launch indices");
  }
  // Copies the description, as the caller's pointer need not stay valid once recording returns.
  add([d = *desc](Execution& e) { runDispatchRays(e, d); });
}

}  // namespace gpu
