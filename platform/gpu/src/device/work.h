#pragma once
// The work commands as a queue runs them: compute dispatches and draws.

#include <optional>

#include "pipeline/execution.h"

namespace gpu {

void runDispatch(Execution& e, UINT groupsX, UINT groupsY, UINT groupsZ);

struct DrawCall {
  UINT vertexCount;
  UINT instanceCount;
  UINT startVertex;  // first index for an indexed draw
  INT baseVertex;
  UINT startInstance;
  bool indexed;
};
void runDraw(Execution& e, const DrawCall& draw);

}  // namespace gpu
