// The settings a whole stage gives the direct walk's scene: its units and,
// for an animated stage, its frames.
#pragma once

#include "usdprovider/direct_export.h"

#include "pxr/usd/usd/stage.h"

// Writes the stage's units (metres per unit, up axis, one time unit a
// frame) and, when the stage's time range spans frames, that range as the
// frames to render: the renderer then animates the parameters' keys, which
// are the stage's time codes.
void exportStageTimeSettings(KeloUsdDirectExporter& exporter, const PXR_NS::UsdStageRefPtr& stage);
