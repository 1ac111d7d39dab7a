/*
 * Checks how a marquee over a pick image turns into highlights, a pivot and finally a new
 * selection. Each step stores the old rectangle, sets a new one and calls updateMarquee, which
 * reads object ids from the fake screen, updates marqueeSet and sends highlight changes to the
 * scene. Highlight code 1 shows an object and 2 clears it. The scene records the rectangles read
 * and the highlights sent, and these lists have to be emptied between steps. applySelection then
 * turns marqueeSet into the selection and lists what left and what joined.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_manipulated_scene.h"
#include "kldx/gizmos/gizmo_manager.h"

namespace {

using MarqueeHighlights = std::vector<std::pair<kldx::MovableUID, int32_t>>;

constexpr int32_t kMarqueeImageSize = 400;

class GizmoMarqueeTest : public ::testing::Test {
 protected:
  GizmoMarqueeTest() {
    // -1 marks a pixel without an object. The buffer must have the size given to
    // setPickResolution, since drawObject indexes it by row and column without a bounds check.
    scene.screen.assign(kMarqueeImageSize * kMarqueeImageSize, -1);
    manager.setPickResolution(kMarqueeImageSize, kMarqueeImageSize, 1.0f);
  }
  // Draws object `id` over a block of the pick image.
  void drawObject(kldx::MovableUID id, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) scene.screen[y * kMarqueeImageSize + x] = id;
    }
  }
  // The marquee moves on to a new rectangle and the highlight follows.
  bool moveMarquee(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t mode) {
    // The old rectangle has to be saved before set overwrites it, because updateMarquee compares
    // the two to find which pixels are new.
    manager.previousMarquee = manager.marquee;
    manager.marquee.set(x0, x1, y0, y1);
    return manager.updateMarquee(false, mode);
  }
  // Hands over the list and leaves an empty one, so the next check sees just the highlights sent
  // after this call.
  MarqueeHighlights takeHighlights() { return std::exchange(scene.highlights, {}); }

  kldx_test::FakeManipulatedScene scene;
  kldx::GizmoManager manager{scene};
};

TEST_F(GizmoMarqueeTest, RectanglesSortAndClampToTheImage) {
  kldx::PixelRect r{10, 8};
  // In an image 10 wide and 8 high, x 12 and 3 are sorted to 3..12 and cut to 3..9, and y 5 and -4
  // become 0..5. A rectangle wholly outside is refused instead of being squeezed onto the border.
  EXPECT_TRUE(r.set(12, 3, 5, -4));
  EXPECT_EQ((std::array<int32_t, 4>{r.x0, r.x1, r.y0, r.y1}), (std::array<int32_t, 4>{3, 9, 0, 5}));
  EXPECT_FALSE(r.set(10, 14, 0, 1));
  EXPECT_FALSE(r.set(0, 1, -5, -1));
  EXPECT_TRUE(r.set(4, 4, 7, 7));
  EXPECT_TRUE(r.coversOnePixel());
}

TEST_F(GizmoMarqueeTest, NoRectangleReadsNothing) {
  EXPECT_FALSE(manager.updateMarquee(false, 1));
  EXPECT_TRUE(scene.filled.empty());
}

TEST_F(GizmoMarqueeTest, ALargeMarqueeReadsOnlyItsNewStrips) {
  manager.marquee.set(0, 99, 0, 99);
  manager.previousMarquee = manager.marquee;
  struct MarqueeStepRow {
    std::array<int32_t, 4> rect;
    std::vector<std::array<int32_t, 4>> reads;  // x0, x1, y0, y1
  };
  // Each row starts from the rectangle of the row before. Growing from 0..149 to 0..199 both ways
  // reads the right strip at full height, then the bottom strip for the remaining columns. The
  // strips begin on the old edge, 149, so that line is read again.
  const MarqueeStepRow rows[] = {
      {{0, 149, 0, 149}, {{0, 149, 0, 149}}},
      {{0, 199, 0, 199}, {{149, 199, 0, 199}, {0, 149, 149, 199}}},
      {{0, 299, 0, 199}, {{199, 299, 0, 199}}},
      // Small again: the whole rectangle.
      {{0, 0, 0, 199}, {{0, 0, 0, 199}}},
  };
  for (const MarqueeStepRow& r : rows) {
    scene.filled.clear();
    moveMarquee(r.rect[0], r.rect[1], r.rect[2], r.rect[3], 1);
    std::vector<std::array<int32_t, 4>> reads;
    for (const kldx::PixelRect& f : scene.filled) reads.push_back({f.x0, f.x1, f.y0, f.y1});
    EXPECT_EQ(reads, r.reads) << r.rect[1];
  }
}

TEST_F(GizmoMarqueeTest, AFlipAcrossTheStartOfALargeMarqueeReadsItAll) {
  manager.marquee.set(200, 399, 0, 399);
  // The old and new rectangles share column 200 alone. Strips would save nothing, so one read of
  // the whole rectangle is expected.
  moveMarquee(0, 200, 0, 399, 1);
  ASSERT_EQ(scene.filled.size(), 1u);
  EXPECT_EQ(scene.filled[0].x0, 0);
  EXPECT_EQ(scene.filled[0].x1, 200);
  EXPECT_EQ(scene.filled[0].y1, 399);
}

TEST_F(GizmoMarqueeTest, HoverHighlightsTheObjectUnderTheCursorAndClearsTheOneLeft) {
  drawObject(3, 10, 20, 10, 20);
  drawObject(4, 30, 40, 10, 20);
  scene.select({4});
  manager.marquee.set(15, 15, 15, 15);
  EXPECT_TRUE(manager.updateMarquee(false, 1));
  EXPECT_EQ(takeHighlights(), (MarqueeHighlights{{3, 1}}));
  EXPECT_TRUE(manager.marqueeSet.contains(3));

  moveMarquee(35, 35, 15, 15, 1);
  // The object left behind is cleared before the new one is shown. Object 4 is shown though it is
  // already selected.
  EXPECT_EQ(takeHighlights(), (MarqueeHighlights{{3, 2}, {4, 1}}));
  EXPECT_EQ(manager.marqueeSet.count(), 1);
  EXPECT_EQ(manager.marqueeSet.active(), 4);

  // Off every object: the selected one keeps its highlight.
  moveMarquee(60, 60, 15, 15, 1);
  // Object 4 leaves marqueeSet, but no clearing is sent because it is selected.
  EXPECT_TRUE(takeHighlights().empty());
  EXPECT_TRUE(manager.marqueeSet.empty());
  EXPECT_EQ(manager.buildGlobals().hoveredInstance, -1);
}

TEST_F(GizmoMarqueeTest, ToggleAndRemovePreviewTheirEffect) {
  drawObject(5, 10, 20, 10, 20);
  scene.select({5});
  struct MarqueePreviewRow {
    int32_t mode;
    MarqueeHighlights inside;
    MarqueeHighlights outside;
  };
  // Modes 2 and 4 would drop a selected object, so it looks unselected while covered and gets its
  // highlight back when the marquee moves off. Mode 3 keeps it selected, so there is nothing to
  // restore.
  const MarqueePreviewRow rows[] = {
      {2, {{5, 2}}, {{5, 1}}},
      {4, {{5, 2}}, {{5, 1}}},
      {3, {{5, 1}}, {}},
  };
  for (const MarqueePreviewRow& r : rows) {
    manager.marquee.set(0, 30, 0, 30);
    manager.updateMarquee(false, r.mode);
    EXPECT_EQ(takeHighlights(), r.inside) << r.mode;
    // Rows 25 to 30 lie below the object, which ends at row 20.
    moveMarquee(0, 30, 25, 30, r.mode);
    EXPECT_EQ(takeHighlights(), r.outside) << r.mode;
    EXPECT_TRUE(manager.marqueeSet.empty());
  }
}

TEST_F(GizmoMarqueeTest, ALargeMarqueeShrinkingOffAnObjectLetsItGo) {
  drawObject(6, 250, 260, 10, 20);
  drawObject(7, 10, 20, 10, 20);
  manager.marquee.set(0, 299, 0, 199);
  manager.updateMarquee(false, 1);
  EXPECT_EQ(manager.marqueeSet.count(), 2);
  takeHighlights();
  // Object 6 starts at column 250, outside the new right edge at 240, and has to be released.
  // Object 7 is still covered and gets no second highlight.
  moveMarquee(0, 240, 0, 199, 1);
  EXPECT_EQ(takeHighlights(), (MarqueeHighlights{{6, 2}}));
  EXPECT_EQ(manager.marqueeSet.count(), 1);
  EXPECT_TRUE(manager.marqueeSet.contains(7));
}

TEST_F(GizmoMarqueeTest, ASinglePixelHitOnASelectedObjectMakesItThePivot) {
  scene.nodes[8].world = {KUtils::Matrix::identity(), {1, 0, 0}};
  scene.nodes[9].world = {KUtils::Matrix::identity(), {9, 0, 0}};
  scene.select({8, 9});
  drawObject(9, 10, 20, 10, 20);
  kldx::GizmoSettings s;
  s.tool = kldx::kToolMove;
  s.useSelectionCenter = 1;
  s.localSpace = 1;
  manager.setSettings(s);
  manager.marquee.set(12, 12, 12, 12);
  manager.updateMarquee(false, 1);
  EXPECT_EQ(manager.pivotObject, 9);
  // The gizmo moves within updateMarquee itself, with no further setSettings call. The position 9
  // is the hit object's and not the selection's centre.
  EXPECT_EQ(manager.origin.x, 9.0f);
}

TEST_F(GizmoMarqueeTest, HighlightSelectionShowsAllOrOnlyWhatIsUnderTheMarquee) {
  scene.select({1, 2});
  manager.highlightSelection(false);
  MarqueeHighlights cleared = takeHighlights();
  // Sorted because the order in which the selection is walked is not part of what is checked.
  std::sort(cleared.begin(), cleared.end());
  EXPECT_EQ(cleared, (MarqueeHighlights{{1, 2}, {2, 2}}));
  manager.marqueeSet.insert(2);
  manager.highlightSelection(false);
  MarqueeHighlights mixed = takeHighlights();
  std::sort(mixed.begin(), mixed.end());
  // With false, a selected object outside the marquee is cleared and one inside it is shown; with
  // true, both get a highlight call.
  EXPECT_EQ(mixed, (MarqueeHighlights{{1, 2}, {2, 1}}));
  manager.highlightSelection(true);
  EXPECT_EQ(takeHighlights().size(), 2u);
}

}  // namespace

namespace {

TEST_F(GizmoMarqueeTest, ReplacingTheSelectionClearsTheOldHighlightAndMovesThePicks) {
  scene.nodes[2].world = {KUtils::Matrix::identity(), {2, 0, 0}};
  scene.select({1});
  scene.picks.insert(5);  // a pick outside the selection
  kldx::GizmoSettings s;
  s.tool = kldx::kToolMove;
  manager.setSettings(s);
  manager.marqueeSet.insert(2);
  takeHighlights();

  kldx::ObjectIdTable removed;
  kldx::ObjectIdTable added;
  // Mode 1 replaces the selection with the contents of marqueeSet, empties that set and makes the
  // new object the pivot, which moves the gizmo to x = 2.
  EXPECT_TRUE(manager.applySelection(1, removed, added));
  EXPECT_EQ(takeHighlights(), (MarqueeHighlights{{1, 2}}));
  // The selection's leavers first, then the former picks.
  ASSERT_EQ(removed.count(), 3);
  EXPECT_EQ(removed[0], 1);
  EXPECT_EQ(std::min(removed[1], removed[2]), 1);
  EXPECT_EQ(std::max(removed[1], removed[2]), 5);
  EXPECT_EQ(std::vector<int32_t>(added.begin(), added.end()), (std::vector<int32_t>{2}));
  EXPECT_TRUE(scene.picks.contains(2));
  EXPECT_FALSE(scene.picks.contains(1));
  EXPECT_FALSE(scene.picks.contains(5));
  EXPECT_EQ(manager.pivotObject, 2);
  EXPECT_TRUE(manager.marqueeSet.empty());
  EXPECT_EQ(manager.origin.x, 2.0f);

  // The same set again changes nothing.
  manager.marqueeSet.insert(2);
  removed.setCount(0);
  added.setCount(0);
  // The marquee equals the selection, so the call returns false and does not touch the tables;
  // marqueeSet keeps its entry, unlike after a real change.
  EXPECT_FALSE(manager.applySelection(1, removed, added));
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(manager.marqueeSet.count(), 1);
}

TEST_F(GizmoMarqueeTest, IdKeyedScenesKeepTheirPicks) {
  scene.idKeyed = true;
  scene.select({1});
  manager.marqueeSet.insert(3);
  kldx::ObjectIdTable removed;
  kldx::ObjectIdTable added;
  // The selection changes to object 3, but the picks stay on object 1, so in this mode the two
  // sets may differ.
  EXPECT_TRUE(manager.applySelection(1, removed, added));
  EXPECT_TRUE(scene.picks.contains(1));
  EXPECT_FALSE(scene.picks.contains(3));
  EXPECT_TRUE(scene.selected.contains(3));
}

}  // namespace
