// Shading networks for Hydra from USD's connectable prims: materials,
// lights and light filters alike.
#pragma once

#include "pxr/imaging/hd/material.h"
#include "pxr/usd/usd/prim.h"
#include "pxr/usd/usd/timeCode.h"
#include "pxr/usdImaging/usdImaging/primAdapter.h"

PXR_NAMESPACE_OPEN_SCOPE

// Adds to `materialNetworkMap` the network of `usdTerminal` under
// `terminalIdentifier`: every shader upstream of the terminal's inputs
// (through node graphs), each before the nodes it feeds, the terminal last.
// A node's parameters are its inputs' values at `time`; its identifier is
// its shader id ("info:id"), or for a light or light filter its shader id
// for the first of `renderContexts` that has one, else its own, else its
// type name. This build reads shader ids only: `shaderSourceTypes` chooses
// nothing, and no primvars are listed.
USDIMAGING_API void UsdImagingBuildHdMaterialNetworkFromTerminal(const UsdPrim& usdTerminal,
                                                                 const TfToken& terminalIdentifier,
                                                                 const TfTokenVector& shaderSourceTypes,
                                                                 const TfTokenVector& renderContexts,
                                                                 HdMaterialNetworkMap* materialNetworkMap,
                                                                 UsdTimeCode time);

PXR_NAMESPACE_CLOSE_SCOPE
