#pragma once
// The renderer's ray-tracing shader library on the CPU: every fixed export
// of the program's library with its payload, attribute and parameter sizes.
// An export with a kernel (gpu/path/scene_kernels.h) runs it; every other one is
// a recorder that writes nothing and adds "<name>" to the device journal
// each time it runs.
// Node callables, named from the shading graph's node types, are added at
// run time.

#include <functional>
#include <string>
#include <vector>

#include "gpu/raytracing.h"

namespace gpu::shaders {

// The library's bytecode token; the first call registers the library.
const std::string& libraryToken();

// Adds a node callable (16 parameter bytes) that records its calls.
void addNodeCallable(const std::string& name);
// Adds a node callable (16 parameter bytes) that runs `run`.
void addNodeCallable(const std::string& name, std::function<void(const ShaderCall&)> run);

// The fixed exports by name and stage, in the library's order.
struct FixedExport {
  const char* name;
  ShaderStage stage;
  UINT payloadSize;
  UINT attributeSize;
};
const std::vector<FixedExport>& fixedExports();

// For tests: `replacement` stands in for the fixed export of its name in the
// pipelines created while this lives; the library's own export returns after.
class ExportReplacement {
 public:
  explicit ExportReplacement(ShaderExport replacement);
  ~ExportReplacement();
  ExportReplacement(const ExportReplacement&) = delete;
  ExportReplacement& operator=(const ExportReplacement&) = delete;

 private:
  std::string name_;
};

}  // namespace gpu::shaders
