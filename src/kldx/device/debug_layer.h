#pragma once
// The Direct3D debug layer and device-removed diagnostics, switched on by
// the environment for one run.
#include "gpu/d3d12.h"

// KLDX_FORCE_DEBUG_LAYER: an integer environment switch, 0 when unset.
bool debugLayerForced();

// Enables the debug layer and automatic naming, and with KLDX_FORCE_DRED
// forced breadcrumbs and page-fault data. Missing interfaces are skipped.
void enableDebugLayer();

// Filters the device's stored messages, breaks on errors and corruption and
// routes its messages into the renderer log.
void setUpDebugMessages(ID3D12Device* device);

// Routes the device's error and corruption messages into the renderer log
// without the debug layer: a device may report a failure it goes on after
// (a structure it could not build, named by its buffer), which would
// otherwise reach no one. A device without a message queue is left as it is.
void logDeviceErrors(ID3D12Device* device);
