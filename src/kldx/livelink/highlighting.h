#pragma once
// What the live-link scene needs of the viewport to show a plug-in selected
// or hovered: the top-level instances' mask bits, and the gizmo objects with
// the gizmo hover. The acceleration-structure and gizmo owners implement
// these; the live-link scene holds them without owning them.

#include <cstdint>

namespace kldx {

// Mask modes: 1 sets the bits, 2 clears them.
inline constexpr int kHighlightOn = 1;
inline constexpr int kHighlightOff = 2;
// The mask bit that draws an instance highlighted.
inline constexpr uint32_t kHighlightMaskBit = 0x40;

class InstanceHighlighting {
 public:
  virtual bool hasInstance(int32_t instance) const = 0;
  // Sets or clears `bits` of a live instance's mask; the instance is marked
  // dirty (change flag 4) when its mask changed.
  virtual void changeInstanceMask(int32_t instance, uint32_t bits, int mode) = 0;

 protected:
  ~InstanceHighlighting() = default;
};

class ObjectHighlighting {
 public:
  // Highlights (mode 1) or clears (mode 2) an object and its gizmo.
  virtual void highlightObject(int32_t objectId, int mode) = 0;
  virtual void requestRedraw() = 0;
  // The hovered instance, -1 for none; setting it marks the hover changed.
  virtual int32_t hoveredInstance() const = 0;
  virtual void setHoveredInstance(int32_t instance) = 0;

 protected:
  ~ObjectHighlighting() = default;
};

}  // namespace kldx
