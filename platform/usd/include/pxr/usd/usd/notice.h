// Notices a stage sends. After each edit of a layer it composes, a stage
// sends ObjectsChanged naming the paths whose prims or properties came,
// went or changed kind (resynced) and those whose values or metadata
// changed only. This build sends one notice per edit of a layer field, so
// one call on the stage may send several; edits of sublayers
// added after the stage opened reach it once the root layer's sublayer
// list changes.
#pragma once

#include "pxr/base/tf/notice.h"
#include "pxr/usd/sdf/path.h"
#include "pxr/usd/usd/common.h"

PXR_NAMESPACE_OPEN_SCOPE

class UsdObject;

class USD_API UsdNotice {
public:
    class USD_API StageNotice : public TfNotice {
    public:
        explicit StageNotice(UsdStageWeakPtr stage) : _stage(std::move(stage)) {}
        const UsdStageWeakPtr& GetStage() const { return _stage; }

    private:
        UsdStageWeakPtr _stage;
    };

    class USD_API ObjectsChanged : public StageNotice {
    public:
        ObjectsChanged(UsdStageWeakPtr stage, SdfPathVector resynced, SdfPathVector changedInfoOnly)
            : StageNotice(std::move(stage)), _resynced(std::move(resynced)), _changed(std::move(changedInfoOnly)) {}
        const SdfPathVector& GetResyncedPaths() const { return _resynced; }
        const SdfPathVector& GetChangedInfoOnlyPaths() const { return _changed; }
        // True when the object or an ancestor was resynced.
        bool ResyncedObject(const UsdObject& object) const;
        // True when the object itself changed only in value or metadata.
        bool ChangedInfoOnly(const UsdObject& object) const;

    private:
        SdfPathVector _resynced;
        SdfPathVector _changed;
    };
};

PXR_NAMESPACE_CLOSE_SCOPE
