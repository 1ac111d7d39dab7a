/*
 * Judges from state bits alone whether a use or a barrier fits a subresource's current state.
 * Nothing is stored here: the caller keeps the state and the promotion flag and passes them in.
 * Both checks rest on the same promotion test.
 */
#include "pipeline/state_rules.h"

namespace gpu {
namespace {

constexpr int kReadOnly = D3D12_RESOURCE_STATE_GENERIC_READ | D3D12_RESOURCE_STATE_DEPTH_READ |
                          D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
constexpr int kTexturePromotable = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
                                   D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_COPY_DEST |
                                   D3D12_RESOURCE_STATE_COPY_SOURCE;
constexpr int kDepth = D3D12_RESOURCE_STATE_DEPTH_WRITE | D3D12_RESOURCE_STATE_DEPTH_READ;

}  // namespace

// COMMON is zero and would pass the mask test, so it is excluded first.
bool isReadOnlyState(D3D12_RESOURCE_STATES s) { return s != 0 && (s & ~kReadOnly) == 0; }

bool promotableFromCommon(ResourceTraits t, D3D12_RESOURCE_STATES wanted) {
  if (wanted == D3D12_RESOURCE_STATE_COMMON) return true;
  if (t.bufferLike) return (wanted & kDepth) == 0;
  return (wanted & ~kTexturePromotable) == 0;
}

UseCheck checkUse(ResourceTraits t, D3D12_RESOURCE_STATES current, bool promotedBefore,
                  D3D12_RESOURCE_STATES wanted) {
  // Without the zero guard, COMMON would count as contained in every state.
  if (wanted == current || (wanted != 0 && (current & wanted) == wanted)) return {true, current, false};
  if (current == D3D12_RESOURCE_STATE_COMMON && promotableFromCommon(t, wanted)) return {true, wanted, true};
  // Read-only states reached by promotion combine with further reads.
  if (promotedBefore && isReadOnlyState(current) && isReadOnlyState(wanted) && promotableFromCommon(t, wanted)) {
    // Keeps both reads: PIXEL_SHADER_RESOURCE (0x80) joined by COPY_SOURCE (0x800) leaves 0x880,
    // which then satisfies either alone.
    return {true, current | wanted, true};
  }
  return {false, current, false};
}

bool beforeStateMatches(ResourceTraits t, D3D12_RESOURCE_STATES current, D3D12_RESOURCE_STATES before) {
  // Unlike in `checkUse`, naming only some of the current read bits does not match.
  if (current == before) return true;
  return current == D3D12_RESOURCE_STATE_COMMON && promotableFromCommon(t, before);
}

bool decays(ResourceTraits t, bool copyQueue, bool promotedReadOnly) {
  return t.bufferLike || copyQueue || promotedReadOnly;
}

}  // namespace gpu
