// The manipulator's object selection by mouse: the highlight of the object
// under the cursor and of the objects under a marquee, with a preview of the
// selection mode.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "kldx/gizmos/gizmo_manager.h"

namespace kldx {

namespace {

// Below this many pixels the whole marquee is read on every change.
constexpr int64_t kMarqueeFullReadPixels = 40000;

// A region of the id image and whether its ids enter or leave the marquee.
struct MarqueeRegion {
  PixelRect rect;
  bool entering;
};

bool marqueeFlipped(const PixelRect& r, const PixelRect& p) {
  const bool wide = r.x1 - r.x0 + 1 >= 3 && p.x1 - p.x0 + 1 >= 3;
  const bool tall = r.y1 - r.y0 + 1 >= 3 && p.y1 - p.y0 + 1 >= 3;
  return (wide && (r.x1 == p.x0 || r.x0 == p.x1)) || (tall && (r.y0 == p.y1 || r.y1 == p.y0));
}

// The strip between the old and the new position of one edge pair: its span
// on that axis and whether it enters, or nothing when neither edge moved.
struct MarqueeStrip {
  int32_t from;
  int32_t to;
  bool entering;
};
std::optional<MarqueeStrip> marqueeStrip(int32_t r0, int32_t r1, int32_t p0, int32_t p1) {
  if (r1 == p1 && r0 == p0) return std::nullopt;
  if (r1 == p1) return MarqueeStrip{p0, r0, r0 <= p0};
  return MarqueeStrip{p1, r1, r1 >= p1};
}

}  // namespace

bool PixelRect::set(int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  if (xa > xb) std::swap(xa, xb);
  if (ya > yb) std::swap(ya, yb);
  const bool overlaps = xb >= 0 && xa <= width - 1 && yb >= 0 && ya <= height - 1;
  x0 = std::clamp(xa, 0, std::max(width - 1, 0));
  x1 = std::clamp(xb, 0, std::max(width - 1, 0));
  y0 = std::clamp(ya, 0, std::max(height - 1, 0));
  y1 = std::clamp(yb, 0, std::max(height - 1, 0));
  return overlaps;
}

void GizmoManager::highlightSelection(bool all) {
  scene.selection().forEach([this, all](MovableUID id) {
    setObjectHighlight(id, all || marqueeSet.contains(id) ? 1 : 2);
    redraw = 1;
  });
}

bool GizmoManager::readMarqueeIds(MovableUIDSet& entering, MovableUIDSet& leaving) {
  const PixelRect& r = marquee;
  const PixelRect& p = previousMarquee;
  std::vector<MarqueeRegion> regions;
  const bool full = r.pixelCount() < kMarqueeFullReadPixels || marqueeFlipped(r, p);
  if (full) {
    // Without a rectangle there is nothing under the marquee.
    if (r.valid()) {
      scene.fillIdImage(r, idImage);
      regions.push_back({r, true});
    }
  } else {
    if (const auto strip = marqueeStrip(r.x0, r.x1, p.x0, p.x1)) {
      PixelRect rect{r.width, r.height};
      if (rect.set(strip->from, strip->to, r.y0, r.y1)) regions.push_back({rect, strip->entering});
    }
    if (const auto strip = marqueeStrip(r.y0, r.y1, p.y0, p.y1)) {
      PixelRect rect{r.width, r.height};
      if (rect.set(p.x0, p.x1, strip->from, strip->to)) regions.push_back({rect, strip->entering});
    }
    for (const MarqueeRegion& region : regions) scene.fillIdImage(region.rect, idImage);
  }

  for (const MarqueeRegion& region : regions) {
    MovableUIDSet& target = region.entering ? entering : leaving;
    int32_t previous = -1;
    for (int32_t y = region.rect.y0; y <= region.rect.y1; ++y) {
      for (int32_t x = region.rect.x0; x <= region.rect.x1; ++x) {
        const int32_t id = idImage[y * pickWidth + x];
        if (id != -1 && id != previous) target.insert(id);
        previous = id;
      }
    }
  }

  if (!leaving.empty() && r.valid()) {
    // What is still inside the marquee has not left it.
    for (int32_t y = std::max(r.y0, p.y0); y <= std::min(r.y1, p.y1); ++y) {
      for (int32_t x = std::max(r.x0, p.x0); x <= std::min(r.x1, p.x1); ++x) {
        leaving.erase(idImage[y * pickWidth + x]);
      }
    }
  }
  return full;
}

void GizmoManager::restoreSelectionHighlight(MovableUID id) {
  setObjectHighlight(id, scene.selection().contains(id) ? 1 : 2);
}

bool GizmoManager::updateMarquee(bool reset, int32_t mode) {
  MovableUIDSet entering;
  MovableUIDSet leaving;
  const bool full = reset || readMarqueeIds(entering, leaving);
  const MovableUIDSet& selection = scene.selection();
  bool changed = false;
  if (full && entering.differsFrom(marqueeSet)) {
    marqueeSet.forEach([&](MovableUID id) {
      if (!selection.contains(id)) {
        setObjectHighlight(id, 2);
      } else if (mode == 2 || mode == 4) {
        setObjectHighlight(id, 1);
      }
    });
    marqueeSet.clear();
    redraw = 1;
    changed = true;
  }
  if (entering.empty() && leaving.empty()) return changed;

  if (mode != 0) {
    entering.forEach([&](MovableUID id) {
      const bool selected = selection.contains(id);
      const bool shown = mode == 1 || mode == 3 || (mode == 2 && !selected);
      setObjectHighlight(id, shown ? 1 : 2);
      marqueeSet.insert(id);
    });
    // The last id scanned is the set's last id.
    if (entering.active() != -1) marqueeSet.insert(entering.active());
  }
  leaving.forEach([&](MovableUID id) {
    if (mode == 0) return;
    if (mode == 1 || mode == 3) {
      if (!selection.contains(id)) setObjectHighlight(id, 2);
    } else {
      restoreSelectionHighlight(id);
    }
    marqueeSet.erase(id);
  });

  if (marquee.coversOnePixel() && selection.contains(marqueeSet.active()) && marqueeSet.active() != pivotObject) {
    pivotObject = marqueeSet.active();
    if (tool != kToolSelect && selection.count() > 1 && settings.useSelectionCenter != 0 && space == 1) {
      updateManipulator();
    }
  }
  updateGlobals();
  redraw = 1;
  return true;
}

bool GizmoManager::applySelection(int32_t mode, ObjectIdTable& removed, ObjectIdTable& added) {
  bool changed = false;
  ObjectIdTable formerPicks;
  if (mode == 1 && marqueeSet.differsFrom(scene.selection())) {
    if (!scene.treeIdKeyed()) scene.clearPicks(formerPicks);
    highlightSelection(false);
    changed = true;
  }
  changed = scene.updateSelection(marqueeSet, mode, removed, added) || changed;
  for (const MovableUID id : formerPicks) removed.append(id);
  if (changed) {
    if (!scene.treeIdKeyed()) scene.changePicks(removed, added);
    pivotObject = scene.selection().active();
    marqueeSet.clear();
    updateManipulator();
  }
  return changed;
}

}  // namespace kldx
