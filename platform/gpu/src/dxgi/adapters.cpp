/*
 * Reads adapter configurations from JSON, keeps the process-wide list of adapter states and counts
 * the memory used on them. systemAdapters() builds the list on first use, from an override if one
 * is set and otherwise from the environment's file or a default adapter. It returns the same
 * states until overrideAdapters() marks the list stale. One mutex guards the list, and each state
 * has its own for its usage counts.
 */
#include "dxgi/adapters.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace gpu {
namespace {

// A number given as a JSON number or as a decimal or 0x-hexadecimal string.
std::optional<UINT64> numberOf(const rapidjson::Value& v) {
  // Negative and fractional JSON numbers fail this test and end as nullopt.
  if (v.IsUint64()) return v.GetUint64();
  if (v.IsString()) {
    const std::string text = v.GetString();
    // strtoull would wrap "-1" to the largest value instead of failing, so a leading minus is
    // refused first.
    if (text.empty() || text[0] == '-') return std::nullopt;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // The whole string must be used up: "12abc" stops at 'a' and is refused.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

std::wstring widen(const std::string& utf8) {
  // Descriptions are shown, never parsed: bytes above ASCII become '?'.
  std::wstring out;
  for (unsigned char c : utf8) out.push_back(c < 0x80 ? static_cast<wchar_t>(c) : L'?');
  return out;
}

// Returns the error text, empty on success. Absent keys leave the defaults in `out`; after an
// error `out` may be partly filled, and parseAdapterConfig drops it.
std::string parseAdapter(const rapidjson::Value& a, AdapterConfig& out) {
  if (!a.IsObject()) return "an adapter is not an object";
  // A missing key is no error and leaves the field alone. The limit is checked before the cast, so
  // a value too large for a 32-bit field is refused, not truncated.
  const auto number = [&](const char* key, auto& field, UINT64 limit) -> std::string {
    if (!a.HasMember(key)) return {};
    const auto n = numberOf(a[key]);
    if (!n || *n > limit) return std::string("\"") + key + "\" is not a valid number";
    field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
    return {};
  };
  // The braced list reads all seven fields, left to right, before the loop starts; the first error
  // in that order is the one returned.
  for (std::string e : {number("vendorId", out.vendorId, 0xFFFFFFFF), number("deviceId", out.deviceId, 0xFFFFFFFF),
                        number("subSysId", out.subSysId, 0xFFFFFFFF), number("revision", out.revision, 0xFFFFFFFF),
                        number("luid", out.luid.LowPart, 0xFFFFFFFF),
                        number("dedicatedSystemMemory", out.dedicatedSystemMemory, ~0ull),
                        number("sharedSystemMemory", out.sharedSystemMemory, ~0ull)}) {
    if (!e.empty()) return e;
  }
  if (a.HasMember("description")) {
    if (!a["description"].IsString()) return "\"description\" is not a string";
    out.description = widen(a["description"].GetString());
    // DXGI_ADAPTER_DESC1 has room for 128 characters, one of them the terminator.
    if (out.description.size() > 127) out.description.resize(127);
  }
  if (a.HasMember("raytracingTier")) {
    const auto& t = a["raytracingTier"];
    // A value that is not a string becomes "" and so ends in the error branch below.
    const std::string tier = t.IsString() ? t.GetString() : "";
    if (tier == "none") {
      out.raytracingTier = D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
    } else if (tier == "1.0") {
      out.raytracingTier = D3D12_RAYTRACING_TIER_1_0;
    } else if (tier == "1.1") {
      out.raytracingTier = D3D12_RAYTRACING_TIER_1_1;
    } else {
      return "\"raytracingTier\" must be \"none\", \"1.0\" or \"1.1\"";
    }
  }
  for (const char* key : {"uma", "software"}) {
    if (!a.HasMember(key)) continue;
    if (!a[key].IsBool()) return std::string("\"") + key + "\" is not true or false";
    (std::string(key) == "uma" ? out.uma : out.software) = a[key].GetBool();
  }
  if (a.HasMember("nodes")) {
    const auto& nodes = a["nodes"];
    // The upper limit of 4 matches the first dimension of AdapterState::usage_, and at least one
    // node is needed because GetDesc1 reads nodes[0].
    if (!nodes.IsArray() || nodes.Size() < 1 || nodes.Size() > 4) return "\"nodes\" must list 1 to 4 nodes";
    // Listed nodes replace the ones the configuration started with.
    out.nodes.clear();
    for (const auto& n : nodes.GetArray()) {
      if (!n.IsObject()) return "a node is not an object";
      NodeConfig node;
      if (n.HasMember("memory")) {
        const auto m = numberOf(n["memory"]);
        if (!m) return "a node's \"memory\" is not a valid number";
        node.memory = *m;
      }
      // The budget follows the memory just read unless the node names its own: "memory": 1000
      // alone gives a budget of 1000.
      node.budget = node.memory;
      if (n.HasMember("budget")) {
        const auto b = numberOf(n["budget"]);
        if (!b) return "a node's \"budget\" is not a valid number";
        node.budget = *b;
      }
      out.nodes.push_back(node);
    }
  }
  if (a.HasMember("rootSignature")) {
    const auto& v = a["rootSignature"];
    const std::string version = v.IsString() ? v.GetString() : "";
    if (version == "1.0") {
      out.rootSignatureVersion = D3D_ROOT_SIGNATURE_VERSION_1_0;
    } else if (version == "1.1") {
      out.rootSignatureVersion = D3D_ROOT_SIGNATURE_VERSION_1_1;
    } else {
      return "\"rootSignature\" must be \"1.0\" or \"1.1\"";
    }
  }
  if (a.HasMember("outputs")) {
    const auto& outputs = a["outputs"];
    if (!outputs.IsArray() || outputs.Size() > 8) return "\"outputs\" must list 0 to 8 outputs";
    for (const auto& o : outputs.GetArray()) {
      if (!o.IsObject()) return "an output is not an object";
      OutputConfig output;
      if (o.HasMember("name")) {
        if (!o["name"].IsString()) return "an output's \"name\" is not a string";
        output.name = widen(o["name"].GetString());
        // DXGI_OUTPUT_DESC1 holds a device name of 32 characters with its terminator.
        if (output.name.size() > 31) output.name.resize(31);
      }
      // The enum goes through a UINT so that the loop can fill it through the same pointer type as
      // the other fields; it is cast back afterwards.
      UINT colorSpace = output.colorSpace;
      for (auto [key, field] : {std::pair{"width", &output.width}, std::pair{"height", &output.height},
                                std::pair{"bitsPerColor", &output.bitsPerColor}, std::pair{"colorSpace", &colorSpace}}) {
        if (!o.HasMember(key)) continue;
        const auto n = numberOf(o[key]);
        if (!n || *n > 0xFFFFFFFF) return std::string("an output's \"") + key + "\" is not a valid number";
        *field = static_cast<UINT>(*n);
      }
      output.colorSpace = static_cast<DXGI_COLOR_SPACE_TYPE>(colorSpace);
      for (auto [key, field] : {std::pair{"minLuminance", &output.minLuminance},
                                std::pair{"maxLuminance", &output.maxLuminance},
                                std::pair{"maxFullFrameLuminance", &output.maxFullFrameLuminance}}) {
        if (!o.HasMember(key)) continue;
        if (!o[key].IsNumber()) return std::string("an output's \"") + key + "\" is not a number";
        *field = o[key].GetFloat();
      }
      out.outputs.push_back(output);
    }
  }
  return {};
}

// Only a LUID with both halves zero counts as unset. The replacement comes from the list position,
// so an unset third adapter gets 0x1002.
std::vector<AdapterConfig> withDefaultLuids(std::vector<AdapterConfig> adapters) {
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (adapters[i].luid.LowPart == 0 && adapters[i].luid.HighPart == 0) {
      adapters[i].luid.LowPart = 0x1000 + static_cast<DWORD>(i);
    }
  }
  return adapters;
}

// An unset or empty variable gives the default adapter, and so does an unreadable or invalid file,
// after a message on stderr. A valid file with an empty "adapters" list gives no adapters at all.
std::vector<AdapterConfig> environmentAdapters() {
  const char* path = std::getenv("PELLORN_GPU_CONFIG");
  if (path && *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cerr << "PELLORN_GPU_CONFIG: cannot read " << path << "; using the default adapter\n";
    } else {
      ParsedAdapters parsed = parseAdapterConfig(text.str());
      if (parsed.error.empty()) return parsed.adapters;
      std::cerr << "PELLORN_GPU_CONFIG: " << path << ": " << parsed.error << "; using the default adapter\n";
    }
  }
  return withDefaultLuids({AdapterConfig{}});
}

// `states` is current only while `loaded` is true. An override of nullopt means the environment
// decides, while one holding an empty list means no adapters.
struct AdapterRegistry {
  std::mutex mutex;
  std::optional<std::vector<AdapterConfig>> override;
  std::vector<std::shared_ptr<AdapterState>> states;
  bool loaded = false;
};

AdapterRegistry& adapterRegistry() {
  static AdapterRegistry instance;
  return instance;
}

}  // namespace

