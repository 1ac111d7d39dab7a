#pragma once
// Pairs DXGI adapters with CUDA devices by their LUID through the CUDA
// driver, loaded once for the process and freed by the presentation
// renderer.
#include <array>
#include <cstdint>

#include "win32/types.h"

using CudaUuid = std::array<uint8_t, 16>;

// True when the driver module and its five entry points are there.
bool loadCudaDriver();
// Frees the driver module if it was loaded.
void freeCudaDriver();
// The UUID of the first CUDA device with this LUID; `uuid` is zeroed first.
// False without the driver or without such a device.
bool getCudaDeviceUuidByLuid(const LUID& luid, CudaUuid& uuid);
