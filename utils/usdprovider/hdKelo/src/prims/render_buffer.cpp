/*
 * A render buffer that stores no pixels: it accepts any allocation, reports zero size and an
 * invalid format, and maps to null. It keeps no state, so its methods can be called in any order.
 */
#include "hdKelo/prims/render_buffer.h"

PXR_NAMESPACE_USING_DIRECTIVE

HdKeloRenderBuffer::~HdKeloRenderBuffer() = default;

void HdKeloRenderBuffer::Sync(HdSceneDelegate*, HdRenderParam*, HdDirtyBits*) {}

void HdKeloRenderBuffer::Finalize(HdRenderParam*) {}

HdDirtyBits HdKeloRenderBuffer::GetInitialDirtyBitsMask() const { return 0; }

// Reports success without taking memory, and the size getters still return 0 afterwards.
bool HdKeloRenderBuffer::Allocate(const GfVec3i&, HdFormat, bool) { return true; }

unsigned int HdKeloRenderBuffer::GetWidth() const { return 0; }

unsigned int HdKeloRenderBuffer::GetHeight() const { return 0; }

unsigned int HdKeloRenderBuffer::GetDepth() const { return 0; }

HdFormat HdKeloRenderBuffer::GetFormat() const { return HdFormatInvalid; }

bool HdKeloRenderBuffer::IsMultiSampled() const { return false; }

void* HdKeloRenderBuffer::Map() { return nullptr; }

void HdKeloRenderBuffer::Unmap() {}

bool HdKeloRenderBuffer::IsMapped() const { return false; }

void HdKeloRenderBuffer::Resolve() {}

// Code that waits for convergence is done at its first check.
bool HdKeloRenderBuffer::IsConverged() const { return true; }

VtValue HdKeloRenderBuffer::GetResource(bool) const { return {}; }

void HdKeloRenderBuffer::_Deallocate() {}
