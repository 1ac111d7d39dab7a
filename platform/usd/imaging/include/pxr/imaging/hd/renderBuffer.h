// A render buffer bprim: the image memory an AOV is written to. A renderer's
// buffer decides where the memory lives; callers map it to read or write.
#pragma once

#include "pxr/base/gf/vec3i.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/bprim.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdRenderBuffer : public HdBprim {
public:
    explicit HdRenderBuffer(const SdfPath& id) : HdBprim(id) {}
    ~HdRenderBuffer() override;

    virtual bool Allocate(const GfVec3i& dimensions, HdFormat format, bool multiSampled) = 0;
    virtual unsigned int GetWidth() const = 0;
    virtual unsigned int GetHeight() const = 0;
    virtual unsigned int GetDepth() const = 0;
    virtual HdFormat GetFormat() const = 0;
    virtual bool IsMultiSampled() const = 0;
    // Null when the buffer has no memory to hand out.
    virtual void* Map() = 0;
    virtual void Unmap() = 0;
    virtual bool IsMapped() const = 0;
    virtual void Resolve() = 0;
    virtual bool IsConverged() const = 0;
    // A native resource of the renderer; empty when it has none.
    virtual VtValue GetResource(bool multiSampled) const;

protected:
    virtual void _Deallocate() = 0;
};

PXR_NAMESPACE_CLOSE_SCOPE
