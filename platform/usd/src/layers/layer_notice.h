// What a layer tells the stages composing it after each edit: the spec path
// that changed, and whether the change alters what exists there (a spec
// made or removed, a prim's type, children or properties) rather than only
// a value. A whole-layer replacement changes the pseudo-root.
#pragma once

#include "pxr/base/tf/notice.h"
#include "pxr/usd/sdf/path.h"

PXR_NAMESPACE_OPEN_SCOPE

class Sdf_LayerChanged : public TfNotice {
public:
    Sdf_LayerChanged(SdfPath path, bool resync) : _path(std::move(path)), _resync(resync) {}
    const SdfPath& GetPath() const { return _path; }
    bool IsResync() const { return _resync; }

private:
    SdfPath _path;
    bool _resync;
};

PXR_NAMESPACE_CLOSE_SCOPE
