#pragma once
// The platform's implicit state rules. A subresource in COMMON is promoted on
// first use without a barrier: buffers and simultaneous-access textures to
// any state but the depth states, other textures only to the copy and shader-
// resource states. Read-only states reached that way may be joined by further
// read-only states. After an ExecuteCommandLists, subresources decay to
// COMMON when they are buffers or simultaneous-access textures, when they
// were used on a copy queue, or when they were promoted to a read-only state.

#include "gpu/d3d12.h"

namespace gpu {

struct ResourceTraits {
  bool bufferLike;  // a buffer or a simultaneous-access texture
};

bool isReadOnlyState(D3D12_RESOURCE_STATES state);

// Whether `wanted` may be reached from COMMON without a barrier.
bool promotableFromCommon(ResourceTraits traits, D3D12_RESOURCE_STATES wanted);

struct UseCheck {
  bool allowed;
  D3D12_RESOURCE_STATES after;  // the state the use leaves behind
  bool promoted;                // the use promoted the subresource
};
// A use needing `wanted` of a subresource in `current`; `promotedBefore` says
// the current state itself came from promotion in this submission.
UseCheck checkUse(ResourceTraits traits, D3D12_RESOURCE_STATES current, bool promotedBefore,
                  D3D12_RESOURCE_STATES wanted);

// Whether a transition barrier naming `before` is right for a subresource in
// `current` (an implicit promotion to `before` counts).
bool beforeStateMatches(ResourceTraits traits, D3D12_RESOURCE_STATES current, D3D12_RESOURCE_STATES before);

// Whether the subresource decays to COMMON after the submission.
bool decays(ResourceTraits traits, bool copyQueue, bool promotedReadOnly);

}  // namespace gpu
