// Stages written inline in tests, read by the ".usda" reader.
#pragma once

#include <usdsupport/usda.h>

#include "pxr/usd/sdf/layer.h"
#include "pxr/usd/usd/stage.h"

#include <gtest/gtest.h>

inline PXR_NS::UsdStageRefPtr stageFromUsda(const char* text) {
    KeloUsdSupport::registerUsdaFormat();
    const PXR_NS::SdfLayerRefPtr layer = PXR_NS::SdfLayer::CreateAnonymous(".usda");
    EXPECT_TRUE(layer->ImportFromString(text));
    return PXR_NS::UsdStage::Open(layer);
}
