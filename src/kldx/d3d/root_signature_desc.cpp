/*
 * Gathers descriptor tables and their ranges, checks them and turns them into a root signature.
 * Callers first make tables, then add ranges, then ask for the signature; the order of those calls
 * decides the root parameter indices and the descriptor offsets. Broken rules and serialisation
 * errors are kept in lastError, a failed creation goes to the error report, and a missing device
 * throws.
 */
#include "root_signature_desc.h"

#include <algorithm>
#include <vector>

#include "kldx/d3d/com/com_helpers.h"
#include "kldx/d3d/com/d3d_report.h"

namespace kldx {

namespace {
constexpr const char* kCreateRootSignature = "kldx::RootSignatureDescWrapper::createRootSignature";
// The source line the creation failure report names.
constexpr int kCreateRootSignatureLine = 96;
// The constants block sits at b0 in a space no table uses.
constexpr UINT kConstantsSpace = 10;

// The unbounded count is a marker and not a size, so the end of such a range must not be computed
// from it.
bool bounded(const D3D12_DESCRIPTOR_RANGE& range) { return range.NumDescriptors != RootSignatureDescWrapper::kUnbounded; }

// Expects bounded ranges and compares inclusive ends: 4 registers from 0 end at 3, so a range
// starting at 3 overlaps and one starting at 4 does not. As the type is ignored, t0 and u0 in one
// space count as an overlap.
bool overlap(const D3D12_DESCRIPTOR_RANGE& a, const D3D12_DESCRIPTOR_RANGE& b) {
  if (a.RegisterSpace != b.RegisterSpace) return false;
  // Unsigned like the registers themselves; the range type does not matter.
  const UINT lastA = a.BaseShaderRegister + a.NumDescriptors - 1;
  const UINT lastB = b.BaseShaderRegister + b.NumDescriptors - 1;
  return std::max(a.BaseShaderRegister, b.BaseShaderRegister) <= std::min(lastA, lastB);
}
}  // namespace

void RootSignatureDescWrapper::DescriptorTable::addRange(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count,
                                                         UINT baseRegister) {
  addRange(type, count, baseRegister, registerSpace);
}

void RootSignatureDescWrapper::DescriptorTable::addRange(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT count,
                                                         UINT baseRegister, UINT space) {
  // The offset is written out: with the running offset at 0, 3 SRVs and then 2 UAVs get offsets 0
  // and 3, and the next range starts at 5.
  ranges.append(D3D12_DESCRIPTOR_RANGE{type, count, baseRegister, space, runningOffset});
  // An unbounded range is the last; the offset stays where it starts.
  if (count != kUnbounded) runningOffset += count;
}

// Leaves the running offset alone, so this SRV can refer to a descriptor that another range covers
// too, and a later addRange continues as if it were not there.
void RootSignatureDescWrapper::DescriptorTable::addSRVAt(UINT offset, UINT baseRegister) {
  ranges.append(D3D12_DESCRIPTOR_RANGE{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, baseRegister, registerSpace, offset});
}

RootSignatureDescWrapper::~RootSignatureDescWrapper() {
  // The list owns its tables through raw pointers, so the pointers newDescriptorTable handed out
  // end with the wrapper and callers must not delete them.
  for (DescriptorTable* table : descriptorTables) delete table;
}

RootSignatureDescWrapper::DescriptorTable* RootSignatureDescWrapper::newDescriptorTable(UINT registerSpace) {
  // The unique_ptr keeps ownership until the list has the pointer, so a throwing append does not
  // leak the table. The place in the list becomes the root parameter index.
  auto table = std::make_unique<DescriptorTable>(registerSpace);
  descriptorTables.append(table.get());
  return table.release();
}

// Stops at the first broken rule and describes it in lastError, with the indices of the tables or
// ranges concerned.
bool RootSignatureDescWrapper::validate() {
  const int32_t tables = descriptorTables.count();
  for (int32_t i = 0; i < tables; ++i) {
    for (int32_t j = i + 1; j < tables; ++j) {
      if (descriptorTables[i]->registerSpace == descriptorTables[j]->registerSpace) {
        lastError = KUtils::ErrorCode(
            kCreateRootSignature, -1,
            "Root signature cannot be created because some descriptor tables (%d and %d) share the same register space !",
            i, j);
        return false;
      }
    }
  }
  for (int32_t n = 0; n < tables; ++n) {
    const auto& ranges = descriptorTables[n]->ranges;
    // The loop leaves out the last range, the one that may be unbounded. Last means last added, so
    // a range from addSRVAt after an unbounded one is refused too.
    for (int32_t k = 0; k + 1 < ranges.count(); ++k) {
      if (!bounded(ranges[k])) {
        lastError = KUtils::ErrorCode(
            kCreateRootSignature, -2, "Root signature cannot be created because only the last range can have infinite size (%d in %d)!",
            k, n);
        return false;
      }
    }
    for (int32_t l = 0; l < ranges.count(); ++l) {
      for (int32_t m = l + 1; m < ranges.count(); ++m) {
        if (bounded(ranges[l]) && bounded(ranges[m]) && overlap(ranges[l], ranges[m])) {
          lastError = KUtils::ErrorCode(
              kCreateRootSignature, -3, "Root signature cannot be created because some register ranges overlap (%d and %d in %d) !", l,
              m, n);
          return false;
        }
      }
    }
  }
  return true;
}

void RootSignatureDescWrapper::createRootSignature(ComPtr<ID3D12RootSignature>& out, ComPtr<ID3D12Device> device,
                                                   const wchar_t* name, D3D12_ROOT_SIGNATURE_FLAGS flags) {
  // Emptied before anything can fail, so an exception or early return never leaves an older
  // signature in place.
  out.reset();
  if (!device) throw ComError(E_POINTER);
  if (!validate()) return;

  std::vector<D3D12_ROOT_PARAMETER> parameters;
  // Tables take the parameters from 0 in order of creation and the constants follow: with 3 tables
  // they are parameter 3. With a count of 0 that parameter does not exist.
  for (const DescriptorTable* table : descriptorTables) {
    D3D12_ROOT_PARAMETER parameter{};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    // Points straight into the table's ranges, which must not change before serialisation is done.
    parameter.DescriptorTable = {static_cast<UINT>(table->ranges.count()), table->ranges.data()};
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    parameters.push_back(parameter);
  }
  if (rootConstantCount != 0) {
    D3D12_ROOT_PARAMETER parameter{};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameter.Constants = {0, kConstantsSpace, static_cast<UINT>(rootConstantCount)};
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    parameters.push_back(parameter);
  }
  const D3D12_ROOT_SIGNATURE_DESC desc{static_cast<UINT>(parameters.size()), parameters.data(),
                                       static_cast<UINT>(staticSamplers.count()), staticSamplers.data(), flags};
  ComPtr<ID3DBlob> serialized;
  ID3DBlob* errors = nullptr;
  if (FAILED(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, serialized.put(), &errors))) {
    if (errors) {
      const KUtils::CharString text = blobToString(errors);
      // An overlap found by validate has the same code, -3, so only the text tells the two apart.
      lastError = KUtils::ErrorCode(kCreateRootSignature, -3, "%s", text.ptr() ? text.ptr() : "");
    } else {
      lastError = KUtils::ErrorCode(kCreateRootSignature, -3, nullptr);
    }
    return;
  }
  if (errors) errors->Release();

  // Sets a bit for each node of the device (two nodes give 3), so one signature serves them all.
  const UINT nodeMask = (1u << device->GetNodeCount()) - 1;
  const HRESULT hr = device->CreateRootSignature(nodeMask, serialized->GetBufferPointer(), serialized->GetBufferSize(),
                                                 IID_PPV_ARGS(out.put()));
  if (FAILED(hr)) {
    out.reset();
    // This failure does not touch lastError, so callers have to test the returned signature
    // itself.
    reportD3DError(hr, kCreateRootSignature, kCreateRootSignatureLine);
    return;
  }
  if (name) out->SetName(name);
}

}  // namespace kldx
