#pragma once
// Compute-unit counts of AMD GPUs, for sizing per-device work when the
// vendor kit cannot tell.

#include <cstdint>
#include <string_view>

#include "gpu/dxgi.h"

namespace kldx {

// The compute units of an AMD adapter with PCI device id `deviceId` and
// revision `revision`, whose description text is `description`:
// `kitComputeUnits` (what AMD GPU Services reported for that device) when it
// is above 0; otherwise the known-device table, first by device id and
// revision, then by device id alone; otherwise 16 for device ids below
// 0x3000, 96 for " RX 7" or " W7" descriptions, 80 for " RX 6" or " W6";
// otherwise -1.
int32_t getAMDComputeUnitCount(uint32_t deviceId, uint32_t revision, std::wstring_view description,
                               int32_t kitComputeUnits);

// The same for an adapter, asking AMD GPU Services first: the count of the
// first device it lists with the adapter's device id and revision (a failing
// clean-up only logs "Failed to cleanup AGS Library" at debug level).
int32_t getAMDComputeUnitCount(const DXGI_ADAPTER_DESC1& adapter);

}  // namespace kldx