// All or nothing: the first bad adapter stops the parse and clears those read before it, so a
// result with an error never carries adapters.
ParsedAdapters parseAdapterConfig(std::string_view json) {
  ParsedAdapters result;
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError()) {
    result.error = "not valid JSON";
    return result;
  }
  if (!doc.IsObject() || !doc.HasMember("adapters") || !doc["adapters"].IsArray()) {
    result.error = "no \"adapters\" list";
    return result;
  }
  for (const auto& a : doc["adapters"].GetArray()) {
    AdapterConfig config;
    result.error = parseAdapter(a, config);
    if (!result.error.empty()) {
      result.adapters.clear();
      return result;
    }
    result.adapters.push_back(std::move(config));
  }
  // Runs on the finished list, since default LUIDs depend on each adapter's index.
  result.adapters = withDefaultLuids(std::move(result.adapters));
  return result;
}

std::vector<AdapterConfig> configuredAdapters() {
  std::vector<AdapterConfig> out;
  for (const auto& s : systemAdapters()) out.push_back(s->config());
  return out;
}

std::vector<std::shared_ptr<AdapterState>> systemAdapters() {
  auto& r = adapterRegistry();
  std::lock_guard lock(r.mutex);
  // Loading happens under the lock, so concurrent first callers get the same state objects.
  // Clearing drops only the registry's references; holders of older states keep them alive.
  if (!r.loaded) {
    const auto configs = r.override ? withDefaultLuids(*r.override) : environmentAdapters();
    r.states.clear();
    for (const auto& c : configs) r.states.push_back(std::make_shared<AdapterState>(c));
    r.loaded = true;
  }
  return r.states;
}

