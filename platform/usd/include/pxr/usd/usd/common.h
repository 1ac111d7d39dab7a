// Handles and enumerations shared by the stage classes.
#pragma once

#include "pxr/base/tf/refPtr.h"
#include "pxr/pxr.h"

#include <vector>

// Lets headers name stage handles without including the stage class, and holds enumerations shared
// around it. All three handle names are one owning type, so even a UsdStageWeakPtr keeps its stage
// alive.
PXR_NAMESPACE_OPEN_SCOPE

class UsdStage;
using UsdStageRefPtr = TfRefPtr<UsdStage>;
using UsdStagePtr = UsdStageRefPtr;
using UsdStageWeakPtr = UsdStageRefPtr;

enum UsdListPosition {
    UsdListPositionFrontOfPrependList,
    UsdListPositionBackOfPrependList,
    UsdListPositionFrontOfAppendList,
    UsdListPositionBackOfAppendList,
};

enum class UsdSchemaKind { Invalid, AbstractBase, AbstractTyped, ConcreteTyped, NonAppliedAPI, SingleApplyAPI, MultipleApplyAPI };

PXR_NAMESPACE_CLOSE_SCOPE