// Only marks the list stale; the next systemAdapters() call rebuilds it, with usage counts
// starting at zero.
void overrideAdapters(std::optional<std::vector<AdapterConfig>> adapters) {
  auto& r = adapterRegistry();
  std::lock_guard lock(r.mutex);
  r.override = std::move(adapters);
  r.loaded = false;
}

UINT nodeIndexOf(UINT nodeMask) {
  // Mask 0b0110 gives 1, its lowest set bit.
  for (UINT i = 0; i < 32; ++i) {
    if (nodeMask & (1u << i)) return i;
  }
  return 0;
}

AdapterState::AdapterState(AdapterConfig config) : config_(std::move(config)) {}

DXGI_MEMORY_SEGMENT_GROUP AdapterState::segmentOf(const D3D12_HEAP_PROPERTIES& p) const {
  // With unified memory there is one pool, so even upload and readback heaps count as local.
  if (config_.uma) return DXGI_MEMORY_SEGMENT_GROUP_LOCAL;
  switch (p.Type) {
    case D3D12_HEAP_TYPE_UPLOAD:
    case D3D12_HEAP_TYPE_READBACK:
      return DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL;
    case D3D12_HEAP_TYPE_CUSTOM:
      // Custom heaps go by their pool: L1 is the adapter's own memory, and other pools count as
      // system memory.
      return p.MemoryPoolPreference == D3D12_MEMORY_POOL_L1 ? DXGI_MEMORY_SEGMENT_GROUP_LOCAL
                                                            : DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL;
    default:
      return DXGI_MEMORY_SEGMENT_GROUP_LOCAL;
  }
}

// The caller must pass a node in range. The non-local figure is the same for each node, yet usage
// is counted per node.
UINT64 AdapterState::capacity(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment) const {
  if (segment == DXGI_MEMORY_SEGMENT_GROUP_LOCAL) return config_.nodes[node].memory;
  return config_.uma ? 0 : config_.sharedSystemMemory;
}

UINT64 AdapterState::budget(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment) const {
  if (segment == DXGI_MEMORY_SEGMENT_GROUP_LOCAL) return config_.nodes[node].budget;
  return config_.uma ? 0 : config_.sharedSystemMemory;
}

// The limit is the segment's capacity; going over the budget is allowed.
HRESULT AdapterState::charge(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment, UINT64 bytes) {
  if (node >= nodeCount()) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  UINT64& used = usage_[node][segment];
  // Comparing with the room left avoids overflow in used + bytes, and the min keeps the
  // subtraction from wrapping. With capacity 1000 and 900 used, 100 bytes fit and 101 do not.
  if (bytes > capacity(node, segment) - std::min(used, capacity(node, segment))) return E_OUTOFMEMORY;
  used += bytes;
  return S_OK;
}

void AdapterState::refund(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment, UINT64 bytes) {
  if (node >= nodeCount()) return;
  std::lock_guard lock(mutex_);
  UINT64& used = usage_[node][segment];
  // Clamped, so refunding more than is counted ends at zero instead of wrapping.
  used -= std::min(used, bytes);
}

// Does not check the node or segment; callers must, as Adapter::QueryVideoMemoryInfo does.
DXGI_QUERY_VIDEO_MEMORY_INFO AdapterState::query(UINT node, DXGI_MEMORY_SEGMENT_GROUP segment) const {
  std::lock_guard lock(mutex_);
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  info.Budget = budget(node, segment);
  info.CurrentUsage = usage_[node][segment];
  // Half the budget is offered for reservation: a budget of 1000 gives 500.
  info.AvailableForReservation = info.Budget / 2;
  return info;
}

}  // namespace gpu
